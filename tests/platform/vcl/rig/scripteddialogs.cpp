/*
 * Becomes the current dialog service when built and puts the earlier one back when destroyed, so
 * nested instances must end in reverse order.
 */
#include "tests/platform/vcl/rig/scripteddialogs.h"

#include "platform/vcl/application.h"

#include <gtest/gtest.h>

namespace vcltest {

ScriptedDialogs::ScriptedDialogs() : m_previous(vcl::DialogService::SetCurrent(this)) {}

ScriptedDialogs::~ScriptedDialogs()
{
    vcl::DialogService::SetCurrent(m_previous);
    EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " scripted answers were not used";
}

int ScriptedDialogs::Run(const vcl::DialogRequest& request)
{
    log.push_back(request);
    if (during) {
        during(request);
    }
    // Dispatching comes before the answer is taken, so a box opened from a message here uses the
    // front answer first.
    vcl::Application().ProcessMessages();
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected box: " << request.text;
        return vcl::mrNone;
    }
    int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace vcltest
