/*
 * Answers a file request by running a Qt file dialog modally and returning the chosen path, or
 * nothing on cancel or without a QApplication. The constructor installs the object as the current
 * service and the destructor puts the previous one back, so nested instances must be destroyed in
 * reverse order.
 */
#include "platform/afxui/qtfiledialogs.h"

#include "platform/afx/modalloop.h"

#include <QApplication>
#include <QFileDialog>

namespace afx {

QtFileDialogs::QtFileDialogs() : m_previous(SetCurrent(this)) {}

QtFileDialogs::~QtFileDialogs() { SetCurrent(m_previous); }

std::optional<std::string> QtFileDialogs::Ask(const FileDialogRequest& request)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                       QString::fromStdString(request.initialFolder));
    dialog.setObjectName("fileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt separates name filters with ";;", so an empty request leaves the catch-all filter alone.
    QString filter = QString::fromStdString(request.filter);
    if (!filter.isEmpty())
        filter += ";;";
    dialog.setNameFilter(filter + "All Files (*)");
    // One leading dot is dropped: ".txt" and "txt" give the same suffix.
    if (!request.defaultExt.empty())
        dialog.setDefaultSuffix(
            QString::fromStdString(request.defaultExt).remove(0, request.defaultExt[0] == '.' ? 1 : 0));
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
    // Declared before exec so that the scope spans the whole nested loop and ends on either
    // return.
    ModalLoopScope modal;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace afx
