// Drives live model objects over one connection with arbitrary replies: a value set reading its
// symbol table, values subscribed into value tables and taken out again, table polls, and property
// reads. The input is a program: each step subscribes, unsubscribes, answers the oldest request with
// the bytes that follow, lets the clock run, reads the symbol table or a property, or ends the run
// with the manager or the values going first. Sanitizer reports and escaping exceptions other than
// the link's own are faults.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/link/core/netexception.h"
#include "server/model/values/controlproperties.h"
#include "server/model/values/modifiablevalue.h"
#include "server/model/values/valueset.h"
#include "server/model/values/valuetable.h"
#include "server/model/values/valuetablemgr.h"
#include "tests/server/model/values/recorders.h"
#include "tests/support/scriptedlink.h"
#include "tests/support/valuebuilders.h"

using testsupport::Bytes;
using testsupport::Handle;
using testsupport::ScriptedLink;
using testsupport::Text;

namespace {

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    bool Empty() const { return n == 0; }
    std::uint8_t Byte()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    Bytes Take(std::size_t count)
    {
        count = std::min(count, n);
        Bytes b(p, p + count);
        p += count;
        n -= count;
        return b;
    }
};

template <class T>
struct Sink : ReadFnReturnBase<T> {
    int calls = 0;
    void Invoke(std::uint32_t status, std::uint8_t, T&) override
    {
        if (status > 2)
            __builtin_trap();
        ++calls;
    }
};

struct Quiet : FunctionReturnBase {
    void Invoke(std::uint32_t status, std::uint8_t) override
    {
        if (status > 2)
            __builtin_trap();
    }
};

// Every subscriber lives to the end of the run: values may call them until they are gone.
struct Subscribers {
    std::vector<std::unique_ptr<Sink<QBInt>>> ints;
    std::vector<std::unique_ptr<Sink<QBString>>> texts;
    std::vector<std::unique_ptr<Sink<QBDouble>>> doubles;
    std::vector<std::unique_ptr<Sink<QBBoolean>>> booleans;

    template <class T>
    static bool Try(Value* v, std::vector<std::unique_ptr<Sink<T>>>& list, bool subscribe)
    {
        auto* r = dynamic_cast<ReadableValue<T>*>(v);
        if (!r)
            return false;
        if (subscribe) {
            list.push_back(std::make_unique<Sink<T>>());
            r->Subscribe(list.back().get());
        } else {
            r->Unsubscribe();
        }
        return true;
    }
    void Apply(Value* v, bool subscribe)
    {
        Try(v, ints, subscribe) || Try(v, texts, subscribe) || Try(v, doubles, subscribe) ||
            Try(v, booleans, subscribe);
    }
};

// A value in a table, or on its way in or out, refers to a table; one that sits in a table refers
// to one that has not failed (a failed table is neither polled nor deleted before its manager).
template <class T>
bool Check(Value* v)
{
    auto* r = dynamic_cast<ReadableValue<T>*>(v);
    if (!r)
        return false;
    switch (r->GetTableState()) {
    case ReadableValue<T>::InTable:
        if (!r->GetTable() || r->GetTable()->GetState() == ValueTable::Failed)
            __builtin_trap();
        break;
    case ReadableValue<T>::BeingAdded:
    case ReadableValue<T>::BeingRemoved:
        if (!r->GetTable())
            __builtin_trap();
        break;
    default: break;
    }
    return true;
}

void CheckValues(const ValueSet& set)
{
    for (std::size_t i = 0; i < set.GetCount(); ++i) {
        Value* v = set.GetAt(i);
        Check<QBInt>(v) || Check<QBString>(v) || Check<QBDouble>(v) || Check<QBBoolean>(v);
    }
}

struct Step {
    template <class F>
    static void Guard(F f)
    {
        try {
            f();
        } catch (const NetException&) {
            // The link's own errors leave through the serial event handling; they are no fault.
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    FakeHost host;
    Subscribers subs;
    Quiet quiet;
    Sink<QBString> textSink;
    Sink<QBUnsignedShort> wordSink;
    Sink<QBChar> charSink;
    ScriptedLink link(in.Byte() & 1 ? 3 : -1);
    link.Conn().SetRetries(0);
    auto properties = std::make_unique<ProtocolIDProperty>();
    auto cached = std::make_unique<ApplicationIDProperty>();
    auto status = std::make_unique<RunStatusProperty>();
    auto mgr = std::make_unique<ValueTableMgr>(&link.Conn());
    mgr->SetCapacity(static_cast<std::uint16_t>(in.Byte() % 4 + 1)); // small tables: several of them
    auto set = std::make_unique<ValueSet>(&link.Conn());
    set->Adopt(new ReadableValue<QBInt>(&link.Conn(), Text("a"), Handle(1), 1));
    set->Adopt(new ReadableValue<QBString>(&link.Conn(), Text("b"), Handle(2), 1));
    set->Adopt(new ReadableValue<QBDouble>(&link.Conn(), Text("c"), Handle(3), 1));
    set->Adopt(new ReadableValue<QBBoolean>(&link.Conn(), Text("d"), Handle(4), 1));
    set->Adopt(new ReadableValue<QBInt>(&link.Conn(), Text("e"), Handle(5), 1));
    set->SetTableMgr(mgr.get());

    bool managerFirst = true;
    for (int steps = 0; steps < 400 && !in.Empty(); ++steps) {
        const std::uint8_t op = in.Byte();
        auto pick = [&]() -> Value* {
            const std::uint8_t i = in.Byte();
            return set->GetCount() ? set->GetAt(i % set->GetCount()) : nullptr;
        };
        if (op == 0xFF) {
            Step::Guard([&] { link.FailAll(); });
            continue;
        }
        if (op == 0xFE || op == 0xFD) {
            managerFirst = op == 0xFE;
            break;
        }
        switch (op % 8) {
        case 0:
            if (Value* v = pick())
                Step::Guard([&] { subs.Apply(v, true); });
            break;
        case 1:
            if (Value* v = pick())
                Step::Guard([&] { subs.Apply(v, false); });
            break;
        case 2: {
            Bytes reply = in.Take(in.Byte() % 24);
            Step::Guard([&] { link.Reply(reply); });
            break;
        }
        case 3: {
            // A reply with a zero result: gets past the result byte into the decoding.
            Bytes reply{0};
            Bytes rest = in.Take(in.Byte() % 40);
            reply.insert(reply.end(), rest.begin(), rest.end());
            Step::Guard([&] { link.Reply(reply); });
            break;
        }
        case 4: Step::Guard([&] { host.Tick(250); }); break;
        case 5:
            if (!set->IsBusy())
                Step::Guard([&] { set->ReadSymbolTable(&quiet); });
            break;
        case 6:
            switch (in.Byte() % 3) {
            case 0: Step::Guard([&] { properties->Read(&link.Conn(), &textSink, false); }); break;
            case 1: Step::Guard([&] { cached->Read(&link.Conn(), &textSink, false); }); break;
            default: Step::Guard([&] { status->Read(&link.Conn(), &charSink, false); }); break;
            }
            break;
        default: Step::Guard([&] { link.Conn().OnTick(static_cast<std::uint16_t>(link.Conn().GetTimeOut())); }); break;
        }
        CheckValues(*set);
    }
    if (managerFirst) {
        mgr.reset();
        set.reset();
    } else {
        set.reset();
        mgr.reset();
    }
    status.reset();
    cached.reset();
    properties.reset();
    return 0;
}
