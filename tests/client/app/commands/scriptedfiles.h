#pragma once

// A file dialog service for the command tests that keeps every request and answers each with one
// name (empty: the user cancels). Plugged in for its lifetime; one thread.

#include "platform/vcl/dialogs.h"

#include <string>
#include <vector>

namespace commandtest {

class ScriptedFiles : public vcl::FileDialogService {
public:
    ScriptedFiles() : m_previous(vcl::FileDialogService::SetCurrent(this)) {}
    ~ScriptedFiles() override { vcl::FileDialogService::SetCurrent(m_previous); }
    bool Run(vcl::FileDialogRequest& request) override
    {
        requests.push_back(request);
        if (answer.empty())
            return false;
        request.fileName = answer;
        return true;
    }
    std::vector<vcl::FileDialogRequest> requests;
    std::string answer;

private:
    vcl::FileDialogService* m_previous;
};

} // namespace commandtest
