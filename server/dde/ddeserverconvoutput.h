#pragma once

#include "platform/afx/object.h"
#include "platform/win/types.h"

// The addressee of everything an item sends on one conversation: the client's window and the
// conversation's own window (the sender). Each conversation embeds one; items keep pointers to it
// and never own it.
class DdeServerConvOutput : public afx::CObject {
public:
    win::HWND m_client = 0;
    win::HWND m_server = 0;
};
