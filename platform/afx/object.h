#pragma once

namespace afx {

// Root of the framework's object hierarchy; run-time class records hang off it.
class CObject {
public:
    virtual ~CObject() = default;
};

} // namespace afx
