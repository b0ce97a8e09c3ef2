#pragma once

#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "client/lib/synchronizer.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// What the client's DDE classes told a test, in order: replies (text or none, its length, the
// error's message), errors ("kind|topic|item"), lost connections and guard timers. A reply or a
// guard completes `waiter` when one is set. One thread.
class DdeReplySink : public vcl::TObject {
public:
    void OnReply(const char* text, client::EDdeError* error)
    {
        texts.push_back(text ? std::optional<std::string>(text) : std::nullopt);
        sizes.push_back(text ? std::strlen(text) : 0);
        errors.push_back(error ? error->Message() : "");
        if (waiter)
            waiter->Complete();
    }
    void OnError(const std::string& kind, const std::string& topic, const std::string& item)
    {
        kinds.push_back(kind + "|" + topic + "|" + item);
    }
    void OnLost(client::TBADdeMgr*) { ++lost; }
    void OnGuard(vcl::TObject*)
    {
        guardFired = true;
        if (waiter)
            waiter->Complete();
    }
    client::TDdeReplyEvent Cb() { return client::TDdeReplyEvent(this, &DdeReplySink::OnReply); }

    std::vector<std::optional<std::string>> texts;
    std::vector<std::size_t> sizes;
    std::vector<std::string> errors;
    std::vector<std::string> kinds;
    int lost = 0;
    bool guardFired = false;
    client::Synchronizer* waiter = nullptr;
};

} // namespace testsupport
