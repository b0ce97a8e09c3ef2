#pragma once

// DDE message parameters and blocks. The data, poke and advise blocks begin with a 16-bit flag word
// and a signed 16-bit clipboard format, then the data; an acknowledgement's status word travels
// in the message. Packed parameters hold two 32-bit values in the 64-bit LPARAM, so packing
// allocates nothing; FreeDDElParam is still called wherever the protocol says so.

#include "platform/win/types.h"

namespace win {

inline constexpr UINT CF_TEXT = 1;

// Flag bits of the first word.
inline constexpr WORD DDE_FACK = 0x8000;  // acknowledgement: positive
inline constexpr WORD DDE_FBUSY = 0x4000; // acknowledgement: busy
inline constexpr WORD DDE_FNOTPROCESSED = 0x0000;
inline constexpr WORD DDE_FACKREQ = 0x8000;   // data, advise: acknowledge this
inline constexpr WORD DDE_FDEFERUPD = 0x4000; // advise: warm link (no data with the notice)
inline constexpr WORD DDE_FRELEASE = 0x2000;  // data, poke: the receiver frees the block
inline constexpr WORD DDE_FRESPONSE = 0x1000; // data: answers a request

struct DDEACK {
    WORD bAppReturnCode : 8;
    WORD reserved : 6;
    WORD fBusy : 1;
    WORD fAck : 1;
};

struct DDEADVISE {
    WORD reserved : 14;
    WORD fDeferUpd : 1;
    WORD fAckReq : 1;
    std::int16_t cfFormat;
};

struct DDEDATA {
    WORD unused : 12;
    WORD fResponse : 1;
    WORD fRelease : 1;
    WORD reserved : 1;
    WORD fAckReq : 1;
    std::int16_t cfFormat;
    BYTE Value[1];
};

struct DDEPOKE {
    WORD unused : 13;
    WORD fRelease : 1;
    WORD fReserved : 2;
    std::int16_t cfFormat;
    BYTE Value[1];
};

// Bytes before the data in a data or poke block.
inline constexpr std::size_t DDE_HEADER_SIZE = 4;

// Packed for WM_DDE_ACK, WM_DDE_ADVISE, WM_DDE_DATA and WM_DDE_POKE; other messages carry the two
// values as the low and high words (MAKELPARAM), as the protocol has them.
LPARAM PackDDElParam(UINT msg, UINT_PTR low, UINT_PTR high);
bool UnpackDDElParam(UINT msg, LPARAM lParam, UINT_PTR* low, UINT_PTR* high);
bool FreeDDElParam(UINT msg, LPARAM lParam);
// Re-packs a received parameter for the answer (msgIn's parameter is released, msgOut's made).
LPARAM ReuseDDElParam(LPARAM lParam, UINT msgIn, UINT msgOut, UINT_PTR low, UINT_PTR high);

} // namespace win
