#pragma once

// The six execute commands of a control topic. Each parses its arguments, checks the link (all
// but "WriteProgramMemory"), starts its control request and answers the execute at once; the
// control's reply is published in its result item. Errors raised by the start are reported
// modally with Retry; the box's nested loop may delete the topic, after which nothing here is
// touched. A refused or unanswered command refuses the requests waiting on its result item.
// The control, the program memory and the message box are not owned. User-interface thread only.

#include "server/dde/ddecommandparser.h"
#include "server/dde/ddecontrolitemsupport.h"
#include "server/dde/executefunctionresultitem.h"
#include "server/link/core/callbacks.h"

#include <cstdint>
#include <string>
#include <vector>

class Connection;
class Memory;
class QBControl;

class ExecuteFunction : public afx::CObject {
public:
    ExecuteFunction(std::string command, CServerMsgBox* box);

    // 1 when the control request was started, 0 when the execute is refused.
    int Execute(DdeCommandParser& args);
    void OnDone(std::uint32_t status, std::uint8_t result);

    const std::string& GetCommand() const { return m_command; }
    ExecuteFunctionResultItem& GetResultItem() { return m_item; }

protected:
    // False (refused) when the arguments are malformed; the priority flag goes to m_priority.
    virtual bool ParseArguments(DdeCommandParser& args);
    virtual Connection* GetConnection() const = 0;
    virtual bool NeedsLink() const { return true; }
    // False when the request cannot be started now (refused silently).
    virtual bool CanStart() const { return true; }
    // May throw NetException.
    virtual void Start() = 0;
    // A start error refused without a box.
    virtual bool IsSilent(const NetException&) const { return false; }
    // The command ended without starting its request.
    virtual void OnNotStarted() {}
    virtual void OnReply(std::uint32_t) {}
    // Box 37099 naming the command.
    void ShowWrongParameter();

    std::string m_command;
    CServerMsgBox* m_box;
    bool m_priority = false;
    ExecuteFunctionResultItem m_item;
    FunctionReturn<ExecuteFunction> m_done{this, &ExecuteFunction::OnDone};
    DdeLifeToken m_token;
};

class ControlFunction : public ExecuteFunction {
public:
    ControlFunction(std::string command, CServerMsgBox* box, QBControl* control)
        : ExecuteFunction(std::move(command), box), m_control(control)
    {
    }

protected:
    Connection* GetConnection() const override;
    QBControl* m_control;
};

class ResetFunction : public ControlFunction {
public:
    ResetFunction(CServerMsgBox* box, QBControl* control) : ControlFunction("Reset", box, control) {}

protected:
    void Start() override;
    bool IsSilent(const NetException& e) const override;
};

class ShutdownFunction : public ControlFunction {
public:
    ShutdownFunction(CServerMsgBox* box, QBControl* control) : ControlFunction("Shutdown", box, control) {}

protected:
    void Start() override;
};

// Runs with 2000 ms and 255 retries; the connection's own values come back when the action ends.
class SaveValuesFunction : public ControlFunction {
public:
    static constexpr std::uint32_t kTimeOut = 2000;
    static constexpr std::uint8_t kRetries = 255;

    SaveValuesFunction(CServerMsgBox* box, QBControl* control) : ControlFunction("SaveValues", box, control) {}

protected:
    void Start() override;
    void OnNotStarted() override;
    void OnReply(std::uint32_t status) override;

private:
    void Restore();

    bool m_saved = false;
    std::uint32_t m_savedTimeOut = 0;
    std::uint8_t m_savedRetries = 0;
};

class BeginProgrammingFunction : public ControlFunction {
public:
    BeginProgrammingFunction(CServerMsgBox* box, QBControl* control)
        : ControlFunction("BeginProgrammingMode", box, control)
    {
    }

protected:
    bool ParseArguments(DdeCommandParser& args) override;
    void Start() override;

private:
    std::uint32_t m_start = 0;
    std::uint32_t m_end = 0;
};

class EndProgrammingFunction : public ControlFunction {
public:
    EndProgrammingFunction(CServerMsgBox* box, QBControl* control) : ControlFunction("EndProgrammingMode", box, control)
    {
    }

protected:
    void Start() override;
};

// No link test; one block in one request; refused while the memory's previous write is out.
class WriteProgramMemory : public ExecuteFunction {
public:
    WriteProgramMemory(CServerMsgBox* box, Memory* memory)
        : ExecuteFunction("WriteProgramMemory", box), m_memory(memory)
    {
    }

protected:
    bool ParseArguments(DdeCommandParser& args) override;
    Connection* GetConnection() const override;
    bool NeedsLink() const override { return false; }
    bool CanStart() const override;
    void Start() override;

private:
    Memory* m_memory;
    std::uint32_t m_address = 0;
    std::vector<std::uint8_t> m_bytes;
};
