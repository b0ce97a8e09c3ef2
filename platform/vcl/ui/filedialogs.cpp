/*
 * Answers file dialog requests with a QFileDialog that runs its own loop. The service makes itself
 * the current one at construction and puts the previous one back at destruction, so nested
 * services must end in reverse order. Run turns the request into dialog settings and writes the
 * chosen name back only after an accepted choice.
 */
#include "platform/vcl/ui/filedialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace vcl {

namespace {

// The nearest existing folder of a path (the working folder when none exists).
QString ExistingFolder(const std::string& path)
{
    QString folder = QString::fromStdString(ResolveFolder(path.empty() ? "." : path));
    // Climbs one parent at a time: for /a/b/c with only /a present it ends at /a. A parent equal
    // to its child means the top was reached, which keeps the loop finite.
    while (!QFileInfo(folder).isDir()) {
        QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return QDir::currentPath();
        folder = parent;
    }
    return folder;
}

std::string BareExt(const std::string& ext) { return !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext; }

} // namespace

QtFileDialogService::QtFileDialogService() : m_previous(FileDialogService::SetCurrent(this)) {}

QtFileDialogService::~QtFileDialogService() { FileDialogService::SetCurrent(m_previous); }

bool QtFileDialogService::Run(FileDialogRequest& request)
{
    // A QFileDialog is a widget and needs a QApplication; a core or GUI application object is not
    // enough.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // The dialog can be deleted while exec runs its loop; the QPointer then turns null, which the
    // later tests rely on.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString::fromStdString(request.title),
                                                   ExistingFolder(request.initialDir));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    const bool mustExist = !request.save && (request.options & ofFileMustExist);
    dialog->setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!(request.options & ofOverwritePrompt))
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (request.options & ofReadOnly)
        dialog->setOption(QFileDialog::ReadOnly);
    // Patterns are matched without regard to case, as the filter's users expect.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    const QStringList filters = QString::fromStdString(QtFilterOf(request.filter)).split(";;", Qt::SkipEmptyParts);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        // filterIndex counts from 1. With two filters, 2 selects filters[1], while 0 or 3 falls
        // back to filters[0].
        const int index = request.filterIndex - 1;
        dialog->selectNameFilter(filters[index >= 0 && index < filters.size() ? index : 0]);
    }
    const std::string ext = BareExt(request.defaultExt);
    if (!ext.empty())
        dialog->setDefaultSuffix(QString::fromStdString(ext));
    if (!request.fileName.empty())
        dialog->selectFile(QString::fromStdString(request.fileName));
    if (onShown) {
        auto hook = onShown;
        // The zero timer fires once exec's loop is running.
        QTimer::singleShot(0, dialog, [hook, dialog] {
            if (dialog)
                hook(dialog);
        });
    }
    const bool ok = dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty();
    if (ok) {
        request.fileName = dialog->selectedFiles().front().toStdString();
        // Case is ignored: with the default "txt", "a.TXT" leaves the flag alone and "a.dat" sets
        // it.
        const QString suffix = QFileInfo(QString::fromStdString(request.fileName)).suffix();
        if (!ext.empty() && suffix.compare(QString::fromStdString(ext), Qt::CaseInsensitive) != 0)
            request.options |= ofExtensionDifferent;
    }
    delete dialog.data();
    return ok;
}

std::string QtFilterOf(const std::string& filter)
{
    std::string out;
    for (const FileFilterEntry& entry : ParseFileFilter(filter)) {
        std::string patterns;
        for (const std::string& p : entry.patterns)
            patterns += (patterns.empty() ? "" : " ") + p;
        if (!out.empty())
            out += ";;";
        out += entry.text + " (" + patterns + ")";
    }
    return out;
}

} // namespace vcl
