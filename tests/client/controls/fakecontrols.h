/*
 * Stands in for a live control and its variables, so that tests decide what the grid and tree see.
 * A test gets an item by its upper-case name, sets its public fields and then pushes text, which
 * reaches the callbacks subscribed at that moment. Code under test comes to the same item through
 * AddItem, because both routes end in one map owned by the control. Listing the item names is
 * separate from that map: it returns whatever the test put in names, or throws when told to.
 */
#pragma once

// A control and its items for the grid and tree tests: each item has a class, a data type,
// limits and a value a test sets, counts its subscribers, and pushes new values to them; the
// control lists item names for the tree and can fail to.

#include "client/controls/itemlistcontrol.h"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace controlstest {

// Class and data type codes of an item's descriptor.
enum Class { kUnassignedClass = 0, kMonitor = 1, kTunable = 2, kConfigure = 3 };
enum Data { kUnassigned = 0, kString = 1, kBoolean = 2, kInteger = 3, kReal = 4, kTime = 5, kTimer = 6 };

class FakeItem : public client::TVariableItem {
public:
    // In the initializer the inner name is the parameter, which hides the field of the same name.
    explicit FakeItem(std::string name) : name(std::move(name)) {}

    std::string Name() const override { return name; }
    bool IsBound() const override { return bound; }
    int ItemClassType() override { return classType; }
    int DataType() override { return dataType; }
    std::string MaxValue() override { return max; }
    std::string MinValue() override { return min; }
    std::string Value() const override { return value; }
    bool HasReceivedValue() const override { return received; }
    bool IsAdvising() const override { return !subscribers.empty(); }
    // Waiters are kept in a public list. Setting bound calls none of them, so a test that changes
    // it has to call them itself.
    void NotifyOnBind(const client::ItemCallback& c) override { bindWaiters.push_back(c); }
    void RemoveNotifyOnBind(const client::ItemCallback& c) override { Erase(bindWaiters, c); }
    void Subscribe(const client::ItemCallback& c) override { subscribers.push_back(c); }
    void Unsubscribe(const client::ItemCallback& c) override { Erase(subscribers, c); }

    // Value and received are set before the callbacks run, so a callback that reads the item sees
    // the new text.
    void Push(const std::string& text)
    {
        value = text;
        received = true;
        // Runs over a copy, so a callback may subscribe or unsubscribe without upsetting the loop.
        // A callback removed during the round is still called from the copy.
        auto current = subscribers;
        for (auto& c : current)
            c(nullptr);
    }

    std::string name;
    bool bound = true;
    bool received = false;
    int classType = kTunable;
    int dataType = kInteger;
    std::string min = "0";
    std::string max = "5000";
    std::string value;
    std::vector<client::ItemCallback> bindWaiters;
    std::vector<client::ItemCallback> subscribers;

private:
    // Removes the first match, so a callback subscribed twice stays subscribed once. An unknown
    // callback is ignored.
    static void Erase(std::vector<client::ItemCallback>& v, const client::ItemCallback& c)
    {
        auto it = std::find(v.begin(), v.end(), c);
        if (it != v.end())
            v.erase(it);
    }
};

class FakeControl : public client::TItemListControl {
public:
    explicit FakeControl(std::string topic) : topic(std::move(topic)) {}

    std::string TopicName() const override { return topic; }
    client::TVariableItem* AddItem(const std::string& upperName) override { return Item(upperName); }
    std::vector<std::string> TopicItemList() override
    {
        // Counted before the throw, so failed reads are included.
        ++listReads;
        if (failList)
            throw std::runtime_error("Communications with the server failed.");
        return names;
    }

    // Creates the item on first use and returns the same pointer afterwards. The key is taken as
    // given: a name in other case makes a second item.
    FakeItem* Item(const std::string& upperName)
    {
        auto& item = items[upperName];
        if (!item)
            item = std::make_unique<FakeItem>(upperName);
        return item.get();
    }

    std::string topic;
    std::vector<std::string> names;
    bool failList = false;
    int listReads = 0;
    std::map<std::string, std::unique_ptr<FakeItem>> items;
};

} // namespace controlstest
