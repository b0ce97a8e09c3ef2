/*
 * Turns a dialog request into a modal message box and the clicked button into a modal result. The
 * service installs itself on construction and puts the previous one back on destruction, so nested
 * services must end in reverse order. Run blocks in the box's own event loop until it closes.
 */
#include "platform/vcl/ui/qtdialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <map>

namespace vcl {

namespace {

QMessageBox::Icon IconOf(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::ButtonRole RoleOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes:
    case mbYesToAll:
    case mbAll: return QMessageBox::YesRole;
    case mbNo:
    case mbNoToAll: return QMessageBox::NoRole;
    case mbOK: return QMessageBox::AcceptRole;
    case mbCancel:
    case mbAbort: return QMessageBox::RejectRole;
    case mbRetry:
    case mbIgnore: return QMessageBox::ActionRole;
    case mbHelp: return QMessageBox::HelpRole;
    }
    return QMessageBox::ActionRole;
}

// Fixes the order in which buttons are added; where each one appears also depends on its role and
// the platform's layout.
constexpr TMsgDlgBtn kOrder[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                 mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};

} // namespace

QtDialogService::QtDialogService() : m_previous(DialogService::SetCurrent(this)) {}

QtDialogService::~QtDialogService() { DialogService::SetCurrent(m_previous); }

int QtDialogService::Run(const DialogRequest& request)
{
    // Widgets cannot be made without a QApplication, so the request ends unanswered.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return mrNone;
    // The nested loop can run code that destroys the box, so it is watched by a QPointer and
    // tested after exec.
    QPointer<QMessageBox> box = new QMessageBox(IconOf(request.kind), QString::fromUtf8(KindCaption(request.kind)),
                                                QString::fromStdString(request.text));
    std::map<QAbstractButton*, int> results;
    QAbstractButton* escape = nullptr;
    int escapeRank = 0;
    // An empty set would leave nothing to click, so it becomes a lone OK.
    TMsgDlgButtons buttons = request.buttons ? request.buttons : mbOK;
    for (TMsgDlgBtn b : kOrder) {
        if (!(buttons & b))
            continue;
        QPushButton* pb = box->addButton(QString::fromUtf8(ButtonCaption(b)), RoleOf(b));
        results[pb] = ModalResultOf(b);
        // The highest rank takes Escape: Yes, No and Cancel give Cancel, Yes and No give No. Rank
        // 0 never beats the starting value, so Retry and Ignore alone set no escape button.
        const int rank = b == mbCancel ? 3 : b == mbNo ? 2 : b == mbOK ? 1 : 0;
        if (rank > escapeRank) {
            escapeRank = rank;
            escape = pb;
        }
    }
    if (escape)
        box->setEscapeButton(escape);
    if (onShown) {
        auto hook = onShown;
        // The zero timer fires once exec's loop is running. With the box as context, the call is
        // dropped if the box dies first.
        QTimer::singleShot(0, box, [hook, box] {
            if (box)
                hook(box);
        });
    }
    box->exec();
    int result = mrNone;
    if (box) {
        // The result stays mrNone when the box was destroyed or the clicked button is not one of
        // those added here.
        auto it = results.find(box->clickedButton());
        if (it != results.end())
            result = it->second;
        delete box.data();
    }
    return result;
}

} // namespace vcl
