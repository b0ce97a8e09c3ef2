#pragma once

// Commands and their enabling. A target keeps handlers by command id (single ids or ranges) and
// answers OnCmdMsg; derived targets pass what they do not handle on (a view to its document, a
// document to its template, frames to their active view, themselves and the application).
// User-interface thread only. A command handler may delete its target: nothing of the target is
// touched after a handler returns.

#include "platform/afx/object.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace afx {

class CCmdTarget;

// What an update handler sets for one menu item, tool bar button or pane; the user interface
// applies it.
class CCmdUI {
public:
    explicit CCmdUI(std::uint32_t id) : m_nID(id) {}
    virtual ~CCmdUI() = default;

    virtual void Enable(bool on = true)
    {
        m_enabled = on;
        m_enableSet = true;
    }
    virtual void SetCheck(int check = 1) { m_check = check; }
    virtual void SetText(const std::string& text)
    {
        m_text = text;
        m_textSet = true;
    }

    // Asks target (and its routing) for this id's state: its update handler; else enabled when a
    // command handler exists; else disabled when disableIfNoHandler.
    void DoUpdate(CCmdTarget& target, bool disableIfNoHandler = true);

    std::uint32_t m_nID;
    bool m_enabled = true;
    bool m_enableSet = false;
    int m_check = 0;
    std::string m_text;
    bool m_textSet = false;
};

class CCmdTarget : public CObject {
public:
    enum Code { CN_COMMAND = 0, CN_UPDATE_COMMAND_UI = 1, CN_HAS_HANDLER = 2 };

    CCmdTarget() = default;
    ~CCmdTarget() override = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // True when the id was handled (CN_COMMAND), updated (CN_UPDATE_COMMAND_UI, ui given) or has a
    // command handler (CN_HAS_HANDLER) here or further along the routing.
    virtual bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui);

    // Runs the command through the routing; false when nobody handles it.
    bool ExecuteCommand(std::uint32_t id) { return OnCmdMsg(id, CN_COMMAND, nullptr); }

protected:
    void OnCommand(std::uint32_t id, std::function<void()> handler);
    void OnCommandRange(std::uint32_t first, std::uint32_t last, std::function<void(std::uint32_t)> handler);
    void OnUpdateCommand(std::uint32_t id, std::function<void(CCmdUI&)> handler);
    void OnUpdateCommandRange(std::uint32_t first, std::uint32_t last, std::function<void(CCmdUI&)> handler);

    // This target's own handlers only.
    bool HandleOwn(std::uint32_t id, int code, CCmdUI* ui);

private:
    struct Command {
        std::uint32_t first, last;
        std::function<void(std::uint32_t)> handler;
    };
    struct Update {
        std::uint32_t first, last;
        std::function<void(CCmdUI&)> handler;
    };
    std::vector<Command> m_commands;
    std::vector<Update> m_updates;
};

// The frame's routing: the active view (and through it its document and template), the frame
// itself, then the application. Null targets are skipped.
bool RouteCmdMsg(std::initializer_list<CCmdTarget*> targets, std::uint32_t id, int code, CCmdUI* ui);

} // namespace afx
