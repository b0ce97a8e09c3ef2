/*
 * Opens the help file in the desktop's viewer and derives its path from the program's path.
 */
#include "client/app/windows/helpservice.h"

#include <QDesktopServices>
#include <QUrl>

#include <filesystem>

namespace client {

bool TDesktopHelpService::ShowTopic(const std::string& file, const std::string&)
{
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as missing and does not throw.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file)));
}

std::string HelpFileFor(const std::string& programPath)
{
    std::filesystem::path path(programPath);
    path.replace_extension(".chm");
    return path.string();
}

} // namespace client
