/*
 * Passes the command to the current application; 1 means accepted, 0 refused or no application.
 */
#include "server/app/shellopentopic.h"

#include "platform/afx/winapp.h"

#include <string>

int ShellOpenTopic::Execute(std::string_view command)
{
    afx::CWinApp* app = afx::CWinApp::Current();
    return app && app->OnDDECommand(std::string(command)) ? 1 : 0;
}
