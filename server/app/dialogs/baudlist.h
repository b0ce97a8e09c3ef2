#pragma once

// The baud rate list of the link settings, in rising order up to a highest rate; item data is the
// baud code. Codes 8, 11, 14 and 15 are never offered. User-interface thread only.

#include "platform/afx/object.h"

#include <cstdint>

namespace afx {
class CComboBox;
}

class CBaudList : public afx::CObject {
public:
    explicit CBaudList(afx::CComboBox& combo) : m_combo(combo) {}

    void Fill(std::uint32_t highestRate);
    // Selects the rate of the code; an unlisted code becomes 3 (1200) first, and a rate the list
    // lacks selects the last item and takes its code.
    void Load(std::uint32_t& baudCode);
    void Save(std::uint32_t& baudCode) const;

private:
    afx::CComboBox& m_combo;
};
