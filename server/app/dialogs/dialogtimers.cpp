/*
 * Maps the dialog's timer ids to the handles of timers that belong to no window, and forwards each
 * tick under the dialog's own id.
 */
#include "server/app/dialogs/dialogtimers.h"

#include "platform/win/message.h"

CDialogTimers::CDialogTimers(std::function<void(unsigned)> onTimer) : m_onTimer(std::move(onTimer)) {}

CDialogTimers::~CDialogTimers()
{
    *m_alive = false;
    for (const auto& [id, handle] : m_timers)
        win::KillTimer(0, handle);
}

bool CDialogTimers::Set(unsigned id, unsigned elapseMs)
{
    // A restart would otherwise overwrite the old handle while its timer still ran.
    Kill(id);
    std::weak_ptr<bool> alive = m_alive;
    const win::UINT_PTR handle = win::SetTimer(0, 0, elapseMs,
                                               [this, id, alive](win::HWND, win::UINT, win::UINT_PTR, win::DWORD) {
                                                   auto guard = alive.lock();
                                                   // The flag is tested before the object is touched,
                                                   // as it may be gone; the lookup then drops a tick of
                                                   // a timer killed meanwhile.
                                                   if (guard && *guard && m_timers.count(id))
                                                       m_onTimer(id);
                                               });
    if (handle == 0)
        return false;
    m_timers[id] = handle;
    return true;
}

void CDialogTimers::Kill(unsigned id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    win::KillTimer(0, it->second);
    m_timers.erase(it);
}
