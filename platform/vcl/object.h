#pragma once

// The root of the component library's classes. Objects are created with new and freed with delete
// (or through their owner, component.h); nothing here is thread-safe: the user-interface thread only.

namespace vcl {

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

// Objects that can be stored and assigned; adds nothing of its own here.
class TPersistent : public TObject {};

} // namespace vcl
