#pragma once

// The client program's link with the communications server as a whole: the server component and
// one control object per control topic, in the order of the server's topic list. When the server
// has no controls yet it asks the user for a network definition file and has the server open
// it. It reports once when every control is ready, turns the DDE layer's transaction failures
// into messages for the error callback, and when the server ends a conversation shows one box
// and hands over to the terminate callback.
//
// Owns the server component and the controls. Callbacks run on the user-interface thread, the
// completion possibly inside Connect (server found running) or from a control's poll; the
// controls are freed only with the server object. Exceptions of the server component (reading
// topics) pass out of the step that ran them.

#include "client/lib/baquorbuscontrol.h"
#include "client/lib/baserver.h"
#include "client/lib/bcontainer.h"
#include "platform/vcl/method.h"
#include "platform/vcl/object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace client {

class TServer;

using TServerObjectEvent = vcl::Method<void(TServer*)>;
using TServerErrorEvent = vcl::Method<void(const std::string&)>;

class TServer : public vcl::TObject {
public:
    TServer();
    ~TServer() override;

    // Finds or starts the server and connects the controls; the completion comes once every
    // control is ready, or with no controls when none could be had. False when the server program
    // could not be started.
    bool Connect(const TServerObjectEvent& completion);
    // The control whose identifier equals it without regard to case, or null.
    TBAQuorbusControl* FindControl(const std::string& identifier) const;

    int ControlCount() const { return m_controls.Count(); }
    // The control at index (creation order), or null.
    TBAQuorbusControl* Control(int index) const;
    const TBListOfObject& Controls() const { return m_controls; }
    TBAServer& Server() { return *m_server; }
    int ReadyCount() const { return m_readyCount; }

    void SetOnError(const TServerErrorEvent& handler) { m_onError = handler; }
    // The main window's terminate-with-save-prompts step.
    void SetOnTerminate(const TServerObjectEvent& handler) { m_onTerminate = handler; }

    // The message the error callback gets for a failed transaction.
    static std::string DdeErrorMessage(const std::string& kind, const std::string& topic, const std::string& item);

    static constexpr const char* kServerName = "OrmixQuorbus";
    static constexpr int kTopicRereads = 10;
    static constexpr unsigned kRereadMs = 1000;

private:
    void ServerConnected(vcl::TObject* server);
    void ServerDisconnected(vcl::TObject* server);
    void ControlReady(TBADevice* device);
    void DdeError(const std::string& kind, const std::string& topic, const std::string& item);

    std::unique_ptr<TBAServer> m_server;
    TBListOfObject m_controls; // TBAQuorbusControl, owned
    std::int32_t m_readyCount = 0;
    TServerObjectEvent m_completion;
    TServerObjectEvent m_onTerminate;
    TServerErrorEvent m_onError;
};

} // namespace client
