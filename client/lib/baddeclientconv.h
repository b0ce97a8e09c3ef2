#pragma once

// One DDE conversation with a service and topic through the process's DDE manager: asynchronous
// request, advise, execute and poke with reply callbacks, and one synchronous poke.
//
// A reply callback gets (text, nil) or (nil, error); the text is a NUL-terminated copy that lives
// for the call only (a binary reply: its bytes and a NUL after them). Failures to issue a
// transaction throw EDdeError at once; failures DDEML reports later go to the manager's OnError
// (or its error box) and to the callback. On an unconnected conversation every transaction fires
// the manager's OnConnectionLost and then gives its callback (nil, "No conversation was
// established.") at once; PokeSync throws that. When the conversation ends, by the server or by
// Disconnect, every pending and advise entry fails: "Server died." or "No conversation was
// established.". Destroying it abandons its transactions without calling anyone and never throws.
//
// Any callback may free the conversation; the library touches nothing of it afterwards.
// User-interface thread only.

#include "client/lib/baddemgr.h"
#include "client/lib/bcontainer.h"
#include "platform/vcl/component.h"
#include "platform/vcl/method.h"

#include <cstdint>
#include <memory>
#include <string>

namespace client {

class TBADdeClientConv;

using TDdeReplyEvent = vcl::Method<void(const char*, EDdeError*)>;
using TDdeConvEvent = vcl::Method<void(TBADdeClientConv*)>;

// One recorded entry: the reply callback, the transaction it waits for, and for an advise loop
// its item handle (the link key).
class TNotifyObj : public vcl::TObject {
public:
    TNotifyObj(const TDdeReplyEvent& callback, ddeml::DWORD transaction, ddeml::HSZ item = 0)
        : Callback(callback), Transaction(transaction), Item(item)
    {
    }
    TDdeReplyEvent Callback;
    ddeml::DWORD Transaction;
    ddeml::HSZ Item;
};

class TBADdeClientConv : public vcl::TComponent {
public:
    explicit TBADdeClientConv(vcl::TComponent* owner = nullptr);
    ~TBADdeClientConv() override;

    // Ends any conversation, then connects. False when no server answers or a name cannot be
    // made (empty, or over 255 bytes).
    bool Connect(const std::string& service, const std::string& topic);
    void Disconnect();
    bool Connected() const { return m_conv != 0; }
    ddeml::HCONV Conv() const { return m_conv; }
    const std::string& Service() const { return m_service; }
    const std::string& Topic() const { return m_topic; }

    void Request(const std::string& item, const TDdeReplyEvent& callback = {});
    // In the item descriptor format (0x200).
    void RequestBinary(const std::string& item, const TDdeReplyEvent& callback = {});
    // A hot link with acknowledgements; returns its key for StopAdvise (-1 when unconnected).
    std::int32_t StartAdvise(const std::string& item, const TDdeReplyEvent& callback);
    // A key without an entry (-1, stale, stopped) does nothing. Data still arriving for a stopped
    // loop is acknowledged and dropped.
    void StopAdvise(std::int32_t key);
    void Execute(const std::string& command, const TDdeReplyEvent& callback = {});
    void Poke(const std::string& item, const std::string& value, const TDdeReplyEvent& callback = {});
    // Waits up to 5000 ms in a nested loop.
    void PokeSync(const std::string& item, const std::string& value);

    bool AckReq() const { return m_ackReq; }
    void SetOnConnect(const TDdeConvEvent& handler) { m_onConnect = handler; }
    void SetOnDisconnect(const TDdeConvEvent& handler) { m_onDisconnect = handler; }

    // The byte count of the request reply being handed to its callback (without the added NUL);
    // binary replies may hold NULs of their own.
    std::size_t ReplySize() const { return m_replySize; }

    int PendingCount() const { return m_pending.Count(); }
    int AdviseCount() const;

    // Clipboard format of the item descriptor.
    static constexpr ddeml::UINT kDescriptorFormat = 0x200;
    static constexpr ddeml::DWORD kPokeTimeout = 5000;

private:
    friend class TBADdeMgr;

    ddeml::DWORD Inst() const;
    // False (after OnConnectionLost and the callback's error) when not connected.
    bool CheckConnected(const TDdeReplyEvent& callback);
    // The item's handle and the value with its NUL as data for a poke; throws EDdeError, nothing
    // left behind, when either cannot be made.
    ddeml::HDDEDATA PokeData(TBADdeMgr* mgr, const std::string& item, const std::string& value, ddeml::HSZ* hsz);
    void RequestIn(const std::string& item, ddeml::UINT format, const TDdeReplyEvent& callback);
    TNotifyObj* TakePending(ddeml::DWORD transaction);
    TNotifyObj* TakeAdviseOf(ddeml::DWORD transaction);
    TNotifyObj* TakeAnyAdvise();
    // Fails every entry with the text; false when a callback freed the conversation.
    bool FailEntries(const std::string& text);
    void FreeNames();

    // From the manager's callback.
    ddeml::HDDEDATA OnAdviseData(ddeml::HSZ item, ddeml::HDDEDATA data);
    void OnComplete(ddeml::UINT type, ddeml::UINT format, ddeml::DWORD transaction, ddeml::HDDEDATA data,
                    ddeml::HSZ item, ddeml::UINT error);
    void OnServerDisconnect();

    std::string m_service;
    std::string m_topic;
    ddeml::HSZ m_hszService = 0;
    ddeml::HSZ m_hszTopic = 0;
    ddeml::HCONV m_conv = 0;
    bool m_ackReq = true;
    std::size_t m_replySize = 0;
    TDdeConvEvent m_onConnect;
    TDdeConvEvent m_onDisconnect;
    TBListOfObject m_pending;      // TNotifyObj, in insertion order
    TBMapLongIntToObject m_advise; // item handle -> TNotifyObj
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace client
