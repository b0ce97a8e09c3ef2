#pragma once

// The common base of the Explorer and the Inspectors: a plain top-level window owned by the main
// window that reports its activation through the callback it was made with and offers the edit
// operations. Edit flags: bit 0 cut, bit 1 copy, bit 2 paste possible. User-interface thread
// only.

#include "platform/vcl/method.h"
#include "platform/vcl/ui/form.h"

namespace client {

class TVistrelMDIForm;

using TActivationEvent = vcl::Method<void(TVistrelMDIForm*)>;
using TEditStateEvent = vcl::Method<void(int)>;

inline constexpr int kEditCut = 1;
inline constexpr int kEditCopy = 2;
inline constexpr int kEditPaste = 4;

class TVistrelMDIForm : public vcl::TForm {
public:
    TVistrelMDIForm(vcl::TComponent* owner, const TActivationEvent& onActivated);

    virtual void Activated();
    virtual void Cut() {}
    virtual void Copy() {}
    virtual void Paste() {}
    virtual int EditFlags() { return 0; }

    // The main window's UpdateEditButtons.
    void SetOnEditState(const TEditStateEvent& e) { m_onEditState = e; }
    void EditStateChanged(int flags) { m_onEditState(flags); }

private:
    void FormActivate(vcl::TObject* sender);

    TActivationEvent m_onActivated;
    TEditStateEvent m_onEditState;
};

} // namespace client
