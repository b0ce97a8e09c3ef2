#pragma once

// The window that shows one view of a document (an MDI child frame), as the document and its
// template see it. The frame owns its view; destroying the frame destroys the view, and a view
// leaving its document may close the document (see CDocument). User-interface thread only.

#include <memory>

namespace afx {

class CDocument;
class CView;

class CDocFrame {
public:
    virtual ~CDocFrame() = default;

    // Makes the window around the view (taken over, and told its frame). False when it cannot;
    // the frame is then deleted by the caller, and the view with it.
    virtual bool LoadFrame(std::unique_ptr<CView> view) = 0;
    // First update of the view (OnInitialUpdate), then shown when makeVisible, and activated.
    virtual void InitialUpdateFrame(CDocument* document, bool makeVisible) = 0;
    virtual void ActivateFrame() = 0;
    // Destroys the window, its view and this object.
    virtual void DestroyFrame() = 0;
    virtual CView* GetActiveView() const = 0;
    // The document's title or modified state changed.
    virtual void OnUpdateFrameTitle() {}
};

// A frame without a window, for documents that are not shown (and tests).
class CHeadlessDocFrame : public CDocFrame {
public:
    ~CHeadlessDocFrame() override;
    bool LoadFrame(std::unique_ptr<CView> view) override;
    void InitialUpdateFrame(CDocument* document, bool makeVisible) override;
    void ActivateFrame() override { ++m_activations; }
    void DestroyFrame() override { delete this; }
    CView* GetActiveView() const override { return m_view.get(); }

    bool m_visible = false;
    int m_activations = 0;

private:
    std::unique_ptr<CView> m_view;
};

} // namespace afx
