#pragma once

// A view of a document: told of changes with OnUpdate (sender, hint, hint object), routes the
// commands it does not handle to its document. Owned by its frame; on destruction it leaves its
// document, which may close the document when it was the last view.

#include "platform/afx/cmdtarget.h"

#include <cstdint>

namespace afx {

class CDocFrame;
class CDocument;

class CView : public CCmdTarget {
public:
    CView() = default;
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    CDocFrame* GetParentFrame() const { return m_pFrame; }
    void SetParentFrame(CDocFrame* frame) { m_pFrame = frame; }

    // Once, before the frame is first shown; by default a full update.
    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
    virtual void OnUpdate(CView* sender, std::intptr_t hint, CObject* hintObject);
    virtual void OnActivateView(bool /*activate*/) {}

    bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) override;

private:
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
    CDocFrame* m_pFrame = nullptr;
};

} // namespace afx
