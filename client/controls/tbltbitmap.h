#pragma once

// The off-screen surface of the toggle button's painting.

#include "platform/vcl/ui/bitmap.h"
#include "platform/vcl/ui/controls.h"

namespace client {

class TBltBitmap : public vcl::TBitmap {
public:
    // The size of the source, filled with the window-frame colour.
    void MakeLike(const vcl::TBitmap& source) { MakeLike(source.Width(), source.Height()); }
    void MakeLike(const vcl::TControl& source) { MakeLike(source.Width(), source.Height()); }

private:
    void MakeLike(int width, int height);
};

} // namespace client
