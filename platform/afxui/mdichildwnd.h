#pragma once

// A document frame inside the main frame's MDI area: a QMdiSubWindow around one view. The view's
// widget is the view itself when the view is a QWidget (else an empty one). The frame owns the
// view. Closing it (its close button, Ctrl+F4) closes the document when it holds its last view,
// after the document's save prompt; that close runs from the outer loop, never inside a modal
// one. User-interface thread only.

#include "platform/afx/cmdtarget.h"
#include "platform/afx/docframe.h"

#include <QMdiSubWindow>

#include <memory>

namespace afx {

class CMDIFrameWnd;

class CMDIChildWnd : public QMdiSubWindow, public CCmdTarget, public CDocFrame {
public:
    explicit CMDIChildWnd(CMDIFrameWnd& mainFrame);
    ~CMDIChildWnd() override;

    bool LoadFrame(std::unique_ptr<CView> view) override;
    void InitialUpdateFrame(CDocument* document, bool makeVisible) override;
    void ActivateFrame() override;
    // The view leaves at once; the window goes when control is back in the event loop.
    void DestroyFrame() override;
    CView* GetActiveView() const override { return m_view.get(); }
    void OnUpdateFrameTitle() override;

    CMDIFrameWnd& GetMDIFrame() const { return m_main; }
    bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CloseFromLoop();

    CMDIFrameWnd& m_main;
    std::unique_ptr<CView> m_view;
    bool m_destroyed = false;
};

} // namespace afx
