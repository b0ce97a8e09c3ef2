/*
 * Runs one control over DDE: text requests, commands with a result, and two one-second polls.
 * Connected starts the connect poll, whose tick hands the conversation to the base device once
 * Request reads the control as online. Commands go through RunCommand, which sends an execute,
 * advises the matching ".Result" item and leaves the answer in m_result for the caller to judge.
 * Requests and commands wait on separate synchronizers, so a poll can read the status while a
 * command waits. Waits pump messages and may see the control freed, which is why m_life is checked
 * after them.
 */
#include "client/lib/baquorbuscontrol.h"

#include "client/lib/baitemrelay.h"
#include "client/lib/baquorbusitem.h"
#include "client/lib/baserver.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/sysutils.h"

#include <algorithm>

#include <cctype>

namespace client {

namespace {

void ErrorBox(const std::string& text) { vcl::MessageDlg(text, vcl::TMsgDlgType::mtError, vcl::mbOK); }

// A decimal integer, optionally signed, nothing else; false for any other text.
bool ParseResult(const std::string& text, long* value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Nine digits at most keep the value within a 32-bit long, as 999999999 is below 2147483647.
    // An empty text or a lone sign fails here too.
    if (i == text.size() || text.size() - i > 9) {
        return false;
    }
    long v = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        v = v * 10 + (text[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}

} // namespace

TBAQuorbusControl::TBAQuorbusControl(vcl::TComponent* owner)
    : TBADevice(owner), m_connectTimer(std::make_unique<vcl::TTimer>()), m_resetTimer(std::make_unique<vcl::TTimer>()),
      m_commandWaiter(std::make_unique<Synchronizer>()), m_requestWaiter(std::make_unique<Synchronizer>())
{
    m_connectTimer->SetEnabled(false);
    m_connectTimer->SetInterval(kPollMs);
    m_connectTimer->SetOnTimer(vcl::Method<void(vcl::TObject*)>(this, &TBAQuorbusControl::ConnectPollTick));
    m_resetTimer->SetEnabled(false);
    m_resetTimer->SetInterval(kPollMs);
    m_resetTimer->SetOnTimer(vcl::Method<void(vcl::TObject*)>(this, &TBAQuorbusControl::ResetPollTick));
}

TBAQuorbusControl::~TBAQuorbusControl()
{
    m_connectTimer->SetEnabled(false);
    m_resetTimer->SetEnabled(false);
    StopResultAdvise();
}

// Address 256 with the bytes 1 and 255 gives WriteProgramMemory(256;1 255) with a TAB between the
// bytes; a count of 0 leaves nothing after the semicolon.
std::string TBAQuorbusControl::WriteProgramMemoryCommand(std::uint32_t address, const std::uint8_t* bytes, int count)
{
    std::string text = "WriteProgramMemory(" + std::to_string(address) + ";";
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += '\t';
        }
        text += std::to_string(static_cast<unsigned>(bytes[i]));
    }
    return text + ")";
}

std::string TBAQuorbusControl::WriteResultText(int code)
{
    switch (code) {
    case 0: return "Successful";
    case 1: return "Invalid Adress";
    case 2: return "Program memory block not erased";
    case 3: return "Address outside of program memory block";
    case 4: return "Length beyond program memory block";
    case 5: return "Addesss not on an even boundary";
    case 6: return "Length not on an even boundary";
    case 7: return "Program lockout, shutdown controlled device";
    case 254: return "Security lockout";
    case 255: return "Unsupported function";
    default: return {};
    }
}

TBAItem* TBAQuorbusControl::CreateItem(const std::string& upperName) { return new TBAQuorbusItem(upperName); }

TBAItem* TBAQuorbusControl::AcquireItem(const std::string& name)
{
    TBAItem* item = TBADevice::AcquireItem(name);
    if (std::find(m_itemNames.begin(), m_itemNames.end(), item->Name()) == m_itemNames.end()) {
        m_itemNames.push_back(item->Name());
    }
    return item;
}

void TBAQuorbusControl::RebindItems()
{
    if (!m_conv) {
        return;
    }
    // Works on a copy, since Bind may run handlers that acquire items and so change m_itemNames.
    // Names whose item no longer exists drop out of the list.
    std::vector<std::string> names = m_itemNames;
    m_itemNames.clear();
    for (const std::string& name : names) {
        if (TBAItem* item = FindItem(name)) {
            m_itemNames.push_back(name);
            item->Bind(m_conv);
        }
    }
}

void TBAQuorbusControl::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    bool serverGone = operation == vcl::opRemove && component != nullptr && component == Server();
    TBADevice::Notification(component, operation);
    if (operation == vcl::opRemove && (component == m_conv || serverGone)) {
        m_conv = nullptr;
        // No acknowledgement can come from a freed conversation, so the queue is emptied, the key
        // is forgotten without StopAdvise, and a waiting command ends at once instead of running
        // into its time-out.
        m_executes.clear();
        m_resultKey = -1;
        EndCommandWait(cpNoAnswer);
    }
}

void TBAQuorbusControl::Connected(TBADdeClientConv* conv)
{
    if (!conv) {
        return;
    }
    if (conv != m_conv) {
        m_executes.clear(); // another conversation: the old one's executes never come back here
        m_conv = conv;
        FreeNotification(conv);
    }
    // Restarts the full count even for the conversation already held, as after a reset; binding
    // waits for the first tick that reads online.
    m_connectCountdown = kConnectTries;
    m_connectTimer->SetEnabled(true);
}

void TBAQuorbusControl::ConnectPollTick(vcl::TObject*)
{
    // Off during the tick, because IsOnline pumps messages and a second tick would otherwise run
    // inside the first.
    m_connectTimer->SetEnabled(false);
    // Counts offline ticks as well as failed ones, but is tested only after a failure. From 20,
    // twenty failing ticks bring it to 0 and still retry; the twenty-first makes it -1, shows the
    // box and stops the poll.
    --m_connectCountdown;
    std::weak_ptr<int> alive = m_life;
    try {
        if (!IsOnline()) {
            m_connectTimer->SetEnabled(true); // offline: polled for as long as it says so
            return;
        }
        if (m_conv) {
            // A command waiting on the waiter keeps it; only an unused one is renewed.
            if (m_phase != cpWaiting) {
                m_commandWaiter = std::make_unique<Synchronizer>();
            }
            m_state = csActive;
        }
        TBADevice::Connected(m_conv);
    } catch (const std::exception&) {
        if (alive.expired()) {
            return;
        }
        if (m_connectCountdown < 0) {
            ErrorBox("Control is not responding to request of connection");
        } else {
            m_connectTimer->SetEnabled(true);
        }
    }
}

void TBAQuorbusControl::OnRequestReply(const char* text, EDdeError* error)
{
    if (error) {
        m_replyFailed = true;
        m_replyError = error->Message();
    } else {
        m_reply = text ? text : "";
    }
    m_requestWaiter->Complete();
}

std::string TBAQuorbusControl::Request(const std::string& item)
{
    const std::string failed = "Request of " + item + " failed.";
    try {
        m_requestWaiter->BeginTransaction();
    } catch (const std::exception&) {
        throw vcl::Exception(failed); // another read waits on it: left to that one
    }
    // Reset only once this call holds the transaction, so a refused second read cannot wipe the
    // reply of the first.
    m_replyFailed = false;
    m_replyError.clear();
    m_reply.clear();
    std::weak_ptr<int> alive = m_life;
    try {
        if (!m_conv) {
            throw vcl::Exception(failed);
        }
        TBAReplyRelay* relay = TBAReplyRelay::Make(m_conv, TDdeReplyEvent(this, &TBAQuorbusControl::OnRequestReply),
                                                   m_life);
        try {
            m_conv->Request(item, relay->Event());
        } catch (...) {
            delete relay;
            throw;
        }
        m_requestWaiter->WaitForCompletion();
    } catch (const std::exception&) {
        if (alive.expired()) {
            throw vcl::EAbort();
        }
        // Returns the waiter to idle after a time-out or a failed send, so the next Request can
        // begin.
        m_requestWaiter->Complete();
        throw vcl::Exception(failed);
    }
    if (alive.expired()) {
        throw vcl::EAbort(); // freed by what ran during the wait
    }
    if (m_replyFailed) {
        // Raised outside the try block so that the refusal keeps its own type; IsOnline tells it
        // from a time-out by that.
        throw EDdeError(m_replyError);
    }
    return m_reply;
}

bool TBAQuorbusControl::IsIOLocked() { return Request("Run Mode") == "1"; }

bool TBAQuorbusControl::IsOnline()
{
    try {
        return Request("Control Status") == "1";
    } catch (const EDdeError&) {
        return false;
    } catch (const vcl::EAbort&) {
        // Passed on unchanged: the control is gone, and the general handler below would turn this
        // into an ordinary failure.
        throw;
    } catch (const std::exception&) {
        throw vcl::Exception("Request of control status failed.");
    }
}

void TBAQuorbusControl::EndCommandWait(TCommandPhase phase)
{
    // The first ending wins; a later refusal, result or lost conversation finds another phase and
    // changes nothing.
    if (m_phase != cpWaiting) {
        return;
    }
    m_phase = phase;
    m_commandWaiter->Complete();
}

void TBAQuorbusControl::StopResultAdvise()
{
    std::int32_t key = m_resultKey;
    m_resultKey = -1;
    if (key != -1 && m_conv) {
        try {
            m_conv->StopAdvise(key);
        } catch (const std::exception&) {
            // the loop is gone with its conversation either way
        }
    }
}

void TBAQuorbusControl::OnExecuteDone(const char*, EDdeError* error)
{
    if (m_executes.empty()) {
        return;
    }
    // Acknowledgements are matched to commands by order. If command 1 timed out and command 2 is
    // waiting, the queue is {1, 2}; a late refusal takes 1 off, which differs from m_commandSerial
    // 2, and command 2 keeps waiting. An acknowledgement without an error ends nothing, as the
    // result item does that.
    std::uint64_t serial = m_executes.front();
    m_executes.pop_front();
    if (error && serial == m_commandSerial) {
        EndCommandWait(cpNoAnswer); // refused: its result never comes
    }
}

void TBAQuorbusControl::OnResultData(const char* text, EDdeError* error)
{
    if (m_phase != cpWaiting) {
        return;
    }
    if (error) {
        m_resultKey = -1; // the library dropped the loop
        EndCommandWait(cpNoAnswer);
        return;
    }
    if (!text || !*text) {
        return; // cleared by the execute; the result follows
    }
    m_result = text;
    StopResultAdvise();
    EndCommandWait(cpAnswered);
}

// Sends the text, advises the word plus ".Result", and waits until OnResultData, OnExecuteDone, a
// lost conversation or the time-out settles m_phase. For WriteProgramMemory(256;1) the word is
// WriteProgramMemory, without arguments, so the item is WriteProgramMemory.Result. Callers must
// read m_result before starting another command, which clears it.
bool TBAQuorbusControl::RunCommand(const std::string& text, const std::string& word, const std::string& notResponding)
{
    try {
        m_commandWaiter->BeginTransaction();
    } catch (const std::exception&) {
        // Another command waits for its result: that wait is left alone.
        ErrorBox(notResponding);
        return false;
    }
    std::weak_ptr<int> alive = m_life;
    std::uint64_t serial = ++m_commandSerial;
    m_phase = cpWaiting;
    m_result.clear();
    // Stays usable below while m_phase is cpWaiting, because Notification ends that phase when the
    // conversation is freed.
    TBADdeClientConv* conv = m_conv;
    if (!conv) {
        EndCommandWait(cpNoAnswer);
    } else {
        // Queued before the send, so an acknowledgement that comes inside Execute finds its entry.
        m_executes.push_back(serial);
        try {
            TBAReplyRelay* relay = TBAReplyRelay::Make(conv, TDdeReplyEvent(this, &TBAQuorbusControl::OnExecuteDone),
                                                       m_life);
            try {
                conv->Execute(text, relay->Event());
            } catch (...) {
                delete relay;
                throw;
            }
        } catch (const std::exception&) {
            // Taken back only if it is still the newest entry; Notification may have emptied the
            // queue meanwhile.
            if (!m_executes.empty() && m_executes.back() == serial) {
                m_executes.pop_back();
            }
            EndCommandWait(cpNoAnswer);
        }
        if (alive.expired()) {
            throw vcl::EAbort(); // a lost-connection handler ended everything
        }
    }
    if (m_phase == cpWaiting) {
        try {
            std::int32_t key = conv->StartAdvise(word + ".Result",
                                                 TDdeReplyEvent(this, &TBAQuorbusControl::OnResultData));
            if (m_phase == cpWaiting) {
                m_resultKey = key;
            }
        } catch (const std::exception&) {
            EndCommandWait(cpNoAnswer);
        }
        if (alive.expired()) {
            throw vcl::EAbort();
        }
    }
    if (m_phase == cpWaiting) {
        try {
            m_commandWaiter->WaitForCompletion();
        } catch (const std::exception&) {
            if (alive.expired()) {
                throw vcl::EAbort();
            }
            EndCommandWait(cpNoAnswer); // time-out
        }
        if (alive.expired()) {
            throw vcl::EAbort(); // freed by what ran during the wait
        }
    }
    StopResultAdvise();
    TCommandPhase phase = m_phase;
    // Phase and waiter are both idle before the box opens, so a command started while it is shown
    // is not refused and a late result is ignored.
    m_phase = cpIdle;
    if (!m_commandWaiter->IsIdle()) {
        m_commandWaiter->Complete();
    }
    if (phase != cpAnswered) {
        ErrorBox(notResponding);
        if (alive.expired()) {
            throw vcl::EAbort();
        }
        return false;
    }
    return true;
}

namespace {

// Text that is not a number becomes -1, which every caller here treats as a failure.
long ResultCode(const std::string& result)
{
    long code = -1;
    return ParseResult(result, &code) ? code : -1;
}

} // namespace

void TBAQuorbusControl::CallResetDone(TResetOutcome outcome)
{
    // Taken out before the call, so the handler runs once and may start another ResetAndNotify or
    // free the control; no member is touched afterwards.
    TResetDoneEvent callback = m_onResetDone;
    m_onResetDone = {};
    callback(this, outcome);
}

void TBAQuorbusControl::ResetEnded(TResetOutcome outcome, bool rebind)
{
    if (rebind) {
        try {
            RebindItems();
        } catch (const std::exception&) {
            // an item the server refuses shows through the DDE error handler
        }
    }
    CallResetDone(outcome);
}

void TBAQuorbusControl::Reset()
{
    bool answered = false;
    std::weak_ptr<int> alive = m_life;
    try {
        UnadviseAll();
        vcl::Sleep(kResetSettleMs);
        SetStatusText("Resetting control ...");
        answered = RunCommand("Reset", "Reset", "Error occured during reset. Server is not responding.");
    } catch (...) {
        // The items lost their loops in UnadviseAll, so they are bound again and reset-done is
        // told before the exception goes on.
        if (!alive.expired()) {
            ResetEnded(TResetOutcome::Refused, true);
        }
        throw;
    }
    long code = answered ? ResultCode(m_result) : -1;
    if (!answered || code != 0) {
        // The handler may free the control, so the lines after this use locals only. No answer
        // ends in EAbort, as RunCommand has already shown its box; an answer other than 0 raises a
        // text.
        ResetEnded(TResetOutcome::Refused, true);
        if (!answered) {
            throw vcl::EAbort();
        }
        throw vcl::Exception(code == 1 ? "Error resetting control:  The control is not in configure mode"
                                       : "TBAQuorbusControl.Reset: Reset Failed");
    }
    m_state = csResetting;
    // With 120 polls one second apart the control gets at least two minutes to come back; tick 121
    // finds 0 and gives up.
    m_resetCountdown = kResetPolls;
    m_resetTimer->SetEnabled(true);
}

void TBAQuorbusControl::ResetAndNotify(const TResetDoneEvent& callback)
{
    // Stored first, because Reset can call it before returning.
    m_onResetDone = callback;
    Reset();
}

void TBAQuorbusControl::ResetPollTick(vcl::TObject*)
{
    m_resetTimer->SetEnabled(false);
    if (m_resetCountdown > 0) {
        --m_resetCountdown;
        bool online = false;
        std::weak_ptr<int> alive = m_life;
        try {
            // Only a failed read ends the reset here; a refused one reads as offline and is polled
            // again.
            online = IsOnline();
        } catch (const std::exception&) {
            if (!alive.expired()) {
                ResetEnded(TResetOutcome::NotBack, true);
            }
            return;
        }
        if (!online) {
            m_resetTimer->SetEnabled(true);
            return;
        }
        Connected(m_conv); // the connect poll binds the items again
        SetStatusText("Active.");
        m_state = csActive;
        // Told before the items are bound, since the connect poll first ticks a second later.
        CallResetDone(TResetOutcome::Reset);
        return;
    }
    // Every poll read offline; the items are not bound again on this path.
    CallResetDone(TResetOutcome::NotBack);
}

void TBAQuorbusControl::Shutdown()
{
    SetStatusText("Shutting down control ...");
    if (!RunCommand("Shutdown", "Shutdown",
                    "Error occured while attempting to enter configure mode. Server is not responding.")) {
        throw vcl::EAbort();
    }
    if (ResultCode(m_result) != 0) {
        throw vcl::Exception("TBAQuorbusControl.Shutdown: Shutdown Failed");
    }
    SetStatusText("Control is in configure mode.");
}

void TBAQuorbusControl::SaveValues()
{
    SetStatusText("Saving values in control ...");
    if (!RunCommand("SaveValues", "SaveValues", "Error occured during SaveValues. Server is not responding.")) {
        throw vcl::EAbort();
    }
    switch (ResultCode(m_result)) {
    case 0: break;
    case 1: throw vcl::Exception("TBAQuorbusControl.SaveValues: Memory Error");
    case 255: throw vcl::Exception("TBAQuorbusControl.SaveValues: Unsupported Function");
    default: throw vcl::Exception("TBAQuorbusControl.SaveValues: SaveValues Failed");
    }
    SetStatusText("Active.");
}

void TBAQuorbusControl::BeginProgrammingMode(std::uint32_t startAddress, std::uint32_t endAddress)
{
    // Set before the command, so State() already reads csProgramming while it waits. Addresses 0
    // and 1023 give the text BeginProgrammingMode(0;1023).
    m_state = csProgramming;
    std::string text = "BeginProgrammingMode(" + std::to_string(startAddress) + ";" + std::to_string(endAddress) + ")";
    if (!RunCommand(text, "BeginProgrammingMode",
                    "Error occured during BeginProgrammingMode. Server is not responding.")) {
        throw vcl::EAbort();
    }
    if (ResultCode(m_result) != 0) {
        throw vcl::Exception("TBAQuorbusControl.BeginProgrammingMode: BeginProgrammingMode Failed");
    }
}

void TBAQuorbusControl::EndProgrammingMode()
{
    if (!RunCommand("EndProgrammingMode", "EndProgrammingMode",
                    "Error occured during EndProgrammingMode. Server is not responding.")) {
        throw vcl::EAbort();
    }
    if (ResultCode(m_result) != 0) {
        throw vcl::Exception("TBAQuorbusControl.EndProgrammingMode: EndProgrammingMode Failed");
    }
    m_state = csActive;
}

void TBAQuorbusControl::WriteProgramMemory(std::uint32_t address, const std::uint8_t* bytes, int count)
{
    if (!RunCommand(WriteProgramMemoryCommand(address, bytes, count), "WriteProgramMemory",
                    "Error occured during WriteProgrammingMemory. Server is not responding.")) {
        throw vcl::EAbort();
    }
    long code = ResultCode(m_result);
    if (code != 0) {
        // Code 2 gives "Program memory block not erased"; a code without a text, or -1 for an
        // unreadable result, leaves the end of the message empty.
        std::string codeText = code < 0 ? std::string() : WriteResultText(static_cast<int>(code));
        throw vcl::Exception("TBAQuorbusControl.WriteProgrammingMemory: WriteProgrammingMemory Failed." +
                             std::string(1, '\r') + "Result Code: " + codeText);
    }
}

} // namespace client
