/*
 * Plays the main frame for the value tables: it registers itself as their host while it lives,
 * keeps the poll list and the connections reported as failed, and passes clock ticks to the listed
 * tables. Its destructor clears the registration, so two hosts must not overlap.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "server/link/core/callbacks.h"
#include "tests/support/recorders.h"
#include "server/model/values/valuetablehost.h"
#include "server/model/values/valuewire.h"

using testsupport::FunctionRecorder;
using testsupport::ReadRecorder;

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
    bool Polls(const ValueTable* t) const { return std::find(pollList.begin(), pollList.end(), t) != pollList.end(); }
    // The frame's clock tick: every listed table, in list order.
    void Tick(std::uint16_t ms);
};

#include "server/model/values/valuetable.h"

inline void FakeHost::Tick(std::uint16_t ms)
{
    // Walks a copy because a tick may change the list, and asks Polls again so that a table
    // removed by an earlier tick is skipped.
    for (ValueTable* t : std::vector<ValueTable*>(pollList))
        if (Polls(t))
            t->Tick(ms);
}
