/*
 * Holds one process-wide pointer to the installed dialog service and falls back to a built-in
 * service that answers every request as cancelled, so Current has an object to return before
 * anything is plugged in.
 */
#include "client/app/core/filedialog.h"

namespace client {

namespace {

class HeadlessFileDialogs final : public TFileDialogService {
public:
    std::optional<std::string> Execute(const TFileDialogRequest&) override { return std::nullopt; }
};

HeadlessFileDialogs g_headless;
TFileDialogService* g_current = nullptr;

} // namespace

TFileDialogService& TFileDialogService::Current()
{
    return g_current ? *g_current : static_cast<TFileDialogService&>(g_headless);
}

TFileDialogService* TFileDialogService::SetCurrent(TFileDialogService* service)
{
    TFileDialogService* previous = g_current;
    g_current = service;
    return previous;
}

} // namespace client
