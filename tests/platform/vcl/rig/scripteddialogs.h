#pragma once

// A scripted dialog service for tests: every box is logged (kind, text, buttons) and answered
// from a queue; a box with no answer queued fails the running test and answers mrNone. Before it
// answers, a box dispatches what is ready, as a real box's loop would (`during` runs first).
// Plugged in for its lifetime.

#include "platform/vcl/dialogs.h"

#include <deque>
#include <functional>
#include <vector>

namespace vcltest {

class ScriptedDialogs : public vcl::DialogService {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void Answer(int modalResult) { m_answers.push_back(modalResult); }
    int Run(const vcl::DialogRequest& request) override;

    std::vector<vcl::DialogRequest> log;
    // Runs inside each box before it answers.
    std::function<void(const vcl::DialogRequest&)> during;

private:
    vcl::DialogService* m_previous = nullptr;
    std::deque<int> m_answers;
};

} // namespace vcltest
