/*
 * Stands in as the current file dialog service for its lifetime, then restores the earlier one.
 * Run logs the request, dispatches messages, and turns the next queued answer into a full path
 * that must pass the request's own checks.
 */
#include "tests/platform/vcl/rig/scriptedfiledialogs.h"

#include "platform/vcl/application.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vcltest {

ScriptedFileDialogs::ScriptedFileDialogs() : m_previous(vcl::FileDialogService::SetCurrent(this)) {}

ScriptedFileDialogs::~ScriptedFileDialogs()
{
    vcl::FileDialogService::SetCurrent(m_previous);
    EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " scripted file answers were not used";
}

bool ScriptedFileDialogs::Run(vcl::FileDialogRequest& request)
{
    // The log keeps a copy made before fileName is filled in, so the chosen path does not appear
    // there.
    log.push_back(request);
    if (during)
        during(request);
    vcl::Application().ProcessMessages();
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << request.title;
        return false;
    }
    std::optional<std::string> answer = m_answers.front();
    m_answers.pop_front();
    // An empty optional is a queued Cancel; it has already been taken off the queue.
    if (!answer)
        return false;
    std::string path = *answer;
    if (path.empty() || path[0] != '/')
        path = vcl::ResolveFolder(request.initialDir.empty() ? "." : request.initialDir) + "/" + path;
    // The extension goes on before the filter check, or "pump" would fail against "*.cfg".
    if (request.save)
        path = vcl::WithDefaultExt(path, request.defaultExt);
    if (!vcl::MatchesFileFilter(request.filter, request.filterIndex, path)) {
        ADD_FAILURE() << path << " is not listed by the filter " << request.filter;
        return false;
    }
    struct stat st {};
    if (!request.save && (request.options & vcl::ofFileMustExist) && ::stat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << path << " does not exist";
        return false;
    }
    request.fileName = path;
    return true;
}

} // namespace vcltest
