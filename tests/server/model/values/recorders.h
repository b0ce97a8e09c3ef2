#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "server/link/core/callbacks.h"
#include "server/model/values/valuetablehost.h"
#include "server/model/values/valuewire.h"

// What a FunctionReturnBase was told, in order.
struct FunctionRecorder : FunctionReturnBase {
    struct Call {
        std::uint32_t status;
        std::uint8_t result;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::function<void()> onCall;
    void Invoke(std::uint32_t status, std::uint8_t result) override
    {
        calls.push_back({status, result});
        if (onCall)
            onCall();
    }
};

// What a subscriber of a T was told, in order.
template <class T>
struct ReadRecorder : ReadFnReturnBase<T> {
    struct Call {
        std::uint32_t status;
        std::uint8_t result;
        T value;
    };
    std::vector<Call> calls;
    std::function<void()> onCall;
    void Invoke(std::uint32_t status, std::uint8_t result, T& value) override
    {
        calls.push_back({status, result, value});
        if (onCall)
            onCall();
    }
    std::vector<std::uint32_t> Statuses() const
    {
        std::vector<std::uint32_t> s;
        for (const auto& c : calls)
            s.push_back(c.status);
        return s;
    }
};

// The main frame's side of the value tables.
struct FakeHost : ValueTableHost {
    std::vector<ValueTable*> pollList;
    std::vector<Connection*> failed;
    std::uint16_t period = 200;

    FakeHost() { SetValueTableHost(this); }
    ~FakeHost() override { SetValueTableHost(nullptr); }

    void AddToPollList(ValueTable* t) override { pollList.push_back(t); }
    void RemoveFromPollList(ValueTable* t) override
    {
        pollList.erase(std::remove(pollList.begin(), pollList.end(), t), pollList.end());
    }
    std::uint16_t GetUpdatePeriod() const override { return period; }
    void PostConnectionFailed(Connection* c) override { failed.push_back(c); }
    bool Polls(const ValueTable* t) const
    {
        return std::find(pollList.begin(), pollList.end(), t) != pollList.end();
    }
    // The frame's clock tick: every listed table, in list order.
    void Tick(std::uint16_t ms);
};

#include "server/model/values/valuetable.h"

inline void FakeHost::Tick(std::uint16_t ms)
{
    for (ValueTable* t : std::vector<ValueTable*>(pollList))
        if (Polls(t))
            t->Tick(ms);
}
