// The Qt form of the file dialogs, offscreen: what the dialog shows for a request (title, folder,
// listed files, mode, extension) and what it hands back.

#include "platform/vcl/ui/filedialogs.h"
#include "tests/support/qtapplication.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

using namespace vcl;

namespace {

const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// The names the dialog's list shows for its folder now.
QStringList ListedNames(QFileDialog* dialog)
{
    QStringList names;
    auto* view = dialog->findChild<QListView*>("listView");
    if (!view || !view->model())
        return names;
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < model->rowCount(root); ++r)
        names << model->index(r, 0, root).data().toString();
    return names;
}

class QtFileDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"x.scp", "Y.SCP", "z.txt"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(dir.path()).mkdir("work"));
    }
    // Runs the dialog; `inspect` sees it shown, then it is accepted with `choose` (rejected when
    // empty).
    bool Run(TOpenDialog& dialog, QString choose, const std::function<void(QFileDialog*)>& inspect)
    {
        service.onShown = [&](QFileDialog* d) {
            // The folder is read by a worker thread: look once its listing has come (or give up
            // after many rounds, and let the expectations show what was there).
            auto* poll = new QTimer(d);
            auto rounds = std::make_shared<int>(0);
            QObject::connect(poll, &QTimer::timeout, d, [=, &inspect] {
                if (ListedNames(d).isEmpty() && ++*rounds < 500)
                    return;
                poll->stop();
                inspect(d);
                if (choose.isEmpty()) {
                    d->reject();
                    return;
                }
                // Typed as the user would (selectFile leaves a focused name field alone).
                auto* name = d->findChild<QLineEdit*>("fileNameEdit");
                if (name)
                    name->setText(choose);
                QMetaObject::invokeMethod(d, "accept");
                if (d->isVisible())
                    d->reject(); // refused: let the expectations show it
            });
            poll->start(10);
        };
        return dialog.Execute();
    }

    QTemporaryDir dir;
    QtFileDialogService service;
};

TEST_F(QtFileDialog, ShowsTheRequestedFolderTitleAndOnlyFilesOfTheFilterInAnyCase)
{
    TOpenDialog dialog;
    dialog.Title = "Open Application";
    dialog.Filter = "Application Scripts|*.SCP|Text|*.txt";
    dialog.InitialDir = dir.path().toStdString();
    dialog.Options = ofFileMustExist;
    QString title;
    QString folder;
    QStringList names;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    ASSERT_TRUE(Run(dialog, "x.scp", [&](QFileDialog* d) {
        title = d->windowTitle();
        folder = d->directory().absolutePath();
        names = ListedNames(d);
        mode = d->fileMode();
    }));
    EXPECT_EQ(title, "Open Application");
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, (QStringList{"work", "x.scp", "Y.SCP"})) << names.join(",").toStdString();
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.FileName, dir.filePath("x.scp").toStdString());
}

TEST_F(QtFileDialog, ARelativeFolderIsTakenFromTheWorkingFolder)
{
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.filePath("work").toStdString().c_str()), 0);
    TOpenDialog dialog;
    dialog.Filter = "Text|*.txt";
    dialog.InitialDir = "../";
    QString folder;
    const bool ok = Run(dialog, "", [&](QFileDialog* d) { folder = d->directory().absolutePath(); });
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
}

TEST_F(QtFileDialog, ASaveAddsTheExtensionAndTellsWhenTheChosenOneDiffers)
{
    TSaveDialog dialog;
    dialog.Filter = "Configuration|*.cfg|All|*.*";
    dialog.DefaultExt = "cfg";
    dialog.InitialDir = dir.path().toStdString();
    dialog.Options = ofOverwritePrompt;
    bool confirms = false;
    ASSERT_TRUE(
        Run(dialog, "pump", [&](QFileDialog* d) { confirms = !d->testOption(QFileDialog::DontConfirmOverwrite); }));
    EXPECT_TRUE(confirms);
    EXPECT_EQ(dialog.FileName, dir.filePath("pump.cfg").toStdString());
    EXPECT_FALSE(dialog.Options & ofExtensionDifferent);

    dialog.FilterIndex = 2;
    dialog.Options = 0;
    ASSERT_TRUE(
        Run(dialog, "pump.txt", [&](QFileDialog* d) { confirms = !d->testOption(QFileDialog::DontConfirmOverwrite); }));
    EXPECT_FALSE(confirms);
    EXPECT_EQ(dialog.FileName, dir.filePath("pump.txt").toStdString());
    EXPECT_TRUE(dialog.Options & ofExtensionDifferent);
}

} // namespace
