/*
 * Dispatches commands by numeric id through two handler tables per target, one for commands and
 * one for state updates. The registering methods append id ranges, OnCmdMsg searches them by way
 * of HandleOwn, and RouteCmdMsg tries several targets in turn. CCmdUI::DoUpdate takes this path up
 * to twice, first for an update handler and then merely to ask whether a command handler exists.
 */
#include "platform/afx/cmdtarget.h"

namespace afx {

void CCmdUI::DoUpdate(CCmdTarget& target, bool disableIfNoHandler)
{
    // An update handler anywhere on the route wins over a command handler found earlier on it.
    if (target.OnCmdMsg(m_nID, CCmdTarget::CN_UPDATE_COMMAND_UI, this))
        return;
    if (target.OnCmdMsg(m_nID, CCmdTarget::CN_HAS_HANDLER, nullptr))
        Enable(true);
    else if (disableIfNoHandler)
        Enable(false);
}

bool CCmdTarget::OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) { return HandleOwn(id, code, ui); }

bool CCmdTarget::HandleOwn(std::uint32_t id, int code, CCmdUI* ui)
{
    if (code == CN_UPDATE_COMMAND_UI) {
        if (!ui)
            return false;
        for (const auto& u : m_updates) {
            if (id >= u.first && id <= u.last) {
                auto handler = u.handler;
                handler(*ui);
                return true;
            }
        }
        return false;
    }
    // The earliest matching entry wins: with 10..20 registered before 15, id 15 reaches the
    // range's handler.
    for (const auto& c : m_commands) {
        if (id >= c.first && id <= c.last) {
            if (code == CN_HAS_HANDLER)
                return true;
            // A copy: the handler may delete this target, and its handler table with it.
            auto handler = c.handler;
            handler(id);
            return true;
        }
    }
    return false;
}

void CCmdTarget::OnCommand(std::uint32_t id, std::function<void()> handler)
{
    // A single id is stored as a range of one; the wrapper drops the id its callback does not
    // take.
    m_commands.push_back({id, id, [h = std::move(handler)](std::uint32_t) { h(); }});
}

void CCmdTarget::OnCommandRange(std::uint32_t first, std::uint32_t last, std::function<void(std::uint32_t)> handler)
{
    m_commands.push_back({first, last, std::move(handler)});
}

void CCmdTarget::OnUpdateCommand(std::uint32_t id, std::function<void(CCmdUI&)> handler)
{
    m_updates.push_back({id, id, std::move(handler)});
}

void CCmdTarget::OnUpdateCommandRange(std::uint32_t first, std::uint32_t last, std::function<void(CCmdUI&)> handler)
{
    m_updates.push_back({first, last, std::move(handler)});
}

bool RouteCmdMsg(std::initializer_list<CCmdTarget*> targets, std::uint32_t id, int code, CCmdUI* ui)
{
    // Once a target answers true the remaining pointers are not touched, which matters if its
    // handler deleted one of them.
    for (CCmdTarget* t : targets) {
        if (t && t->OnCmdMsg(id, code, ui))
            return true;
    }
    return false;
}

} // namespace afx
