/*
 * Ties one view to an MDI subwindow and takes the two down in a fixed order. LoadFrame must come
 * before InitialUpdateFrame, since it supplies the view and places the window in the area. A
 * user's close goes from closeEvent through the event loop to CloseFromLoop, which closes either
 * the document or just this frame. DestroyFrame releases the view at once and leaves the window
 * itself to deleteLater.
 */
#include "platform/afxui/mdichildwnd.h"

#include "platform/afx/document.h"
#include "platform/afx/modalloop.h"
#include "platform/afx/view.h"
#include "platform/afxui/mdiframewnd.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QPointer>

namespace afx {

CMDIChildWnd::CMDIChildWnd(CMDIFrameWnd& mainFrame) : m_main(mainFrame)
{
    setObjectName("CMDIChildWnd");
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CMDIChildWnd::~CMDIChildWnd()
{
    // The view first: it may be this window's widget, and it leaves its document.
    if (m_view) {
        // Unparented first, since the unique_ptr owns the view and Qt would otherwise delete the
        // same widget again as a child.
        if (auto* w = dynamic_cast<QWidget*>(m_view.get()))
            w->setParent(nullptr);
        m_view.reset();
    }
}

bool CMDIChildWnd::LoadFrame(std::unique_ptr<CView> view)
{
    m_view = std::move(view);
    m_view->SetParentFrame(this);
    QWidget* widget = dynamic_cast<QWidget*>(m_view.get());
    if (!widget)
        widget = new QWidget;
    setWidget(widget);
    m_main.MdiArea()->addSubWindow(this);
    OnUpdateFrameTitle();
    return true;
}

void CMDIChildWnd::InitialUpdateFrame(CDocument*, bool makeVisible)
{
    if (m_view)
        m_view->OnInitialUpdate();
    if (makeVisible) {
        // A view without a size of its own gets a fair share of the area.
        const QSize area = m_main.MdiArea()->viewport()->size();
        // Either side being too small resizes both: in an area 900 wide, a window under 300
        // becomes 600 wide.
        if (width() < area.width() / 3 || height() < area.height() / 3)
            resize(area.width() * 2 / 3, area.height() * 2 / 3);
        show();
        ActivateFrame();
    }
}

void CMDIChildWnd::ActivateFrame()
{
    if (isMinimized())
        showNormal();
    m_main.MdiArea()->setActiveSubWindow(this);
    m_main.OnUpdateFrameTitle();
}

void CMDIChildWnd::DestroyFrame()
{
    if (m_destroyed)
        return;
    // Set before the teardown starts, so a nested call or a close still waiting in the loop
    // returns early.
    m_destroyed = true;
    hide();
    QPointer<CMDIFrameWnd> main(&m_main);
    m_main.MdiArea()->removeSubWindow(this);
    // Moved out so that m_view is already null while the view is destroyed; code that asks this
    // frame for its view meanwhile gets null.
    std::unique_ptr<CView> view = std::move(m_view);
    if (view) {
        if (auto* w = dynamic_cast<QWidget*>(view.get()))
            w->setParent(nullptr);
    }
    // May close (and delete) the document.
    view.reset();
    deleteLater();
    if (main) {
        main->ShowMenus();
        main->OnUpdateFrameTitle();
    }
}

void CMDIChildWnd::OnUpdateFrameTitle()
{
    CDocument* doc = m_view ? m_view->GetDocument() : nullptr;
    setWindowTitle(QString::fromStdString(doc ? doc->GetTitle() : std::string()));
    if (m_main.MDIGetActive() == this)
        m_main.OnUpdateFrameTitle();
}

bool CMDIChildWnd::OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui)
{
    return (m_view && m_view->OnCmdMsg(id, code, ui)) || HandleOwn(id, code, ui);
}

void CMDIChildWnd::closeEvent(QCloseEvent* event)
{
    // Deleting this window inside its own event handler is not safe: closed from the loop.
    event->ignore();
    PostWhenNotModal([self = QPointer<CMDIChildWnd>(this)] {
        if (self)
            self->CloseFromLoop();
    });
}

void CMDIChildWnd::CloseFromLoop()
{
    if (m_destroyed || !m_view)
        return;
    CDocument* doc = m_view->GetDocument();
    // The last view takes its document along, and a refused save prompt leaves both open. With two
    // or more views only this frame goes.
    if (doc && doc->GetViews().size() == 1) {
        if (doc->SaveModified())
            doc->OnCloseDocument(); // destroys this frame
        return;
    }
    DestroyFrame();
}

} // namespace afx
