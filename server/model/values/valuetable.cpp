/*
 * Keeps a table of values on a control, so that one request reads them all. Add and Remove queue
 * requests; ProcessQueue submits them as operations, and their answers lead through AddDone or
 * RemoveDone to Continue, which goes on with a pending destroy, the queue or a poll. OnPollReply
 * hands the reply's bytes out in slot order, so m_values must match the control's table entry for
 * entry. Tick starts the next poll of an idle table. Create comes first, since its reply supplies
 * the handle the other requests carry. Fail ends the table and lets its values go.
 */
#include "server/model/values/valuetable.h"

#include <algorithm>
#include <utility>

#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/link/net/connectionfailure.h"
#include "server/model/values/value.h"
#include "server/model/values/valuetablehost.h"
#include "server/model/values/valuetablemgr.h"
#include "server/model/values/wireskip.h"

namespace {

constexpr std::uint8_t kCreateTable = 0x30;
constexpr std::uint8_t kDestroyTable = 0x31;
constexpr std::uint8_t kGetTable = 0x33;

// "The control returned a non-zero result to the "get value table" request."
constexpr std::uint32_t kNonZeroTableResult = MsgId::NonZeroTableResult;

constexpr std::uint16_t kDefaultUpdatePeriod = 200;

ByteStream TableRequest(std::uint8_t code, std::uint32_t table, const Value* value)
{
    ByteStream bytes(code);
    bytes.AppendDword(table);
    bytes.AppendDword(value->GetHandleValue());
    return bytes;
}

void Tell(FunctionReturnBase* caller, std::uint32_t status, std::uint8_t result)
{
    if (caller)
        caller->Invoke(status, result);
}

} // namespace

// ---- operations --------------------------------------------------------------------------------

TableOperation::TableOperation(ValueTable* table, std::unique_ptr<ModificationRequest> request, std::uint8_t code)
    : m_request(std::move(request)), m_table(table), m_typeCode(m_request->value->GetTypeCode()),
      m_event(this, &TableOperation::OnReply)
{
    // Made here and submitted by ProcessQueue. The type code was copied beforehand, because the
    // value may be deleted while the operation is out and AddDone still needs the code for the
    // slot.
    m_exchange.Make(table->GetConnection(), TableRequest(code, table->GetHandle(), m_request->value), &m_event);
}

// The table takes the operation out of its list and deletes it within this call, so nothing may
// follow it.
void TableOperation::OnReply() { m_table->OnOperationReply(this); }

AddOperation::AddOperation(ValueTable* table, std::unique_ptr<ModificationRequest> request)
    : TableOperation(table, std::move(request), 0x32)
{
}

RemoveOperation::RemoveOperation(ValueTable* table, std::unique_ptr<ModificationRequest> request)
    : TableOperation(table, std::move(request), 0x36)
{
}

// ---- table -------------------------------------------------------------------------------------

ValueTable::ValueTable(Connection* connection, ValueTableMgr* mgr)
    : m_connection(connection), m_mgr(mgr), m_event(this, &ValueTable::OnReply)
{
}

ValueTable::~ValueTable()
{
    // A null caller marks a request that Forget has cut off; its value may be gone and is not
    // touched. A value being removed sits in an operation and in a slot and can be told twice; the
    // second time its m_table is null and it ignores the call.
    for (const auto& op : m_operations)
        if (op->m_request->caller)
            op->m_request->value->OnTableDeleted(this);
    m_operations.clear();
    for (auto& request : m_queue)
        if (request->caller)
            request->value->OnTableDeleted(this);
    for (Slot& slot : m_values)
        if (slot.live)
            slot.value->OnTableDeleted(this);
    DeleteExchanges();
}

bool ValueTable::Contains(const Value* value) const
{
    return std::any_of(m_values.begin(), m_values.end(), [value](const Slot& s) { return s.live && s.value == value; });
}

ValueTable::Slot* ValueTable::FindSlot(const Value* value)
{
    for (Slot& slot : m_values)
        if (slot.value == value)
            return &slot;
    return nullptr;
}

bool ValueTable::IsQuiet() const { return m_queue.empty() && m_operations.empty() && !m_destroyPending; }

void ValueTable::DeleteExchanges()
{
    m_request.Reset();
    m_poll.Reset();
}

void ValueTable::PostConnectionFailed()
{
    if (ValueTableHost* host = GetValueTableHost())
        host->PostConnectionFailed(m_connection);
    else if (ConnectionFailureSink* sink = GetConnectionFailureSink())
        sink->PostConnectionFailed(m_connection);
}

void ValueTable::Create(std::uint16_t capacity, FunctionReturnBase* caller)
{
    if (m_state != New)
        return;
    ByteStream request(kCreateTable);
    request.AppendWord(capacity);
    m_request.Start(m_connection, request, &m_event, false); // a refusal leaves the table new
    m_capacity = capacity;
    m_caller = caller;
    m_state = Creating;
}

void ValueTable::Destroy(FunctionReturnBase* caller)
{
    switch (m_state) {
    case Idle: SendDestroy(caller); break;
    case Creating:
    case Modifying:
    case Polling:
        // A reply is still due in these states, and OnCreateReply, Continue or OnPollReply sends
        // the destroy once it has come. In the remaining states the call does nothing and the
        // caller is not told.
        m_destroyPending = true;
        m_pendingDestroyCaller = caller;
        break;
    default: break;
    }
}

// Last thing its callers do: the destroyer may delete the table when told of a refusal.
void ValueTable::SendDestroy(FunctionReturnBase* caller)
{
    ByteStream request(kDestroyTable);
    request.AppendDword(m_handle);
    m_caller = caller;
    try {
        m_request.Start(m_connection, request, &m_event, false);
    } catch (const NetException&) {
        m_state = Failed;
        Tell(caller, ReturnStatus::NotDone, 0);
        return;
    }
    m_state = Destroying;
}

bool ValueTable::Add(Value* value, FunctionReturnBase* caller)
{
    if (!TakesRequests())
        return false;
    // The answer comes through the caller, unless the value is forgotten or the table deleted
    // first. On an idle table a refused submission is answered before Add returns; otherwise the
    // request waits for a reply to move the table on.
    m_queue.push_back(std::make_unique<ModificationRequest>(ModificationRequest::Add, value, caller));
    if (m_state == Idle)
        ProcessQueue();
    return true;
}

bool ValueTable::Remove(Value* value, FunctionReturnBase* caller)
{
    if (!TakesRequests())
        return false;
    m_queue.push_back(std::make_unique<ModificationRequest>(ModificationRequest::Remove, value, caller));
    if (m_state == Idle)
        ProcessQueue();
    return true;
}

void ValueTable::Forget(Value* value)
{
    // The slot is marked dead but kept, because the control still sends this value in its poll
    // replies. A request not yet submitted is dropped; one already submitted cannot be called back
    // and merely loses its caller, so an add that succeeds later makes a dead slot.
    for (Slot& slot : m_values)
        if (slot.value == value)
            slot.live = false;
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [value](const auto& r) { return r->value == value; }),
                  m_queue.end());
    for (const auto& op : m_operations)
        if (op->m_request->value == value)
            op->m_request->caller = nullptr;
}

void ValueTable::ProcessQueue()
{
    m_state = Modifying;
    while (!m_queue.empty() && m_state == Modifying) {
        std::unique_ptr<ModificationRequest> request = std::move(m_queue.front());
        m_queue.pop_front();
        // Kept apart, as the request moves into the operation, which is already deleted when a
        // refused submission is reported.
        FunctionReturnBase* caller = request->caller;
        std::unique_ptr<TableOperation> op;
        if (request->kind == ModificationRequest::Add) {
            op = std::make_unique<AddOperation>(this, std::move(request));
        } else if (FindSlot(request->value)) {
            op = std::make_unique<RemoveOperation>(this, std::move(request));
        } else {
            Tell(caller, ReturnStatus::NotDone, 0);
            continue;
        }
        // Listed before it is submitted: a reply handled within Submit finds it.
        TableOperation* submitted = op.get();
        m_operations.push_back(std::move(op));
        try {
            submitted->m_exchange.Submit(false);
        } catch (const NetException&) {
            TakeOperation(submitted);
            Tell(caller, ReturnStatus::NotDone, 0);
        }
    }
    // Requests answered on the spot leave no reply to carry the table on.
    if (m_state == Modifying && m_operations.empty())
        Continue();
}

void ValueTable::Continue()
{
    if (m_state != Modifying)
        return;
    // A destroy goes before the queue, and the queue before a poll. The poll waits until the last
    // operation is answered, as the reply's entries might otherwise differ from m_values. It is
    // then sent whatever the period, so that a new value is delivered soon.
    if (m_destroyPending) {
        m_destroyPending = false;
        SendDestroy(m_pendingDestroyCaller);
        return;
    }
    if (!m_queue.empty()) {
        ProcessQueue();
        return;
    }
    if (!m_operations.empty())
        return;
    if (m_values.empty()) {
        m_state = Idle;
        return;
    }
    StartPoll();
}

void ValueTable::Tick(std::uint16_t elapsedMs)
{
    if (m_values.empty())
        return;
    // Added in 64 bits and capped, so that a long wait cannot wrap round: 4294967290 plus 10 gives
    // 4294967295 and not 4. Time also counts while a poll is out.
    m_elapsed = std::min<std::uint64_t>(std::uint64_t(m_elapsed) + elapsedMs, UINT32_MAX);
    if (m_state == Idle && m_operations.empty())
        PollCheck();
}

void ValueTable::PollCheck()
{
    ValueTableHost* host = GetValueTableHost();
    std::uint16_t period = host ? host->GetUpdatePeriod() : kDefaultUpdatePeriod;
    // Elapsed time runs from the sending of the last poll. With a period of 200, a reply after 50
    // ms leaves the table idle until Tick brings the sum to 200, while a reply after 250 ms starts
    // the next poll at once.
    if (m_elapsed < period) {
        m_state = Idle;
        return;
    }
    StartPoll();
}

void ValueTable::StartPoll()
{
    m_state = Polling;
    try {
        m_poll.Submit(false);
    } catch (const NetException&) {
        Fail(false);
        PostConnectionFailed();
        return;
    }
    m_elapsed = 0;
}

void ValueTable::OnReply()
{
    // The create, destroy and poll exchanges share one event, and the state tells which of them
    // has finished.
    switch (m_state) {
    case Creating: OnCreateReply(m_request->GetState() == Exchange::Replied); break;
    case Polling: OnPollReply(m_poll->GetState() == Exchange::Replied); break;
    case Destroying: OnDestroyReply(m_request->GetState() == Exchange::Replied); break;
    default: break;
    }
}

void ValueTable::OnCreateReply(bool replied)
{
    FunctionReturnBase* creator = m_caller;
    ByteStream* reply = m_request->GetReply(); // the connection's, valid while its done event runs
    m_request.Reset();
    if (!replied) {
        m_state = Failed;
        FailQueued(ReturnStatus::NotDone, 0);
        Tell(creator, ReturnStatus::Failed, 0);
        return;
    }
    std::uint8_t result = 0;
    try {
        result = reply->ExtractByte();
        if (result == 0)
            m_handle = reply->ExtractDword();
    } catch (const NetException&) {
        m_state = Failed;
        PostConnectionFailed();
        FailQueued(ReturnStatus::NotDone, 0);
        Tell(creator, ReturnStatus::NotDone, 0);
        return;
    }
    if (result != 0) {
        m_state = Failed;
        FailQueued(ReturnStatus::Replied, result);
        Tell(creator, ReturnStatus::Replied, result);
        return;
    }
    // Needs the handle just received, so it is made once here and submitted anew for each poll.
    ByteStream poll(kGetTable);
    poll.AppendDword(m_handle);
    m_poll.Make(m_connection, poll, &m_event);
    // The state is still Creating, so an Add or Destroy called by the creator is put aside and
    // handled below. The table is used after this call, so the creator must not delete it here.
    Tell(creator, ReturnStatus::Replied, 0);
    if (m_destroyPending) {
        m_destroyPending = false;
        SendDestroy(m_pendingDestroyCaller);
        return;
    }
    m_state = Idle;
    if (!m_queue.empty())
        ProcessQueue();
}

void ValueTable::OnPollReply(bool replied)
{
    if (!replied) {
        Fail(false);
        return;
    }
    try {
        ByteStream& reply = *m_poll->GetReply();
        std::uint8_t result = reply.ExtractByte();
        if (result != 0) {
            m_poll.Reset();
            ThrowNetException(kNonZeroTableResult);
        }
        // By index: a delivery may make a value forget its slot, never add or drop one.
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            try {
                if (m_values[i].live)
                    m_values[i].value->OnTableReply(reply);
                else
                    SkipWireValue(reply, m_values[i].typeCode);
            } catch (const NetException& e) {
                // A reply that ends early costs the remaining values this round's delivery, but
                // the table stays in use; another error goes to the outer handler and fails the
                // table.
                if (e.GetMessageId() != MsgId::InvalidReplySyntax)
                    throw;
                break;
            }
        }
    } catch (const NetException&) {
        Fail(false);
        PostConnectionFailed();
        return;
    }
    // What subscribers asked for during the delivery was merely queued, as the state was Polling.
    // It is taken up now, when no loop runs over m_values.
    if (m_destroyPending) {
        m_destroyPending = false;
        SendDestroy(m_pendingDestroyCaller);
    } else if (!m_queue.empty()) {
        ProcessQueue();
    } else {
        PollCheck();
    }
}

void ValueTable::OnDestroyReply(bool replied)
{
    FunctionReturnBase* destroyer = m_caller;
    std::uint8_t result = 0;
    bool decoded = true;
    if (replied) {
        try {
            result = m_request->GetReply()->ExtractByte();
        } catch (const NetException&) {
            decoded = false;
        }
    }
    // Both exchanges go, for the poll request carries the old handle. The destroyer is told last;
    // after a result of 0 the state is New again, and Create can be called on the same object.
    DeleteExchanges();
    if (!replied) {
        m_state = Failed;
        Tell(destroyer, ReturnStatus::Failed, 0);
    } else if (!decoded) {
        m_state = Failed;
        PostConnectionFailed();
        Tell(destroyer, ReturnStatus::NotDone, 0);
    } else {
        m_state = result == 0 ? New : Failed;
        Tell(destroyer, ReturnStatus::Replied, result);
    }
}

void ValueTable::FailQueued(std::uint32_t status, std::uint8_t result)
{
    std::deque<std::unique_ptr<ModificationRequest>> queue;
    queue.swap(m_queue);
    for (auto& request : queue)
        Tell(request->caller, status, result);
}

void ValueTable::Fail(bool fallBack)
{
    // The state comes first, so that callbacks find a failed table, as OnRemoveDone checks. The
    // manager hears before the values, which may turn to it when they subscribe again. m_fallBack
    // is kept for removes still under way.
    m_state = Failed;
    m_fallBack = fallBack;
    if (m_mgr)
        m_mgr->OnTableFailed(this);
    FailQueued(ReturnStatus::NotDone, 0);
    DropValues(fallBack);
}

// A failed table delivers nothing more: its slots stop referring to their values.
void ValueTable::DropValues(bool fallBack)
{
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (!m_values[i].live)
            continue;
        m_values[i].live = false;
        m_values[i].value->OnTableDropped(fallBack);
    }
}

std::unique_ptr<TableOperation> ValueTable::TakeOperation(TableOperation* op)
{
    auto it = std::find_if(m_operations.begin(), m_operations.end(), [op](const auto& p) { return p.get() == op; });
    if (it == m_operations.end())
        return nullptr;
    std::unique_ptr<TableOperation> owned = std::move(*it);
    m_operations.erase(it);
    return owned;
}

// Out of the list before anyone is told: a caller may delete the table, and the operation ends with
// this call either way. Its exchange goes first, as the connection is done with it.
void ValueTable::OnOperationReply(TableOperation* op)
{
    std::unique_ptr<TableOperation> owned = TakeOperation(op);
    if (!owned)
        return;
    const bool replied = owned->m_exchange->GetState() == Exchange::Replied;
    ByteStream* reply = owned->m_exchange->GetReply(); // the connection's, valid for this call
    owned->m_exchange.Reset();
    if (owned->Request().kind == ModificationRequest::Add)
        AddDone(*owned, replied, reply);
    else
        RemoveDone(*owned, replied, reply);
}

void ValueTable::AddDone(TableOperation& op, bool replied, ByteStream* reply)
{
    ModificationRequest& request = op.Request();
    std::uint32_t status = ReturnStatus::Failed;
    std::uint8_t result = 0;
    if (replied) {
        status = ReturnStatus::NotDone;
        try {
            result = reply->ExtractByte();
            if (result == 0) {
                // The index must be that of the next free slot: with three slots it has to be 3. A
                // different one would hand later poll bytes to the wrong values, so the table
                // fails and its values go over to direct reads.
                std::uint16_t index = reply->ExtractWord();
                if (m_state == Failed) {
                    // The table is gone for its values; the control's copy no longer matters.
                } else if (index == m_values.size()) {
                    // With the caller gone the slot starts out dead, yet it is needed, since the
                    // control now sends this value in its poll replies.
                    m_values.push_back({request.value, op.GetTypeCode(), request.caller != nullptr});
                    status = ReturnStatus::Replied;
                } else {
                    Fail(true);
                }
            }
        } catch (const NetException&) {
            status = ReturnStatus::NotDone;
        }
    }
    // Comes before Tell, because the caller may delete the table; Tell needs just the operation,
    // which OnOperationReply still owns.
    Continue();
    Tell(request.caller, status, result);
}

void ValueTable::RemoveDone(TableOperation& op, bool replied, ByteStream* reply)
{
    ModificationRequest& request = op.Request();
    std::uint32_t status = ReturnStatus::Failed;
    std::uint8_t result = 0;
    if (replied) {
        try {
            result = reply->ExtractByte();
            status = ReturnStatus::Replied;
            // The later slots move up one place. Removing the second of three leaves two, so the
            // next add must be given index 2.
            if (result == 0)
                m_values.erase(std::remove_if(m_values.begin(), m_values.end(),
                                              [&](const Slot& s) { return s.value == request.value; }),
                               m_values.end());
        } catch (const NetException&) {
            status = ReturnStatus::NotDone;
        }
    }
    const bool failed = m_state == Failed; // a failed table is never deleted from a callback
    Continue();
    Tell(request.caller, status, result);
    if (failed && request.caller && Contains(request.value)) {
        // A destroy that could not be sent makes the table Failed without DropValues, so the slot
        // may still be live here and is let go now.
        FindSlot(request.value)->live = false;
        request.value->OnTableDropped(m_fallBack);
    }
}
