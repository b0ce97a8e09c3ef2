#pragma once

// The hint object a network document sends its views with UpdateAllViews: a code and a text.
// Codes: 2 busy, 3 idle, 4 a control was added or rebuilt (text: the control's name), 5 clear.

#include "platform/afx/object.h"

#include <cstdint>
#include <string>

class CHint : public afx::CObject {
public:
    enum Code : std::intptr_t { Busy = 2, Idle = 3, ControlAdded = 4, Clear = 5 };

    explicit CHint(std::intptr_t code, std::string text = {}) : m_code(code), m_text(std::move(text)) {}

    std::intptr_t m_code;
    std::string m_text;
};
