/*
 * Routes a view's commands and starts a view inside a frame that owns it. A command is offered to
 * the view's own handlers first and to its document only when they decline.
 */
#include "platform/afx/view.h"

#include "platform/afx/docframe.h"
#include "platform/afx/document.h"

namespace afx {

CView::~CView()
{
    // Last thing: leaving may close (and delete) the document.
    if (CDocument* doc = m_pDocument)
        doc->RemoveView(this);
}

void CView::OnUpdate(CView*, std::intptr_t, CObject*) {}

bool CView::OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui)
{
    if (HandleOwn(id, code, ui))
        return true;
    return m_pDocument && m_pDocument->OnCmdMsg(id, code, ui);
}

CHeadlessDocFrame::~CHeadlessDocFrame() = default;

bool CHeadlessDocFrame::LoadFrame(std::unique_ptr<CView> view)
{
    m_view = std::move(view);
    // Set before the first update, so the view can already reach its frame in OnInitialUpdate.
    m_view->SetParentFrame(this);
    return true;
}

void CHeadlessDocFrame::InitialUpdateFrame(CDocument*, bool makeVisible)
{
    if (m_view)
        m_view->OnInitialUpdate();
    // Marked only after the view has had its first update.
    m_visible = makeVisible;
    ActivateFrame();
}

} // namespace afx
