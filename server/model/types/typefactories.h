#pragma once

#include "server/model/types/datatypes.h"
#include "server/model/types/dynamic.h"

namespace Dynamic {

// The thirty-two numbered value factories, constructed in the order that gives their numbers in
// the file format and destroyed in reverse; one set exists for the length of one load or store.
// Readable and Modifiable are the two value templates over a data type. Numbers 13 and 28 belong
// to classes files no longer contain: references with them fail the load.
//
// Construct it when no other factory exists, so that the numbers start at 1.
template <template <class> class Readable, template <class> class Modifiable>
struct TypeFactories {
    CFactory<Readable<QBBoolean>> readableBoolean;                 // 1
    CFactory<Readable<QBChar>> readableChar;                       // 2
    CFactory<Readable<QBShort>> readableShort;                     // 3
    CFactory<Readable<QBUnsignedShort>> readableUnsignedShort;     // 4
    CFactory<Readable<QBInt>> readableInt;                         // 5
    CFactory<Readable<QBUnsignedInt>> readableUnsignedInt;         // 6
    CFactory<Readable<QBHandle>> readableHandle;                   // 7
    CFactory<Readable<QBAddress>> readableAddress;                 // 8
    CFactory<Readable<QBFloat>> readableFloat;                     // 9
    CFactory<Readable<QBDouble>> readableDouble;                   // 10
    CFactory<Readable<QBFixed>> readableFixed;                     // 11
    CFactory<Readable<QBLongFixed>> readableLongFixed;             // 12
    ObsoleteTypeFactory obsolete13;                                // 13
    CFactory<Readable<QBTimer>> readableTimer;                     // 14
    CFactory<Readable<QBString>> readableString;                   // 15
    CFactory<Modifiable<QBBoolean>> modifiableBoolean;             // 16
    CFactory<Modifiable<QBChar>> modifiableChar;                   // 17
    CFactory<Modifiable<QBShort>> modifiableShort;                 // 18
    CFactory<Modifiable<QBUnsignedShort>> modifiableUnsignedShort; // 19
    CFactory<Modifiable<QBInt>> modifiableInt;                     // 20
    CFactory<Modifiable<QBUnsignedInt>> modifiableUnsignedInt;     // 21
    CFactory<Modifiable<QBHandle>> modifiableHandle;               // 22
    CFactory<Modifiable<QBAddress>> modifiableAddress;             // 23
    CFactory<Modifiable<QBFloat>> modifiableFloat;                 // 24
    CFactory<Modifiable<QBDouble>> modifiableDouble;               // 25
    CFactory<Modifiable<QBFixed>> modifiableFixed;                 // 26
    CFactory<Modifiable<QBLongFixed>> modifiableLongFixed;         // 27
    ObsoleteTypeFactory obsolete28;                                // 28
    CFactory<Modifiable<QBTimer>> modifiableTimer;                 // 29
    CFactory<Modifiable<QBString>> modifiableString;               // 30
    CFactory<Readable<QBBmTime>> readableBmTime;                   // 31
    CFactory<Modifiable<QBBmTime>> modifiableBmTime;               // 32
};

} // namespace Dynamic
