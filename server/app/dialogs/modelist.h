#pragma once

// The network mode list of the link settings: "Point-to-Point" (0) and "Multidrop" (1).
// User-interface thread only.

#include "platform/afx/object.h"

#include <cstdint>

namespace afx {
class CComboBox;
}

class CModeList : public afx::CObject {
public:
    explicit CModeList(afx::CComboBox& combo) : m_combo(combo) {}

    void Fill();
    // Selects the mode; a mode other than 0 and 1 becomes 0 first.
    void Load(std::uint32_t& mode);
    void Save(std::uint32_t& mode) const;

private:
    afx::CComboBox& m_combo;
};
