#pragma once

// The server's application object with its user settings in a test's own folder, so the document
// tests never read or write the real settings. The caller owns the object and ends it with
// EndScratchApp, which also lets go of the folder. One thread.

#include "platform/afx/winapp.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace scratchapp {

inline std::unique_ptr<afx::CWinApp> StartScratchApp(const std::string& folder)
{
    ::setenv("QB_REGISTRY_USER", (folder + "/user.reg").c_str(), 1);
    auto app = std::make_unique<afx::CWinApp>("Quorbus Server");
    app->SetRegistryKey("Brenmar");
    return app;
}

inline void EndScratchApp(std::unique_ptr<afx::CWinApp>& app)
{
    app.reset();
    ::unsetenv("QB_REGISTRY_USER");
}

} // namespace scratchapp
