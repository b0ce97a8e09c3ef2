#pragma once

// A control topic played by the test on the server's own DDE objects (DdeServer, DdeTopic,
// DdeItem) in the test's thread: text items whose values the test sets, the identity, run mode and
// status items, and the six command result items. Each command word has a script: refuse the
// execute, or accept it, clear "<word>.Result" and publish the scripted results one after another
// once the client advises on it, each from a posted message, so they arrive inside the client's
// own wait. A script without results never answers; `whenWaiting` then runs from the loop once
// the client waits (a test moves the clock there).

#include "client/lib/baserver.h"
#include "platform/vcl/statusbar.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"
#include "server/dde/ddememory.h"
#include "server/dde/ddeserver.h"
#include "server/dde/ddetopic.h"
#include "tests/client/lib/fakeddeserver.h"
#include "tests/client/lib/messagepump.h"
#include "tests/client/lib/textstatusbar.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace controlrig {

class TextItem final : public DdeItem {
public:
    TextItem(std::string name, std::string text) : value(std::move(text)), m_name(std::move(name)) {}

    std::string GetName() const override { return m_name; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, m_name); }
    bool IsModifiable() const override { return modifiable; }
    int OnRequest(int format) override
    {
        ++requests;
        if (format == kDdeDescriptorFormat) {
            return descriptor.empty() ? kRefuse : kReady;
        }
        if (format != static_cast<int>(win::CF_TEXT) || refuseRequest) {
            return kRefuse;
        }
        return hold ? kLater : kReady;
    }
    int OnAdvise(int format) override
    {
        if (format != static_cast<int>(win::CF_TEXT) || refuseAdvise) {
            return kRefuse;
        }
        ++advises;
        if (onAdvise) {
            onAdvise();
        }
        return kReady;
    }
    bool OnPoke(DdePokeInfo& poke) override
    {
        if (!modifiable) {
            return false;
        }
        pokes.push_back(poke.GetText());
        Set(poke.GetText());
        return true;
    }
    bool Render(int format, std::ostream& os) override
    {
        if (format == static_cast<int>(win::CF_TEXT)) {
            os << value << '\0';
            return true;
        }
        if (format == kDdeDescriptorFormat && !descriptor.empty()) {
            os << descriptor;
            return true;
        }
        return false;
    }
    void Set(const std::string& text)
    {
        value = text;
        hold = false;
        NotifyChanged();
    }

    std::string value;
    std::string descriptor; // bytes in format 0x200; empty: refused
    bool modifiable = false;
    bool refuseRequest = false;
    bool hold = false; // text requests wait until the next Set
    bool refuseAdvise = false;
    int requests = 0;
    int advises = 0;
    std::vector<std::string> pokes;
    // Runs as an advise loop is accepted, before the current value is sent.
    std::function<void()> onAdvise;

private:
    std::string m_name;
};

struct CommandScript {
    bool accept = true;
    std::vector<std::string> results; // published in turn once the client advises
    bool refuseAdvise = false;        // the result item refuses the client's advise
};

inline const char* const kCommandWords[] = {
    "Reset", "Shutdown", "SaveValues", "BeginProgrammingMode", "EndProgrammingMode", "WriteProgramMemory"};

class ControlTopic final : public DdeTopic {
public:
    explicit ControlTopic(const std::string& name) : DdeTopic(name)
    {
        m_window = win::CreateWindow("QbControlTopicRig", "rig", 0, 0, 0, 0, 0, 0,
                                     [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                                         if (m == win::WM_USER) {
                                             RunPosted();
                                             return 0;
                                         }
                                         return win::DefWindowProc(h, m, w, l);
                                     });
        for (const char* word : kCommandWords) {
            auto item = std::make_unique<TextItem>(std::string(word) + ".Result", "");
            TextItem* raw = item.get();
            std::string w = word;
            raw->onAdvise = [this, w] { Advised(w); };
            m_results[word] = raw;
            Own(std::move(item));
        }
        for (const char* identity :
             {"Protocol ID", "System ID", "Application ID", "Product ID", "Configuration ID", "Run Mode"}) {
            Own(std::make_unique<TextItem>(identity, ""));
        }
        Own(std::make_unique<TextItem>("Control Status", "1"));
    }
    ~ControlTopic() override { win::DestroyWindow(m_window); }

    // A value item of the control (modifiable, so it is in the mutable list).
    TextItem& AddValue(const std::string& name, const std::string& value)
    {
        auto item = std::make_unique<TextItem>(name, value);
        item->modifiable = true;
        TextItem& ref = *item;
        Own(std::move(item));
        return ref;
    }
    TextItem& Item(const std::string& name) { return *m_items.at(name); }
    TextItem& Result(const std::string& word) { return *m_results.at(word); }
    void Script(const std::string& word, CommandScript script) { m_scripts[word] = std::move(script); }

    int Execute(std::string_view command) override
    {
        std::string text(command);
        executed.push_back(text);
        std::string word = text.substr(0, text.find('('));
        auto result = m_results.find(word);
        if (result == m_results.end()) {
            return 0;
        }
        CommandScript& script = m_scripts[word];
        if (!script.accept) {
            return 0;
        }
        result->second->refuseAdvise = script.refuseAdvise;
        m_pending[word].assign(script.results.begin(), script.results.end());
        result->second->Set("");
        if (onExecute) {
            onExecute(text);
        }
        return 1;
    }

    // Runs fn from the loop, after what is queued now.
    void Later(std::function<void()> fn)
    {
        m_posted.push_back(std::move(fn));
        win::PostMessage(m_window, win::WM_USER, 0, 0);
    }

    std::vector<std::string> executed;
    std::function<void(const std::string&)> onExecute;
    // Runs (posted) when the client advises on a result that will never come.
    std::function<void()> whenWaiting;

private:
    void Own(std::unique_ptr<TextItem> item)
    {
        AddItem(item.get());
        m_items[item->GetName()] = item.get();
        m_owned.push_back(std::move(item));
    }
    void Advised(const std::string& word)
    {
        if (m_pending[word].empty()) {
            if (whenWaiting) {
                Later(whenWaiting);
            }
            return;
        }
        Later([this, word] { PublishNext(word); });
    }
    void PublishNext(const std::string& word)
    {
        auto& pending = m_pending[word];
        if (pending.empty()) {
            return;
        }
        std::string next = pending.front();
        pending.pop_front();
        m_results[word]->Set(next);
        if (!pending.empty()) {
            Later([this, word] { PublishNext(word); });
        }
    }
    void RunPosted()
    {
        if (m_posted.empty()) {
            return;
        }
        auto fn = std::move(m_posted.front());
        m_posted.pop_front();
        fn();
    }

    win::HWND m_window = 0;
    std::vector<std::unique_ptr<TextItem>> m_owned;
    std::map<std::string, TextItem*> m_items;
    std::map<std::string, TextItem*> m_results;
    std::map<std::string, CommandScript> m_scripts;
    std::map<std::string, std::deque<std::string>> m_pending;
    std::deque<std::function<void()>> m_posted;
};

inline std::string g_dir;

// A scratch registry for the whole test binary.
class ScratchEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qbcontrol-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        ::setenv("QB_REGISTRY_MACHINE", (g_dir + "/machine.reg").c_str(), 1);
        ::setenv("QB_REGISTRY_USER", (g_dir + "/user.reg").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    }
};

inline const auto* const g_scratch = ::testing::AddGlobalTestEnvironment(new ScratchEnvironment);

inline constexpr const char* kService = "OrmixQuorbus";

// Registers a program that ends at once as the server, so the start-up goes straight on.
inline void RegisterServer()
{
    std::ofstream(g_dir + "/machine.reg", std::ios::trunc)
        << "[SOFTWARE\\Brenmar\\DDE Servers\\" << kService << "]\n@=\"/bin/true\"\n";
}

using Bar = clientrig::TextStatusBar;

using clientrig::Pump;
using clientrig::PumpUntil;

// What the DDE layer reported through the error handler.
class ErrorLog : public vcl::TObject {
public:
    void On(const std::string& kind, const std::string& topic, const std::string& item)
    {
        entries.push_back(kind + "|" + topic + "|" + item);
    }
    std::vector<std::string> entries;
};

// The server's service with control topics, the shell-open service, the driven clock (sleeps
// move it too), scripted boxes and a server component connected to it all.
class ServiceFixture : public ::testing::Test {
protected:
    ServiceFixture()
    {
        m_previousSleep = vcl::SetSleepHandler([this](unsigned ms) {
            slept += ms;
            tick.Advance(ms);
        });
    }
    ~ServiceFixture() override { vcl::SetSleepHandler(m_previousSleep); }

    void TearDown() override
    {
        server.reset();
        Pump();
        for (auto& t : topics) {
            if (dde) {
                dde->RemoveTopic(t.get());
            }
        }
        Pump();
        shell.reset();
        dde.reset();
        topics.clear();
        Pump();
    }

    void StartService()
    {
        RegisterServer();
        dde = std::make_unique<DdeServer>();
        ASSERT_TRUE(dde->Create(kService));
        shell = std::make_unique<ddetest::FakeDdeServer>("Quorbus", "System");
    }
    ControlTopic& Offer(const std::string& name)
    {
        topics.push_back(std::make_unique<ControlTopic>(name));
        dde->AddTopic(topics.back().get());
        return *topics.back();
    }
    // A server component connected to the service.
    void StartServer()
    {
        server = std::make_unique<client::TBAServer>();
        server->SetDdeErrorHandler(client::TDdeErrorEvent(&errors, &ErrorLog::On));
        server->SetServerName(kService);
        ASSERT_TRUE(PumpUntil([&] { return server->SystemConversation().Connected(); }));
    }

    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            tick.Advance(1000);
            Pump();
        }
    }

    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& r : dialogs.log) {
            out.push_back(r.text);
        }
        return out;
    }

    win::ManualTickSource tick{1000};
    win::ScopedTickSource scoped{tick};
    vcltest::ScriptedDialogs dialogs;
    unsigned slept = 0;
    ErrorLog errors;
    std::vector<std::unique_ptr<ControlTopic>> topics;
    std::unique_ptr<DdeServer> dde;
    std::unique_ptr<ddetest::FakeDdeServer> shell;
    std::unique_ptr<client::TBAServer> server;

private:
    vcl::TSleepHandler m_previousSleep;
};

} // namespace controlrig
