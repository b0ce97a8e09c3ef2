// Message boxes and file dialogs as real Qt dialogs, answered by the test.

#include "platform/vcl/ui/filedialogs.h"
#include "platform/vcl/ui/qtdialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcl;

namespace {

// A box's buttons in their captions, and the one whose caption is `press` pressed.
struct BoxProbe {
    std::string press;
    // When set, the box is answered with the Escape key and `press` is never looked at.
    bool escape = false;
    // Each call appends and none clears, so a probe used for a second box has to be emptied by the
    // test in between.
    QStringList captions;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    void operator()(QMessageBox* box)
    {
        // Title, icon and captions are copied before the box is answered, because the answer ends
        // the box and the test checks them after MessageDlg has returned.
        title = box->windowTitle();
        icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            captions << b->text();
        if (escape) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // The caption is compared whole, with its ampersand: "&No" matches, "No" would not.
        // Without a match nothing is clicked and the box stays unanswered.
        for (QAbstractButton* b : box->buttons())
            if (b->text().toStdString() == press)
                b->click();
    }
};

TEST(QtDialogs, TheKindGivesIconAndCaptionAndTheButtonPressedGivesTheResult)
{
    struct Case {
        TMsgDlgType kind;
        TMsgDlgButtons buttons;
        std::string press;
        int result;
        const char* title;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {TMsgDlgType::mtInformation, mbOK, "OK", mrOk, "Information", QMessageBox::Information},
        {TMsgDlgType::mtError, mbOK, "OK", mrOk, "Error", QMessageBox::Critical},
        {TMsgDlgType::mtConfirmation, mbYesNoCancel, "&No", mrNo, "Confirm", QMessageBox::Question},
        {TMsgDlgType::mtWarning, mbYesNoYesToAll, "Yes to &All", mrYesToAll, "Warning", QMessageBox::Warning},
        {TMsgDlgType::mtWarning, mbAbort | mbRetry | mbIgnore, "&Retry", mrRetry, "Warning", QMessageBox::Warning},
    };
    QtDialogService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        BoxProbe probe;
        probe.press = c.press;
        // MessageDlg blocks until the box is answered, so the answer has to be in place before the
        // call. The callback holds a reference to this round's probe and is replaced in the next
        // round.
        service.onShown = [&probe](QMessageBox* box) { probe(box); };
        EXPECT_EQ(MessageDlg("Text", c.kind, c.buttons), c.result);
        EXPECT_EQ(probe.title.toStdString(), c.title);
        EXPECT_EQ(probe.icon, c.icon);
    }
}

TEST(QtDialogs, EveryButtonOfTheSetIsShownAndEscapeAnswersCancelThenNo)
{
    QtDialogService service;
    BoxProbe probe;
    probe.escape = true;
    service.onShown = [&probe](QMessageBox* box) { probe(box); };
    // Escape picks Cancel when the set has it. The set has four buttons: Yes, No, Cancel and Yes
    // to All.
    EXPECT_EQ(MessageDlg("?", TMsgDlgType::mtConfirmation, mbYesNoCancel | mbYesToAll), mrCancel);
    EXPECT_EQ(probe.captions.size(), 4);
    EXPECT_TRUE(probe.captions.contains("Yes to &All"));
    // Without this the next count would be 4 + 2 = 6.
    probe.captions.clear();
    // With no Cancel in the set, Escape answers No.
    EXPECT_EQ(MessageDlg("?", TMsgDlgType::mtConfirmation, mbYesNo), mrNo);
    EXPECT_EQ(probe.captions.size(), 2);
}

TEST(QtDialogs, ThePreviousServiceComesBackAfterwards)
{
    DialogService* before = &DialogService::Current();
    {
        // Constructing the service makes it the current one, and leaving the scope puts the former
        // one back.
        QtDialogService service;
        EXPECT_EQ(&DialogService::Current(), &service);
    }
    EXPECT_EQ(&DialogService::Current(), before);
}

TEST(FileDialogs, FiltersBecomeQtFilters)
{
    // The input is a list of caption|patterns pairs. Pairs are joined with ";;" and the ";"
    // between patterns becomes a blank. The patterns are appended even when the caption already
    // shows them, hence the doubled "(*.ins)".
    const std::pair<std::string, std::string> cases[] = {
        {"Inspector files (*.ins)|*.ins", "Inspector files (*.ins) (*.ins)"},
        {"Text|*.txt|All|*.txt;*.log", "Text (*.txt);;All (*.txt *.log)"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(QtFilterOf(in), out) << in;
}

TEST(FileDialogs, ASaveDialogReturnsTheChosenFileWithItsDefaultExtension)
{
    QtFileDialogService service;
    QTemporaryDir dir;
    TSaveDialog dialog;
    dialog.Filter = "Inspector files|*.ins";
    dialog.DefaultExt = "ins";
    dialog.InitialDir = dir.path().toStdString();
    // Execute blocks in its own event loop, so the answer is queued first and runs when that loop
    // starts.
    QTimer::singleShot(0, [] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(fd, nullptr);
        // Chosen without an extension, so ".ins" in the result can only come from DefaultExt.
        fd->selectFile("pump");
        QMetaObject::invokeMethod(fd, "accept");
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, QDir(dir.path()).filePath("pump.ins").toStdString());

    QTimer::singleShot(0, [] {
        if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            fd->reject();
    });
    TOpenDialog open;
    EXPECT_FALSE(open.Execute());
}

} // namespace
