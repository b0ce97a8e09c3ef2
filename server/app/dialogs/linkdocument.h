#pragma once

// What the link dialogs need of the network definition document: its link fields, whether a COM
// port can be opened now, the main frame's telephony instance and the document's modem call. The
// document implements it; the dialogs never own what it hands out. User-interface thread only.

#include "server/link/serial/comport.h"

#include <cstdint>
#include <string>

class CTAPI;
class CTAPICall;

// The document's link fields the dialogs read and change.
struct LinkFields {
    ComPort port = ComPort::None;  // the modem pseudo-port, none, or COMn
    std::uint32_t mode = 0;        // 0 point-to-point, 1 multidrop
    std::uint32_t baudCode = 3;    // index of the baud code table
    std::uint32_t countryCode = 0; // of the number to dial
    std::string areaCode;
    std::string number;
};

class CLinkDocument {
public:
    virtual ~CLinkDocument() = default;

    virtual LinkFields& GetLinkFields() = 0;
    // 0: the port can be opened now; 1: it cannot (also no port and the modem port); 2: this
    // document holds it.
    virtual int TestPort(const ComPort& port) = 0;
    // The main frame's telephony instance, or null.
    virtual CTAPI* GetTapi() = 0;
    // The modem call of the link, or null; DestroyCall deletes it and clears the pointer.
    virtual CTAPICall* GetCall() = 0;
    virtual void DestroyCall() = 0;
    virtual void SetModifiedFlag() = 0;
};

// The test of TestPort for a port this document does not hold: opens it exclusively for reading
// and writing and closes it again; 0 when that worked, 1 otherwise.
int TestPortOpen(const ComPort& port);

// "Mode" and "BaudRate" of "Default Settings" into the fields (defaults 0 and 3), and back.
void ReadLinkDefaults(LinkFields& fields);
void WriteLinkDefaults(const LinkFields& fields);

// The rate of a baud code in decimal ("1200"), or the empty text for a code the table lacks.
std::string BaudRateText(std::uint32_t baudCode);
