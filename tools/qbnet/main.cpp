// qbnet [--port N] [--baud RATE] [--timeout S] FILE: writes a point-to-point network definition
// file of the controls found on COMn, with the server's own document and file code (a developer
// tool for scripts and tests). Always offscreen and on its own: it joins no session. It reads the
// user's server settings (port list, link and error defaults) from a copy of the user's store, so
// what the server's File New writes back (defaults, recent files, the file type) changes nothing
// of the user's.

#include "platform/win/qt/messagepump.h"
#include "platform/win/registry.h"
#include "tools/qbnet/networkfilemaker.h"
#include "tools/qbnet/qbnetoptions.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A scratch copy of the user's store, removed with its folder at the end.
class ScratchUserStore {
public:
    bool Make(std::string* error)
    {
        namespace fs = std::filesystem;
        const std::string user = win::RegistryFilePath(win::HKEY_CURRENT_USER);
        std::string folder = (fs::temp_directory_path() / "qbnet.XXXXXX").string();
        if (!::mkdtemp(folder.data())) {
            *error = "cannot make a scratch folder";
            return false;
        }
        m_folder = folder;
        const std::string copy = m_folder + "/user.reg";
        std::error_code ec;
        if (fs::exists(user, ec) && !fs::copy_file(user, copy, ec)) {
            *error = "cannot read the settings in " + user;
            return false;
        }
        ::setenv("QB_REGISTRY_USER", copy.c_str(), 1);
        return true;
    }
    ~ScratchUserStore()
    {
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }

private:
    std::string m_folder;
};

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    auto options = qbnet::ParseQbnetOptions(argc, argv, &error);
    if (!options) {
        if (error.empty()) {
            std::fputs(qbnet::Usage(), stdout);
            return 0;
        }
        std::fprintf(stderr, "qbnet: %s\n%s", error.c_str(), qbnet::Usage());
        return 2;
    }
    ScratchUserStore store;
    if (!store.Make(&error)) {
        std::fprintf(stderr, "qbnet: %s\n", error.c_str());
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QB_SHOWWINDOW", "0", 1);

    QApplication qt(argc, argv);
    win::qt::MessagePump pump;
    const qbnet::NetworkFileMaker::Result result = qbnet::NetworkFileMaker().Make(*options);
    if (!result.written) {
        std::fprintf(stderr, "qbnet: %s: %s\n", options->output.c_str(), result.error.c_str());
        return 1;
    }
    for (const std::string& control : result.controls)
        std::printf("%s: %s\n", options->output.c_str(), control.c_str());
    return 0;
}
