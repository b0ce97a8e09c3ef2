/*
 * Lets tests drive the Inspector's rows by hand: a control creates items on request, and the test
 * then binds an item or pushes a value to make its stored callbacks run. Callbacks run
 * synchronously inside Bind and Push, so their effects can be checked on the next line. The
 * control owns its items, and rows hold plain pointers to them, so it must outlive the documents
 * that use it. File dialogs are answered from a queue in the same scripted manner.
 */
#pragma once

// Controls and items for the Inspector model's tests: an item is bound or not, counts descriptor
// loads and keeps its subscribers and bind waiters, so a test sees exactly what a row asked for.

#include "platform/vcl/dialogs.h"
#include "client/app/core/variablesource.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace clienttest {

class FakeItem : public client::TVariableItem {
public:
    explicit FakeItem(std::string name) : name(std::move(name)) {}

    std::string Name() const override { return name; }
    bool IsBound() const override { return bound; }
    // The comma counts the load and then returns the fixed value. The four descriptor getters
    // share one counter.
    int ItemClassType() override { return ++descriptorLoads, 2; }
    int DataType() override { return ++descriptorLoads, 4; }
    std::string MaxValue() override { return ++descriptorLoads, "100"; }
    std::string MinValue() override { return ++descriptorLoads, "0"; }
    std::string Value() const override { return value; }
    bool HasReceivedValue() const override { return received; }
    bool IsAdvising() const override { return !subscribers.empty(); }
    void NotifyOnBind(const client::ItemCallback& c) override { bindWaiters.push_back(c); }
    void RemoveNotifyOnBind(const client::ItemCallback& c) override { Erase(bindWaiters, c); }
    void Subscribe(const client::ItemCallback& c) override { subscribers.push_back(c); }
    // The callback is removed before the planned throw, so a failing call still leaves the list as
    // a successful one would.
    void Unsubscribe(const client::ItemCallback& c) override
    {
        Erase(subscribers, c);
        if (failUnsubscribe) {
            throw std::runtime_error("conversation lost");
        }
    }

    void Bind()
    {
        bound = true;
        // The list is moved out first, so a callback may register or remove waiters without
        // upsetting the loop, and each waiter is told once. The item already counts as bound by
        // then.
        auto waiters = std::move(bindWaiters);
        bindWaiters.clear();
        for (auto& c : waiters) {
            c(nullptr);
        }
    }
    void Push(const std::string& text)
    {
        value = text;
        received = true;
        // Loops over a copy because a callback may subscribe or unsubscribe. One that is removed
        // during the loop is still called in this round.
        auto current = subscribers;
        for (auto& c : current) {
            c(nullptr);
        }
    }

    std::string name;
    bool bound = true;
    bool received = false;
    bool failUnsubscribe = false;
    int descriptorLoads = 0;
    std::string value;
    std::vector<client::ItemCallback> bindWaiters;
    std::vector<client::ItemCallback> subscribers;

private:
    static void Erase(std::vector<client::ItemCallback>& v, const client::ItemCallback& c)
    {
        // Removes only the first equal entry, so two rows on one item need two calls. A callback
        // that is not in the list is ignored.
        auto it = std::find(v.begin(), v.end(), c);
        if (it != v.end()) {
            v.erase(it);
        }
    }
};

class FakeControl : public client::TVariableControl {
public:
    explicit FakeControl(std::string topic, bool bound = true) : topic(std::move(topic)), bound(bound) {}

    std::string TopicName() const override { return topic; }
    client::TVariableItem* AddItem(const std::string& upperName) override
    {
        auto& item = items[upperName];
        if (!item) {
            item = std::make_unique<FakeItem>(upperName);
            // The control's setting is copied only when the item is created; changing it later
            // does not touch existing items.
            item->bound = bound;
        }
        return item.get();
    }
    // Looks without creating: the count comes first because the index operator would insert an
    // empty entry. Returns null for a name that no row has asked for.
    FakeItem* Item(const std::string& upperName) { return items.count(upperName) ? items[upperName].get() : nullptr; }

    std::string topic;
    bool bound;
    std::map<std::string, std::unique_ptr<FakeItem>> items;
};

// Answers file dialogs from a queue (nullopt: cancel) and keeps the requests; plugged in while it lives.
class ScriptedFileDialogs : public vcl::FileDialogService {
public:
    // Remembers the service it replaces and puts it back at the end, so nested instances must be
    // destroyed in reverse order.
    ScriptedFileDialogs() : m_previous(SetCurrent(this)) {}
    ~ScriptedFileDialogs() override { SetCurrent(m_previous); }

    bool Run(vcl::FileDialogRequest& request) override
    {
        requests.push_back(request);
        // A queued nullopt is used up by its cancel, while an empty queue cancels every time. A
        // queued empty string is different: the dialog reports success with an empty name.
        if (answers.empty() || !answers.front()) {
            if (!answers.empty()) {
                answers.pop_front();
            }
            return false;
        }
        request.fileName = *answers.front();
        answers.pop_front();
        return true;
    }

    std::deque<std::optional<std::string>> answers;
    std::vector<vcl::FileDialogRequest> requests;

private:
    vcl::FileDialogService* m_previous;
};

} // namespace clienttest
