// The framework window without a display: message maps, default handling, deferred deletion, and
// exceptions leaving handlers reported in the error box.

#include "platform/afx/errorbox.h"
#include "platform/afx/exception.h"
#include "platform/afx/msgboxpresenter.h"
#include "platform/afx/wnd.h"
#include "platform/win/win.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace win;

namespace {

// Takes the place of real message boxes: RunModal stores text and style instead of drawing, so a
// test can count the boxes and compare their wording. Both vectors grow together, one entry per
// modal box, so equal indexes describe the same box.
class RecordingPresenter final : public afx::MsgBoxPresenter {
public:
    int RunModal(const afx::ModalMsgBox& box) override
    {
        shown.push_back(box.layout.text);
        styles.push_back(box.style);
        // Returns at once, so a report raised inside a handler cannot block the test waiting for a
        // click.
        return 1;
    }
    std::unique_ptr<afx::MsgBoxWindow> OpenModeless(const afx::MsgBoxLayout&, afx::MsgBoxEvents&) override
    {
        return nullptr;
    }
    void Beep(std::uint32_t) override {}
    void ShowHelp(std::uint32_t) override {}
    afx::MsgBoxRect DesktopRect() const override { return {0, 0, 1024, 768}; }

    std::vector<std::string> shown;
    std::vector<std::uint32_t> styles;
};

class Base : public afx::CWnd {
public:
    std::vector<std::string> log;
    // The comma operator logs first and then yields w + 1. Sending 4 must give 5, which shows that
    // the parameter went in and the result came back out.
    LRESULT OnApp(WPARAM w, LPARAM) { return log.push_back("base app"), static_cast<LRESULT>(w) + 1; }
    LRESULT OnUser(WPARAM, LPARAM) { return log.push_back("base user"), 1; }
    AFX_DECLARE_MESSAGE_MAP()
};

AFX_BEGIN_MESSAGE_MAP(Base, afx::CWnd)
AFX_ON_MESSAGE(WM_APP, OnApp)
AFX_ON_MESSAGE(WM_USER, OnUser)
AFX_END_MESSAGE_MAP()

class Derived : public Base {
public:
    explicit Derived(bool* deleted = nullptr) : m_deleted(deleted) {}
    // Sets the caller's flag so that a test can see when the object dies. The flag must outlive
    // the object; null means nobody is watching.
    ~Derived() override
    {
        if (m_deleted) {
            *m_deleted = true;
        }
    }
    LRESULT OnUserDerived(WPARAM, LPARAM) { return log.push_back("derived user"), 2; }
    // The parameter picks what is thrown. The default branch throws an int, which is no class
    // derived from std::exception.
    LRESULT OnThrow(WPARAM kind, LPARAM)
    {
        switch (kind) {
        case 0: throw afx::CMemoryException();
        case 1: throw afx::CUserException();
        case 2: throw std::runtime_error("plain failure");
        default: throw 42;
        }
    }
    // Destroys and deletes itself from inside its own handler, then touches its members.
    LRESULT OnSuicide(WPARAM, LPARAM)
    {
        DestroyWindow();
        // Called inside a handler, this only schedules the deletion. The next line still writes to
        // log, which would be freed memory if the object died here.
        Delete();
        log.push_back("still here");
        return 7;
    }
    LRESULT OnDestroyMsg(WPARAM, LPARAM)
    {
        log.push_back("destroy");
        // Passes the message on, so logging it does not replace the default handling.
        return Default();
    }
    AFX_DECLARE_MESSAGE_MAP()

private:
    bool* m_deleted;
};

// WM_USER is also in Base's map, but this entry is found first. WM_APP has no entry here, so the
// search goes on to Base.
AFX_BEGIN_MESSAGE_MAP(Derived, Base)
AFX_ON_MESSAGE(WM_USER, OnUserDerived)
AFX_ON_MESSAGE(WM_APP + 1, OnThrow)
AFX_ON_MESSAGE(WM_APP + 2, OnSuicide)
AFX_ON_MESSAGE(WM_DESTROY, OnDestroyMsg)
AFX_END_MESSAGE_MAP()

class WndTest : public ::testing::Test {
protected:
    // The earlier presenter is kept for TearDown; without that, the framework would go on pointing
    // at a member of a destroyed fixture.
    void SetUp() override { previous = afx::MsgBoxPresenter::SetCurrent(&presenter); }
    void TearDown() override { afx::MsgBoxPresenter::SetCurrent(previous); }

    bool Make(afx::CWnd& w)
    {
        return w.CreateEx(WS_EX_NOPARENTNOTIFY, afx::AfxRegisterWndClass(0), "DDE Server", 0, 0, 0, 0, 0, 0);
    }

    RecordingPresenter presenter;
    afx::MsgBoxPresenter* previous = nullptr;
};

TEST_F(WndTest, WindowClassesAreNamedByTheirProperties)
{
    // Omitted arguments count as zero, and equal properties give the same name.
    EXPECT_EQ(afx::AfxRegisterWndClass(0), afx::AfxRegisterWndClass(0, 0, 0, 0));
    EXPECT_NE(afx::AfxRegisterWndClass(0), afx::AfxRegisterWndClass(1));
    // The same value in a different position must also give a different name.
    EXPECT_NE(afx::AfxRegisterWndClass(0, 1), afx::AfxRegisterWndClass(0, 0, 1));
}

TEST_F(WndTest, MessagesReachTheMostDerivedHandlerThenTheBaseThenTheDefault)
{
    Derived w;
    ASSERT_TRUE(Make(w));
    EXPECT_EQ(w.GetWindowText(), "DDE Server");
    EXPECT_EQ(GetClassName(w.m_hWnd), afx::AfxRegisterWndClass(0));
    EXPECT_FALSE(w.CreateEx(0, "X", "again", 0, 0, 0, 0, 0, 0)) << "one window per object";
    EXPECT_EQ(SendMessage(w.m_hWnd, WM_USER, 0, 0), 2);
    EXPECT_EQ(SendMessage(w.m_hWnd, WM_APP, 4, 0), 5);
    // Neither map has this message, so the default answers 0, and the log checked below gains no
    // entry.
    EXPECT_EQ(SendMessage(w.m_hWnd, WM_APP + 50, 0, 0), 0);
    EXPECT_EQ(w.log, (std::vector<std::string>{"derived user", "base app"}));
    // No handler for WM_CLOSE: the default destroys the window.
    HWND h = w.m_hWnd;
    // The handle was copied first because m_hWnd goes back to 0 when the window is destroyed.
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(w.m_hWnd, 0u);
    EXPECT_EQ(w.log.back(), "destroy");
}

TEST_F(WndTest, AnExceptionLeavingAHandlerIsReportedUnlessItIsTheUsers)
{
    Derived w;
    ASSERT_TRUE(Make(w));
    struct Case {
        WPARAM kind;
        bool shown;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        presenter.shown.clear();
        // The sender gets 0 in place of a result; the exception does not travel out through
        // SendMessage.
        EXPECT_EQ(SendMessage(w.m_hWnd, WM_APP + 1, c.kind, 0), 0);
        EXPECT_EQ(presenter.shown.size(), c.shown ? 1u : 0u);
    }
    presenter.shown.clear();
    PostMessage(w.m_hWnd, WM_APP + 1, 2, 0);
    PumpMessages();
    ASSERT_EQ(presenter.shown.size(), 1u) << "posted messages too";
    EXPECT_EQ(presenter.shown[0], "plain failure");
    EXPECT_TRUE(IsWindow(w.m_hWnd)) << "the window survives";
}

TEST_F(WndTest, DeletionFromItsOwnHandlerWaitsUntilTheHandlerReturns)
{
    bool deleted = false;
    auto* w = new Derived(&deleted);
    ASSERT_TRUE(Make(*w));
    HWND h = w->m_hWnd;
    // The 7 is returned after the handler has used its members; only then is the flag checked.
    EXPECT_EQ(SendMessage(h, WM_APP + 2, 0, 0), 7);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(h));

    // Outside any handler the deletion is immediate, and the window goes with the object.
    deleted = false;
    w = new Derived(&deleted);
    ASSERT_TRUE(Make(*w));
    h = w->m_hWnd;
    // The pointer is dead after this call, so the handle had to be read before it.
    w->Delete();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(WndTest, ErrorBoxShowsTheTextWithTheStopIcon)
{
    afx::ErrorBox::Report(afx::CResourceException());
    afx::ErrorBox::Report(afx::CUserException());
    // Two reports but one box: the user exception is dropped silently.
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0], afx::CResourceException().what());
    // The mask keeps only the icon bits of the style, so button flags cannot affect the
    // comparison.
    EXPECT_EQ(presenter.styles[0] & 0xF0u, 0x10u);
}

} // namespace
