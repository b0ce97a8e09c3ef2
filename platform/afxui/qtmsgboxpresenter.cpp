/*
 * Shows message boxes as MsgBoxWidget dialogs, either blocking in a nested event loop until there
 * is an answer or handing back a window object that keeps a modeless box open. The widget only
 * reports presses; the handlers set here end the modal loop or forward to the MsgBoxEvents of a
 * modeless box. That events object is captured by reference, so it must outlive the returned
 * window.
 */
#include "platform/afxui/qtmsgboxpresenter.h"

#include "platform/afxui/msgboxwidget.h"
#include "platform/afx/msgboxstyle.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

namespace afx {

namespace {

// A plain QCoreApplication or QGuiApplication fails the cast, as widgets need a full QApplication.
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void BringToFront(QWidget* w)
{
    // The headless platform has no stacking to change and says so on every call.
    if (QGuiApplication::platformName() != "offscreen")
        w->raise();
    w->activateWindow();
}

class QtMsgBoxWindow final : public MsgBoxWindow {
public:
    explicit QtMsgBoxWindow(MsgBoxWidget* widget) : m_widget(widget) {}
    ~QtMsgBoxWindow() override
    {
        if (!m_widget)
            return;
        // deleteLater leaves the widget alive until the event loop runs, so the handlers are cut
        // first and no late press reaches the events object.
        m_widget->onAnswer = nullptr;
        m_widget->onHelp = nullptr;
        m_widget->hide();
        // Often called from the widget's own button handler.
        m_widget->deleteLater();
    }

private:
    // Turns null if Qt destroys the widget first; the destructor then has nothing to do.
    QPointer<MsgBoxWidget> m_widget;
};

} // namespace

void QtMsgBoxOwner::OnBoxHelp(std::uint32_t contextId) { MsgBoxPresenter::Current().ShowHelp(contextId); }

QtMsgBoxPresenter::QtMsgBoxPresenter() : m_previous(MsgBoxPresenter::SetCurrent(this)) {}

QtMsgBoxPresenter::~QtMsgBoxPresenter() { MsgBoxPresenter::SetCurrent(m_previous); }

int QtMsgBoxPresenter::RunModal(const ModalMsgBox& box)
{
    if (!HaveWidgets())
        return 0;
    auto* qtOwner = dynamic_cast<QtMsgBoxOwner*>(box.owner);
    QWidget* parent = qtOwner ? qtOwner->Widget() : nullptr;

    // On the heap: the parent may be destroyed, and the box with it, while the loop runs.
    QPointer<MsgBoxWidget> dialog = new MsgBoxWidget(box.layout, true, parent);
    int result = 0;
    // The answer is kept in result, not read from exec, so it survives the widget's destruction; a
    // loop that ends without an answer returns 0.
    dialog->onAnswer = [&result, dialog](int id) {
        result = id;
        if (dialog)
            dialog->done(id);
    };
    MsgBoxOwner* owner = box.owner;
    const std::uint32_t helpId = box.layout.helpId;
    dialog->onHelp = [owner, helpId] {
        if (owner)
            owner->OnBoxHelp(helpId);
    };
    // Without a parent there is no window chain to block, so the whole application is blocked
    // instead.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (box.style & MB_SETFOREGROUND) {
        BringToFront(dialog);
    }
    dialog->exec();
    // Null when the parent has already destroyed the box, and deleting null does nothing.
    delete dialog.data();
    return result;
}

std::unique_ptr<MsgBoxWindow> QtMsgBoxPresenter::OpenModeless(const MsgBoxLayout& layout, MsgBoxEvents& events)
{
    if (!HaveWidgets())
        return nullptr;
    auto* widget = new MsgBoxWidget(layout, false, nullptr);
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->onAnswer = [&events](int id) { events.OnBoxAnswer(id); };
    widget->onHelp = [&events] { events.OnBoxHelp(); };
    widget->show();
    BringToFront(widget);
    return std::make_unique<QtMsgBoxWindow>(widget);
}

void QtMsgBoxPresenter::Beep(std::uint32_t)
{
    if (HaveWidgets())
        QApplication::beep();
}

void QtMsgBoxPresenter::ShowHelp(std::uint32_t contextId)
{
    if (m_help)
        m_help(contextId);
}

MsgBoxRect QtMsgBoxPresenter::DesktopRect() const
{
    const QScreen* screen = HaveWidgets() ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return {0, 0, 1024, 768};
    const QRect g = screen->geometry();
    // Right and bottom are exclusive: a screen 1920 wide at 0 gives 1920, where QRect::right()
    // would give 1919.
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

} // namespace afx
