#pragma once

// The process's DDE manager: owns the client-only DDEML instance, receives every DDEML callback and
// routes it to the conversation it belongs to (TBADdeClientConv). One per process, registered
// with SetDdeManager; conversations use the registered one.
//
// Callbacks run on the user-interface thread from whatever loop dispatches messages. Handlers set
// here (OnConnectionLost, OnError) and the conversations' reply callbacks may run modal loops and
// may free conversations; the library re-checks what it touches afterwards. An exception from a
// reply callback goes to the application's exception handler, one from advise data is swallowed
// (the data is then acknowledged negatively). Creation throws EDdeError "Error initializing
// conversation"; destruction never throws.

#include "client/lib/bcontainer.h"
#include "client/lib/eddeerror.h"
#include "platform/ddeml/ddeml.h"
#include "platform/vcl/component.h"
#include "platform/vcl/method.h"

#include <string>

namespace client {

class TBADdeClientConv;
class TBADdeMgr;

using TDdeMgrEvent = vcl::Method<void(TBADdeMgr*)>;
// Kind of transaction ("Request", "Execute", ...), topic, item.
using TDdeErrorEvent = vcl::Method<void(const std::string&, const std::string&, const std::string&)>;

class TBADdeMgr : public vcl::TComponent {
public:
    explicit TBADdeMgr(vcl::TComponent* owner = nullptr);
    ~TBADdeMgr() override;

    ddeml::DWORD Instance() const { return m_inst; }
    // Conversations in the table (connected ones).
    int ConversationCount() const { return m_count; }

    void SetOnConnectionLost(const TDdeMgrEvent& handler) { m_onConnectionLost = handler; }
    void SetOnError(const TDdeErrorEvent& handler) { m_onError = handler; }

    // True while a manager exists.
    static bool Alive();

    // The DDEML callback of the process (public for tests that play DDEML's part).
    static ddeml::HDDEDATA Callback(ddeml::UINT type, ddeml::UINT format, ddeml::HCONV conv, ddeml::HSZ hsz1,
                                    ddeml::HSZ hsz2, ddeml::HDDEDATA data, ddeml::ULONG_PTR data1,
                                    ddeml::ULONG_PTR data2);

protected:
    // A CF_TEXT data handle of the bytes for the item (0 when none can be made).
    virtual ddeml::HDDEDATA CreateDataHandle(const char* bytes, ddeml::DWORD size, ddeml::HSZ item);

private:
    friend class TBADdeClientConv;

    void Enter(ddeml::HCONV conv, TBADdeClientConv* object);
    void Leave(ddeml::HCONV conv);
    TBADdeClientConv* Find(ddeml::HCONV conv) const;
    void FireConnectionLost();
    // OnError, or without a handler the "DDE Error: " box.
    void ReportError(const std::string& kind, const std::string& topic, const std::string& item);

    ddeml::DWORD m_inst = 0;
    TBMapLongIntToObject m_table;
    int m_count = 0;
    TDdeMgrEvent m_onConnectionLost;
    TDdeErrorEvent m_onError;
};

// Registers the manager every conversation and the callback use (null: none).
void SetDdeManager(TBADdeMgr* manager);
TBADdeMgr* DdeManager();

// Throws EDdeError with the text of the error DDEML reports for the call that failed (read once);
// `fallback` names the failure when DDEML reports none.
[[noreturn]] void RaiseDdeError(ddeml::UINT fallback = ddeml::DMLERR_NO_ERROR);

} // namespace client
