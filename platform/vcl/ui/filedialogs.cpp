#include "platform/vcl/ui/filedialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <sstream>
#include <vector>

namespace vcl {

namespace {

std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

class QtFileDialogs final : public FileDialogService {
public:
    bool Run(FileDialogRequest& request) override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString::fromStdString(request.title),
                                                       QString::fromStdString(request.initialDir));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(request.save || !request.fileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!request.overwritePrompt)
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
        const QStringList filters = QString::fromStdString(QtFilterOf(request.filter)).split(";;", Qt::SkipEmptyParts);
        if (!filters.isEmpty()) {
            dialog->setNameFilters(filters);
            const int index = request.filterIndex - 1;
            if (index >= 0 && index < filters.size())
                dialog->selectNameFilter(filters[index]);
        }
        if (!request.defaultExt.empty())
            dialog->setDefaultSuffix(QString::fromStdString(request.defaultExt));
        if (!request.fileName.empty())
            dialog->selectFile(QString::fromStdString(request.fileName));
        const bool ok = dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty();
        if (ok)
            request.fileName = dialog->selectedFiles().front().toStdString();
        delete dialog.data();
        return ok;
    }
};

QtFileDialogs g_qt;
FileDialogService* g_current = nullptr;

} // namespace

FileDialogService& FileDialogService::Current() { return g_current ? *g_current : g_qt; }

FileDialogService* FileDialogService::SetCurrent(FileDialogService* service)
{
    FileDialogService* previous = g_current;
    g_current = service;
    return previous;
}

std::string QtFilterOf(const std::string& filter)
{
    const std::vector<std::string> parts = Split(filter, '|');
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        if (!out.empty())
            out += ";;";
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

bool TOpenDialog::Execute()
{
    FileDialogRequest request;
    request.save = IsSave();
    request.title = Title;
    request.filter = Filter;
    request.filterIndex = FilterIndex;
    request.defaultExt = DefaultExt;
    request.initialDir = InitialDir;
    request.fileName = FileName;
    request.overwritePrompt = OverwritePrompt;
    request.fileMustExist = FileMustExist;
    if (!FileDialogService::Current().Run(request))
        return false;
    FileName = request.fileName;
    return true;
}

} // namespace vcl
