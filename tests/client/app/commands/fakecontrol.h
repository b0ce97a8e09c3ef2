/*
 * Stands in for a control so that command tests can run without a real one. Nearly every call goes
 * through one path that first runs a planned failure for that call and then logs it, so the log
 * holds only calls that succeeded. Items live in a map owned by the control and are handed out as
 * plain pointers. A test sets the public fields before the command runs and reads the log, the
 * pokes and the use count afterwards.
 */
#pragma once

// A control and its items for the command tests: identity texts, a call log, a scripted
// "Control Status", failures on request and counted item uses.

#include "client/app/commands/commandcontrol.h"
#include "platform/vcl/exception.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace commandtest {

struct FakeItem : client::TCommandItem {
    std::string name;
    client::TCommandDataType type = client::TCommandDataType::String;
    std::string value;
    // Affects writing only: reading such an item still returns its value, which is empty unless a
    // test set one.
    bool exists = true; // an unknown item refuses pokes
    bool failRead = false;
    std::vector<std::string> pokes;

    std::string Name() const override { return name; }
    client::TCommandDataType DataType() override { return type; }
    std::string ReadValue() override
    {
        if (failRead)
            throw vcl::Exception("Request of " + name + " failed.");
        return value;
    }
    void SetValueSync(const std::string& v) override
    {
        if (!exists)
            throw vcl::Exception("DDE Error: poke refused");
        pokes.push_back(v);
        value = v;
    }
};

class FakeControl : public client::TCommandControl {
public:
    std::string identifier = "QB-2";
    std::string systemID = "SIMCTL 1.0", applicationID = "APP-7", configurationID = "CFG-1", productID = "P-100",
                protocolID = "QB-2";
    bool locked = false;
    // Answers of IsOnline in turn; true once they run out.
    std::deque<bool> online;
    std::function<void()> onOnline;                        // runs at each IsOnline
    // The key is the first word of the logged text, so "Begin" matches whatever the addresses are.
    // An entry that returns without throwing acts as a probe, and the call goes on.
    std::map<std::string, std::function<void()>> failures; // call name -> throws
    std::vector<std::string> log;
    std::map<std::string, std::unique_ptr<FakeItem>> items;
    std::vector<std::string> mutableItems;
    // Zero after a command has finished means that each item it added was released again.
    int uses = 0; // AddItem minus ReleaseItem

    // Replaces an item of the same name, which ends the life of the old one, so pointers from an
    // earlier AddItem must not be used afterwards.
    FakeItem& Item(const std::string& name, client::TCommandDataType type, const std::string& value)
    {
        auto& item = items[name];
        item = std::make_unique<FakeItem>();
        item->name = name;
        item->type = type;
        item->value = value;
        return *item;
    }

    std::string Identifier() const override { return identifier; }
    std::string GetSystemID() override { return Call("SystemID", systemID); }
    std::string GetApplicationID() override { return Call("ApplicationID", applicationID); }
    std::string GetConfigurationID() override { return Call("ConfigurationID", configurationID); }
    std::string GetProductID() override { return Call("ProductID", productID); }
    std::string GetProtocolID() override { return Call("ProtocolID", protocolID); }
    bool IsIOLocked() override { return Call("IsIOLocked", locked ? "1" : "0") == "1"; }
    // The hook runs before the failure and before the answer is taken. The call is not logged,
    // because polling would flood the log.
    bool IsOnline() override
    {
        if (onOnline)
            onOnline();
        Fail("IsOnline");
        if (online.empty())
            return true;
        const bool answer = online.front();
        online.pop_front();
        return answer;
    }
    void Shutdown() override
    {
        // Throws when a failure is planned, so the control counts as locked only after a Shutdown
        // that worked.
        Call("Shutdown", "");
        locked = true;
    }
    void SaveValues() override { Call("SaveValues", ""); }
    void BeginProgrammingMode(std::uint32_t start, std::uint32_t end) override
    {
        Call("Begin " + std::to_string(start) + " " + std::to_string(end), "");
    }
    void EndProgrammingMode() override { Call("End", ""); }
    void WriteProgramMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes) override
    {
        std::string text = "Write " + std::to_string(address);
        for (auto b : bytes)
            text += " " + std::to_string(b);
        Fail("Write");
        log.push_back(text);
    }
    std::vector<std::string> GetMutableItemList() override { return mutableItems; }
    // A name that no test has set up yields an item that refuses pokes, not a null pointer. A
    // second call for the same name returns the same object and counts another use.
    client::TCommandItem* AddItem(const std::string& name) override
    {
        ++uses;
        auto& item = items[name];
        if (!item) {
            item = std::make_unique<FakeItem>();
            item->name = name;
            item->exists = false;
        }
        return item.get();
    }
    void ReleaseItem(const std::string&) override { --uses; }

private:
    void Fail(const std::string& call)
    {
        if (auto f = failures.find(call); f != failures.end())
            f->second();
    }
    std::string Call(const std::string& call, std::string answer)
    {
        // Cuts the text at the first blank: "Begin 0 3" looks up "Begin", and a text without a
        // blank is used whole. The lookup comes before the log entry, so a call that throws leaves
        // no trace.
        Fail(call.substr(0, call.find(' ')));
        log.push_back(call);
        return answer;
    }
};

} // namespace commandtest
