/*
 * Drives real Qt message boxes with simulated clicks, keys and posted window messages, and checks
 * what the user sees and which answer the caller gets. A modeless box reports through a callback
 * object, recorded here as name:button in a shared log, while a modal call blocks in a nested
 * event loop. Modal answers therefore have to be scheduled before the call, by a zero timer or a
 * posted message that the nested loop then delivers. The boxes find the presenter without being
 * handed it, so the fixture keeps one alive for as long as its box.
 */
#include "platform/afxui/msgboxwidget.h"
#include "platform/afxui/qtmsgboxpresenter.h"
#include "platform/win/qt/messagepump.h"
#include "platform/win/win.h"
#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/servermsgbox.h"

#include "tests/support/msgboxwidgets.h"
#include "tests/support/qtapplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace {

// Registered during static initialisation so that the application is set up before the first test;
// GoogleTest owns and deletes the environment.
const auto* const g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

using testsupport::Button;
using testsupport::VisibleBoxes;

// The callback is bound to this object's address, so a Caller has to stay where it is while a box
// may still answer to it.
struct Caller {
    Caller(std::vector<std::string>& log, std::string name)
        : log(log), name(std::move(name)), answer(this, &Caller::OnAnswer)
    {
    }
    void OnAnswer(int button) { log.push_back(name + ":" + std::to_string(button)); }
    std::vector<std::string>& log;
    std::string name;
    CMsgBoxBoundReturn<Caller> answer;
};

class QtMsgBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A modal box nobody answers fails its test instead of hanging the run.
        m_guard.setSingleShot(true);
        QObject::connect(&m_guard, &QTimer::timeout, [] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->done(0);
        });
        // Twenty seconds per test. done(0) ends the dialog's nested loop, so the blocked call can
        // return and the test can fail on its answer.
        m_guard.start(20000);
    }
    void TearDown() override
    {
        // The order matters: destroying the box takes down its window, which merely schedules the
        // widget's deletion. No event loop runs at this point, so the scheduled deletions are
        // delivered by hand before the check for leftovers.
        m_guard.stop();
        box.reset();
        // Boxes taken down are deleted by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(VisibleBoxes().empty());
    }

    afx::QtMsgBoxPresenter presenter;
    // Declared after the presenter, and so built after it; held by pointer so that TearDown can
    // destroy it while the presenter still exists.
    std::unique_ptr<CServerMsgBox> box = std::make_unique<CServerMsgBox>();
    std::vector<std::string> log;

private:
    QTimer m_guard;
};

TEST_F(QtMsgBoxTest, ModelessBoxShowsCaptionTextIconAndButtonsOfTheTable)
{
    Caller c(log, "c");
    ASSERT_TRUE(box->ShowModeless(&c.answer, 37053, "QB1[3]", 0, 0, 0));
    const auto boxes = VisibleBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    afx::MsgBoxWidget* w = boxes.front();

    EXPECT_EQ(w->windowTitle(), "Network Transport Error: QB1[3]");
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(w->size(), QSize(afx::kMsgBoxClientWidth, afx::kMsgBoxClientHeight));
    // QRect::right() and bottom() lie one pixel inside the edge, hence the sums below. For a 1280
    // by 1024 desktop at the origin the box goes to 640 - 227 = 413 and 512 - 67 = 445.
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    // Centred on the desktop's right and bottom edges halved.
    const int right = desktop.left() + desktop.width(), bottom = desktop.top() + desktop.height();
    EXPECT_EQ(w->pos(), QPoint(right / 2 - 227, bottom / 2 - 67));
    auto* text = w->findChild<QLabel*>("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "The control did not reply to the last request.");
    EXPECT_EQ(text->geometry(), QRect(47, 18, 393, 37));
    auto* icon = w->findChild<QLabel*>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pos(), QPoint(15, 15));
    EXPECT_FALSE(icon->pixmap().isNull());

    const struct {
        int id;
        const char* caption;
        int left;
    } expected[] = {{IDRETRY, "&Retry", 64}, {IDCANCEL, "Cancel", 174}, {IDHELP, "Help", 284}};
    for (const auto& e : expected) {
        QPushButton* b = Button(w, e.id);
        ASSERT_NE(b, nullptr) << e.id;
        EXPECT_EQ(b->text(), e.caption);
        EXPECT_EQ(b->geometry(), QRect(e.left, 67, 100, 28));
        EXPECT_EQ(b->isDefault(), e.id == IDRETRY);
    }
    EXPECT_EQ(w->findChildren<QPushButton*>().size(), 3);

    // A picture of the box for the record; not compared with anything.
    const QImage shot = w->grab().toImage();
    const QString path = QDir::current().absoluteFilePath("msgbox_37053.png");
    ASSERT_TRUE(shot.save(path, "PNG")) << path.toStdString();
    QImage back(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(afx::kMsgBoxClientWidth, afx::kMsgBoxClientHeight));
    // A pixel near the corner serves as the background colour; one pixel that differs from it is
    // enough to show that something was painted.
    const QRgb corner = back.pixel(2, 2);
    bool drawn = false;
    for (int y = 0; y < back.height() && !drawn; ++y)
        for (int x = 0; x < back.width() && !drawn; ++x)
            drawn = back.pixel(x, y) != corner;
    EXPECT_TRUE(drawn) << "the screenshot shows more than the background";

    // The click is delivered synchronously, so the callback has run and the window is gone by the
    // next line. IDRETRY is 4, hence c:4.
    QTest::mouseClick(Button(w, IDRETRY), Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"c:4"}));
    EXPECT_TRUE(VisibleBoxes().empty());
}

TEST_F(QtMsgBoxTest, IdenticalReportsShareOneWindow)
{
    Caller a(log, "a"), b(log, "b"), c(log, "c"), other(log, "other");
    for (Caller* k : {&a, &b, &c})
        ASSERT_TRUE(box->ShowModeless(&k->answer, 37010, "COM1", 0, 0, 0));
    ASSERT_TRUE(box->ShowModeless(&other.answer, 37010, "COM2", 0, 0, 0));
    // The COM2 report differs in its caption and waits its turn, while the two repeats of COM1
    // join the box already up; one click then answers all three callers in the order they asked.
    auto boxes = VisibleBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front()->windowTitle(), "Network Device Error: COM1");
    QTest::mouseClick(Button(boxes.front(), IDOK), Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "c:1"}));

    boxes = VisibleBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front()->windowTitle(), "Network Device Error: COM2");
    // The modal MB_OK box in the key test below turns Escape into IDOK; this modeless one reports
    // IDCANCEL.
    QTest::keyClick(boxes.front(), Qt::Key_Escape);
    EXPECT_EQ(log.back(), "other:2") << "Escape answers Cancel even on an OK box";
}

TEST_F(QtMsgBoxTest, HelpOpensTheTopicAndKeepsTheBox)
{
    std::vector<std::uint32_t> help;
    presenter.SetHelpHandler([&](std::uint32_t id) { help.push_back(id); });
    ASSERT_TRUE(box->ShowModeless(36912, 0, 0, 0));
    auto boxes = VisibleBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    QTest::mouseClick(Button(boxes.front(), IDHELP), Qt::LeftButton);
    QTest::keyClick(boxes.front(), Qt::Key_F1);
    EXPECT_EQ(help, (std::vector<std::uint32_t>{0x39030, 0x39030}));
    EXPECT_EQ(VisibleBoxes().size(), 1u);
    QTest::mouseClick(Button(boxes.front(), IDCANCEL), Qt::LeftButton);
}

// Presses a button of the active modal box once the nested loop runs.
void AnswerModalLater(int id, std::function<void(QWidget*)> before = nullptr)
{
    // Has to be scheduled before ShowModal, which blocks. The lambda runs after this function has
    // returned, so id and before are captured by value.
    QTimer::singleShot(0, [id, before] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        if (before)
            before(modal);
        QTest::mouseClick(Button(modal, id), Qt::LeftButton);
    });
}

TEST_F(QtMsgBoxTest, ModalBoxIsAnsweredFromInsideItsNestedLoop)
{
    AnswerModalLater(IDRETRY);
    EXPECT_EQ(box->ReportNetException(NetException(37053)), IDRETRY);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(VisibleBoxes().empty());
}

TEST_F(QtMsgBoxTest, ModalLoopKeepsModelessBoxesAnswerable)
{
    CServerMsgBox other;
    Caller c(log, "c");
    ASSERT_TRUE(other.ShowModeless(&c.answer, 37054, "QB7", 0, 0, 0));
    // Runs inside the modal box's nested loop and cancels the other object's window first, picked
    // by its title because the modal box may be listed too.
    AnswerModalLater(IDNO, [&](QWidget*) {
        for (afx::MsgBoxWidget* w : VisibleBoxes())
            if (w->windowTitle() == "Network Transport Error: QB7")
                QTest::mouseClick(Button(w, IDCANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(box->ShowModal(36927, 0, 0, 0), IDNO);
    EXPECT_EQ(log, (std::vector<std::string>{"c:2"}));
}

TEST_F(QtMsgBoxTest, ModalHelpAsksTheOwnerWindow)
{
    using Owner = testsupport::HelpOwner;
    QWidget frame;
    Owner owner(&frame);
    // Without an owner a modal box has no Help button; with one, the request goes to the owner as
    // topic 0x39032 and the loop carries on.
    box->SetOwner(&owner);
    AnswerModalLater(IDCANCEL, [&frame](QWidget* modal) {
        EXPECT_EQ(modal->parentWidget(), &frame) << "an owned box belongs to its owner's window";
        QTest::mouseClick(Button(modal, IDHELP), Qt::LeftButton);
        EXPECT_TRUE(modal->isVisible()) << "Help leaves the box up";
    });
    EXPECT_EQ(box->ShowModal(36914, 0, 0, 0), IDCANCEL);
    EXPECT_EQ(owner.asked, (std::vector<std::uint32_t>{0x39032}));
}

TEST_F(QtMsgBoxTest, KeysAnswerModalBoxesAsSystemBoxesDo)
{
    // Escape needs a button that can stand for Cancel: Yes/No has none and ignores the key, while
    // a lone OK is taken as the answer. Return and Enter press the default button, which
    // MB_DEFBUTTON2 moves to the second.
    const struct {
        std::uint32_t style;
        int key;
        int expected; // 0: the key does nothing, the box is then answered with its first button
    } cases[] = {
        {MB_RETRYCANCEL, Qt::Key_Escape, IDCANCEL},
        {MB_OK, Qt::Key_Escape, IDOK},
        {MB_YESNO, Qt::Key_Escape, 0},
        {MB_OKCANCEL | MB_DEFBUTTON2, Qt::Key_Return, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, Qt::Key_Enter, IDNO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " key " << c.key);
        QTimer::singleShot(0, [&c] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            QTest::keyClick(modal, static_cast<Qt::Key>(c.key));
            if (c.expected == 0) {
                EXPECT_TRUE(modal->isVisible());
                QTest::mouseClick(modal->findChildren<QPushButton*>().front(), Qt::LeftButton);
            }
        });
        // Naming the base class selects its text version, so no message id or table row takes part
        // and the style is used as given.
        const int answer = box->CMessageBox::ShowModal("Question", "Keys", c.style, 0);
        EXPECT_EQ(answer, c.expected ? c.expected : IDYES);
    }
}

// A hidden window of the window layer whose messages run the given handler.
class MessageWindow {
public:
    explicit MessageWindow(std::function<void(win::UINT, win::WPARAM)> handler) : m_handler(std::move(handler))
    {
        // The window procedure captures this, so the object must stay at its address. m_handler is
        // already set here, and messages below WM_APP, such as those sent during creation, go to
        // DefWindowProc instead of the handler.
        m_hwnd = win::CreateWindow("MsgBoxTestWindow", "", 0, 0, 0, 0, 0, win::HWND_DESKTOP,
                                   [this](win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) -> win::LRESULT {
                                       if (m >= win::WM_APP) {
                                           m_handler(m, wp);
                                           return 1;
                                       }
                                       return win::DefWindowProc(h, m, wp, lp);
                                   });
    }
    // Runs before the members are destroyed, so the window is gone before the handler it calls.
    ~MessageWindow() { win::DestroyWindow(m_hwnd); }
    win::HWND Handle() const { return m_hwnd; }

private:
    std::function<void(win::UINT, win::WPARAM)> m_handler;
    win::HWND m_hwnd = 0;
};

constexpr win::UINT kAnswerModal = win::WM_APP + 10;
constexpr win::UINT kShowModal = win::WM_APP + 11;

TEST_F(QtMsgBoxTest, ModalBoxIsAnsweredByAPostedWindowMessage)
{
    // The handler re-posts itself a few times before it answers, so the nested loop has to keep
    // dispatching window messages, not just take one.
    int turns = 0;
    // The handler refers to window inside window's own initialiser, which works because it first
    // runs when a posted message is dispatched. Turns 1 to 4 post again, turn 5 presses the button
    // carried in wParam.
    MessageWindow window([&](win::UINT, win::WPARAM button) {
        if (++turns < 5) {
            win::PostMessage(window.Handle(), kAnswerModal, button, 0);
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        QTest::mouseClick(Button(modal, static_cast<int>(button)), Qt::LeftButton);
    });
    ASSERT_NE(window.Handle(), 0u);
    ASSERT_TRUE(win::PostMessage(window.Handle(), kAnswerModal, IDRETRY, 0));
    EXPECT_EQ(box->ShowModal(36912, 0, 0, 0), IDRETRY);
    EXPECT_EQ(turns, 5);
}

TEST_F(QtMsgBoxTest, ModalBoxShownFromAWindowMessageLetsLaterMessagesThrough)
{
    // A tick handler asks a modal question; the answer arrives as the next window message.
    int result = -1;
    QEventLoop done;
    MessageWindow window([&](win::UINT msg, win::WPARAM) {
        if (msg == kShowModal) {
            // Posted first, since ShowModal does not return until the box is answered. The nested
            // loop has to dispatch this message to the same window procedure while its earlier
            // call is still on the stack.
            win::PostMessage(window.Handle(), kAnswerModal, 0, 0);
            result = box->ShowModal(36924, 0, 0, 0);
            done.quit();
        } else {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            QTest::mouseClick(Button(modal, IDOK), Qt::LeftButton);
        }
    });
    ASSERT_TRUE(win::PostMessage(window.Handle(), kShowModal, 0, 0));
    done.exec();
    EXPECT_EQ(result, IDOK);
}

} // namespace
