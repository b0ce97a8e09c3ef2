/*
 * Runs the execute commands through one shared sequence: Execute clears the old result, lets the
 * subclass parse and check, then calls its Start. The reply comes back through m_done to OnDone,
 * which lets the subclass clean up before the result item is filled or its waiting requests are
 * refused. Subclasses keep their parsed arguments in members, so Start can run again on Retry. The
 * save command also changes the connection's timing for the length of its action and puts it back
 * afterwards.
 */
#include "server/dde/executefunctions.h"

#include "platform/afx/exception.h"
#include "platform/afx/msgboxstyle.h"
#include "server/link/net/connection.h"
#include "server/model/control/memory.h"
#include "server/model/control/qbcontrol.h"

namespace {

constexpr std::uint32_t kWrongParameter = 37099;    // "Wrong Command Parameter."
constexpr std::uint32_t kDdeCommandCaption = 36984; // "Error in DDE command"

} // namespace

ExecuteFunction::ExecuteFunction(std::string command, CServerMsgBox* box)
    : m_command(command), m_box(box), m_item(std::move(command))
{
}

bool ExecuteFunction::ParseArguments(DdeCommandParser& args)
{
    // Starting from 0 means no priority when the parser leaves the value alone; any other number,
    // such as 5, sets the flag.
    std::int32_t priority = 0;
    args.ParseIntArg(priority, false);
    m_priority = priority != 0;
    return true;
}

void ExecuteFunction::ShowWrongParameter()
{
    m_box->ShowModeless(kWrongParameter, m_command, kDdeCommandCaption, MB_ICONSTOP, 0);
}

int ExecuteFunction::Execute(DdeCommandParser& args)
{
    // Cleared before the checks, so even a refused command drops the previous result, and a later
    // request waits instead of reading a stale byte.
    m_item.ClearResult();
    m_priority = false;
    // The order counts: arguments are parsed first, so a malformed command is reported even when
    // the link is down, and CanStart is asked last.
    if (!ParseArguments(args) || (NeedsLink() && !IsConnected(GetConnection())) || !CanStart()) {
        m_item.RefuseRequests();
        return 0;
    }
    for (;;) {
        try {
            Start();
            return 1;
        } catch (const NetException& e) {
            if (!IsSilent(e)) {
                bool gone = false;
                if (ReportAndAskRetry(*m_box, e, m_token, gone)) {
                    // Retry goes straight back to Start with the arguments already parsed; the
                    // checks above are not repeated.
                    continue;
                }
                if (gone) {
                    return 0; // the topic went while the box was up
                }
            }
            OnNotStarted();
            m_item.RefuseRequests();
            return 0;
        }
    }
}

void ExecuteFunction::OnDone(std::uint32_t status, std::uint8_t result)
{
    // Called for every status, before the result is published, so a subclass can undo its
    // temporary settings after a failure too.
    OnReply(status);
    if (status == ReturnStatus::Replied) {
        m_item.SetResult(result);
    } else {
        m_item.RefuseRequests(); // no result is coming for them
    }
}

Connection* ControlFunction::GetConnection() const { return m_control->GetConnection(); }

void ResetFunction::Start() { m_control->RequestReset(&m_done, m_priority); }

// A reset turned down because requests are pending is refused without a box.
bool ResetFunction::IsSilent(const NetException& e) const { return e.GetMessageId() == QBControl::kRequestsPending; }

void ShutdownFunction::Start() { m_control->GetShutdown().Execute(GetConnection(), &m_done, m_priority); }

void SaveValuesFunction::Start()
{
    Connection* connection = GetConnection();
    // The connection's own values are saved once. On a Retry, or a second command during a running
    // one, the connection already carries 2000 ms and 255 retries; saving those would lose the
    // originals.
    if (!m_saved) {
        m_savedTimeOut = connection->GetTimeOut();
        m_savedRetries = connection->GetRetries();
        m_saved = true;
    }
    connection->SetTimeOut(kTimeOut);
    connection->SetRetries(kRetries);
    m_control->GetSaveValues().Execute(connection, &m_done, m_priority);
}

void SaveValuesFunction::Restore()
{
    if (m_saved) {
        GetConnection()->SetTimeOut(m_savedTimeOut);
        GetConnection()->SetRetries(m_savedRetries);
        m_saved = false;
    }
}

void SaveValuesFunction::OnNotStarted()
{
    // While an earlier save is still running, the failed start of another must leave the long
    // time-out in place; the earlier one's reply restores it through OnReply.
    if (!m_control->GetSaveValues().IsBusy()) {
        Restore();
    }
}

void SaveValuesFunction::OnReply(std::uint32_t) { Restore(); }

bool BeginProgrammingFunction::ParseArguments(DdeCommandParser& args)
{
    try {
        QBAddress start;
        QBAddress end;
        args.ParseAddressArg(start, true);
        args.ParseAddressArg(end, true);
        m_start = start.m_value;
        m_end = end.m_value;
    } catch (const afx::CUserException&) {
        ShowWrongParameter();
        return false;
    }
    // The base continues with the same parser, so the priority is read after both addresses.
    return ExecuteFunction::ParseArguments(args);
}

void BeginProgrammingFunction::Start() { m_control->RequestBeginProgrammingMode(m_start, m_end, &m_done, m_priority); }

void EndProgrammingFunction::Start() { m_control->RequestEndProgrammingMode(&m_done, m_priority); }

bool WriteProgramMemory::ParseArguments(DdeCommandParser& args)
{
    m_bytes.clear();
    try {
        QBAddress address;
        args.ParseAddressArg(address, true);
        args.ParseByteListArg(m_bytes, true);
        m_address = address.m_value;
    } catch (const afx::CUserException&) {
        ShowWrongParameter();
        return false;
    }
    return ExecuteFunction::ParseArguments(args);
}

Connection* WriteProgramMemory::GetConnection() const { return m_memory->GetConnection(); }

bool WriteProgramMemory::CanStart() const
{
    return !m_memory->IsBusy(); // a second write would be answered "not done" and lost
}

void WriteProgramMemory::Start() { m_memory->Write(m_address, m_bytes, &m_done, m_priority); }
