#pragma once

// One control as the client sees it: a device on the control's topic whose items carry
// descriptors (TBAQuorbusItem). After the server hands it the conversation it polls "Control
// Status" once a second and binds its items only once the control reads online. It reads the
// identity and mode items and runs the control commands as executes whose outcome it reads from
// the command's ".Result" item.
//
// Failures: a command's failure texts are raised as vcl::Exception; when the server does not
// answer a command (time-out, refused execute, refused result advise, conversation gone) the
// command shows its "not responding" box and raises vcl::EAbort, so callers stop quietly. Reads
// raise "Request of <item> failed." or the DDE layer's reply error (EDdeError).
//
// Reset-done is called exactly once per Reset that ran, with how it ended; when the command or a
// reset poll failed the items are bound again first. It may be called from inside Reset itself
// (before Reset raises) or later from the reset poll. A control freed by what runs during one of
// its waits ends that wait with vcl::EAbort and touches nothing more.
//
// User-interface thread only. Every wait pumps messages, so the polls and other DDE traffic run
// inside a command; Reset also blocks the thread 5 s without pumping.

#include "client/lib/badevice.h"
#include "client/lib/synchronizer.h"
#include "platform/vcl/method.h"
#include "platform/vcl/timer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace client {

class TBAQuorbusControl;

// How a reset ended: the control came back online, the command failed or got no answer, or the
// control did not come back (offline for every reset poll, or a poll failed).
enum class TResetOutcome { Reset, Refused, NotBack };

using TResetDoneEvent = vcl::Method<void(TBAQuorbusControl*, TResetOutcome)>;

class TBAQuorbusControl : public TBADevice {
public:
    // The control's state as the windows read it.
    enum TControlState : std::uint8_t { csActive = 0, csResetting = 1, csProgramming = 2, csCreated = 3 };

    explicit TBAQuorbusControl(vcl::TComponent* owner = nullptr);
    ~TBAQuorbusControl() override;

    TControlState State() const { return m_state; }

    // As the device's, the item being a TBAQuorbusItem.
    TBAItem* AcquireItem(const std::string& name) override;
    TBAItem* AddItem(const std::string& name) { return AcquireItem(name); }
    // Starts the connect poll (nil: nothing); the items are bound once the control reads online.
    void Connected(TBADdeClientConv* conv) override;
    // The conversation the server handed over (the device's own is set once online).
    TBADdeClientConv* ControlConversation() const { return m_conv; }

    // A synchronous text request on the control's topic.
    std::string Request(const std::string& item);
    std::string GetProtocolID() { return Request("Protocol ID"); }
    std::string GetSystemID() { return Request("System ID"); }
    std::string GetApplicationID() { return Request("Application ID"); }
    std::string GetProductID() { return Request("Product ID"); }
    std::string GetConfigurationID() { return Request("Configuration ID"); }
    // "Run Mode" reads "1".
    bool IsIOLocked();
    // "Control Status" reads "1"; false when the server refuses the request; other failures raise
    // "Request of control status failed.".
    bool IsOnline();

    void Reset();
    void ResetAndNotify(const TResetDoneEvent& callback);
    void Shutdown();
    void SaveValues();
    void BeginProgrammingMode(std::uint32_t startAddress, std::uint32_t endAddress);
    void EndProgrammingMode();
    void WriteProgramMemory(std::uint32_t address, const std::uint8_t* bytes, int count);

    // The command text of a program memory write: addresses and bytes as unsigned decimals, the
    // bytes joined by one TAB.
    static std::string WriteProgramMemoryCommand(std::uint32_t address, const std::uint8_t* bytes, int count);
    // The text a write result code stands for (empty for a code without one).
    static std::string WriteResultText(int code);

    // For tests and owners.
    bool ConnectPolling() const { return m_connectTimer->Enabled(); }
    bool ResetPolling() const { return m_resetTimer->Enabled(); }
    int ConnectCountdown() const { return m_connectCountdown; }
    int ResetCountdown() const { return m_resetCountdown; }
    const std::string& LastResult() const { return m_result; }

    static constexpr int kConnectTries = 20;
    static constexpr int kResetPolls = 120;
    static constexpr unsigned kPollMs = 1000;
    static constexpr unsigned kResetSettleMs = 4000;

protected:
    TBAItem* CreateItem(const std::string& upperName) override;
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    // What the command under way is waiting for.
    enum TCommandPhase { cpIdle, cpWaiting, cpAnswered, cpNoAnswer };

    void ConnectPollTick(vcl::TObject* sender);
    void ResetPollTick(vcl::TObject* sender);
    // Executes the command and waits for its result; true with the result in m_result, false
    // when the server gave none (the box is shown and the waiter left usable).
    bool RunCommand(const std::string& text, const std::string& word, const std::string& notResponding);
    void OnRequestReply(const char* text, EDdeError* error);
    void OnExecuteDone(const char* text, EDdeError* error);
    void OnResultData(const char* text, EDdeError* error);
    void StopResultAdvise();
    void EndCommandWait(TCommandPhase phase);
    // A reset that did not end with the control online: the items get their advise loops back
    // and reset-done is told.
    void ResetEnded(TResetOutcome outcome, bool rebind);
    void CallResetDone(TResetOutcome outcome);
    void RebindItems();

    TControlState m_state = csCreated;
    TBADdeClientConv* m_conv = nullptr;   // shared, owned by the server component
    std::vector<std::string> m_itemNames; // upper case, every name ever acquired
    std::unique_ptr<vcl::TTimer> m_connectTimer;
    int m_connectCountdown = 0;
    std::unique_ptr<vcl::TTimer> m_resetTimer;
    int m_resetCountdown = 0;
    TResetDoneEvent m_onResetDone;

    std::unique_ptr<Synchronizer> m_commandWaiter;
    TCommandPhase m_phase = cpIdle;
    std::uint64_t m_commandSerial = 0;
    std::deque<std::uint64_t> m_executes; // the command of each execute not yet acknowledged
    std::int32_t m_resultKey = -1;
    std::string m_result;

    std::unique_ptr<Synchronizer> m_requestWaiter;
    std::string m_reply;
    std::string m_replyError;
    bool m_replyFailed = false;
    // Replies that come after the control is gone are dropped (TBAReplyRelay).
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace client
