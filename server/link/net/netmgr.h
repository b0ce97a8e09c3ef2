#pragma once

#include "platform/afx/object.h"

#include <cstdint>

// The network manager of one serial line: it decides when a connection may send (Pump), passes the
// elapsed time on (Tick) and hands each received frame to its connection (OnPacket). User-interface
// thread only.
class NetMgr : public afx::CObject {
public:
    virtual void Pump() = 0;
    virtual void Tick(std::uint16_t elapsedMs) = 0;
    virtual void OnPacket() = 0;
};
