
/*
 * Checks how a value set reads a control's symbol table and how it is stored and loaded. The set
 * asks for the size with 0x21 and then for pages with 0x22, starting at the first record it lacks,
 * until it has taken as many records as the size named. Tests answer these requests in order
 * through the scripted link and look at the status and result reported, the values kept and the
 * connection's time-out, which a read raises and must restore.
 */
#include "platform/afx/archive.h"
#include "platform/afx/file.h"
#include "server/model/values/valuefactories.h"
#include "server/model/values/valueset.h"
#include "server/model/values/valuetablemgr.h"
#include "tests/server/model/values/fixture.h"

namespace {

class SymbolTable : public ValuesTest {
protected:
    ValueSet set{Conn()};
    FunctionRecorder done;

    // The size request answered with n.
    void Size(int n)
    {
        // Leaves the read waiting for its first page, so the next Reply of a test answers that
        // page request.
        set.ReadSymbolTable(&done);
        EXPECT_EQ(link.Next(), B({0x21}));
        link.Reply(B({0, n >> 8, n & 0xFF}));
    }
    static Bytes Page(int first, std::initializer_list<Bytes> records)
    {
        // After the result comes the index of the first record, which must repeat the one asked
        // for. Tests pass a different index to provoke a mismatch.
        Bytes b = B({0, first >> 8, first & 0xFF});
        for (const Bytes& r : records)
            b.insert(b.end(), r.begin(), r.end());
        return b;
    }
    // A read-only QBInt record named N<i>.
    static Bytes Record(int i) { return B({'N', '0' + i / 10, '0' + i % 10, 0, 0, 0, 0, i, 1, 0x04}); }
};

TEST_F(SymbolTable, EmptyTableIsStillAskedForOnce)
{
    Size(0);
    // Even with nothing to fetch, one page is requested, for 0 records. Its empty answer ends the
    // read well because no record is missing; the same page with records still due ends it with
    // status 0.
    EXPECT_EQ(link.Next(), B({0x22, 0, 0, 0, 0}));
    link.Reply(B({0, 0, 0}));
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{1, 0}}));
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_FALSE(set.IsBusy());
}

TEST_F(SymbolTable, PagesFollowTheRecordsTaken)
{
    Conn()->SetTimeOut(1500);
    Size(30);
    // 1500 + 10000: the read adds to the time-out that was set, and must go back to exactly 1500
    // at the end.
    EXPECT_EQ(Conn()->GetTimeOut(), 11500u); // raised while the read runs
    int next = 0;
    // The control decides how many records a page holds, so the set has to count them. It asks
    // from 0, then 12, then 24, while the second number in the request stays at the total of 30.
    for (int page : {12, 12, 6}) {
        EXPECT_EQ(link.Next(), B({0x22, 0, next, 0, 30}));
        std::vector<Bytes> records;
        Bytes reply = B({0, 0, next});
        for (int i = next; i < next + page; ++i) {
            Bytes r = Record(i);
            reply.insert(reply.end(), r.begin(), r.end());
        }
        link.Reply(reply);
        next += page;
    }
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{1, 0}}));
    ASSERT_EQ(set.GetCount(), 30u);
    EXPECT_EQ(Conn()->GetTimeOut(), 1500u);
    int i = 0;
    for (ValueSetIter it(set); it.Current(); it.Next(), ++i) {
        // The handles were numbered like the records, so this shows that the order is kept across
        // the page borders.
        EXPECT_EQ(it.Current()->GetHandleValue(), std::uint32_t(i));
        EXPECT_EQ(it.Current()->GetTypeCode(), 0x04);
        EXPECT_EQ(it.Current()->GetAccess(), 1);
    }
    EXPECT_EQ(i, 30);
    EXPECT_NE(dynamic_cast<ReadableValue<QBInt>*>(set.Find("N07")), nullptr);
}

TEST_F(SymbolTable, RecordsOfEveryKindMakeTheirValues)
{
    // Nothing marks the end of a record, so the set must work it out from access and type code.
    // Putting the kinds one behind another in a single page makes a wrong length for one record
    // spoil the next.
    Size(6);
    link.Reply(
        Page(0, {
                    // tunable QBInt ABC, handle 7, minimum -5, maximum 100
                    B({'A', 'B', 'C', 0, 0, 0, 0, 7, 2, 0x04, 0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0, 0x64}),
                    // writable boolean: no limits, the next record follows its type code
                    B({'B', 0, 0, 0, 0, 8, 3, 0x01}),
                    // read-only string: no limits
                    B({'S', 0, 0, 0, 0, 9, 1, 0x50}),
                    // read-only record of an unknown type: no value, but counted
                    B({'U', 0, 0, 0, 0, 10, 1, 0x77}),
                    // configure QBString with text limits
                    B({'T', 0, 0, 0, 0, 11, 3, 0x50, 'a', 0, 'z', 0}),
                    // tunable long fixed
                    B({'L', 0, 0, 0, 0, 12, 2, 0x31, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0, 0, 0}),
                }));
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{1, 0}}));
    // Six records were taken but U made no value. It can be skipped because a read-only record
    // ends with its type code, and it still counts towards the size; otherwise the set would ask
    // for a sixth record that does not exist.
    ASSERT_EQ(set.GetCount(), 5u);
    auto* abc = dynamic_cast<ModifiableValue<QBInt>*>(set.Find("ABC"));
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->GetHandleValue(), 7u);
    EXPECT_EQ(abc->GetAccess(), 2);
    EXPECT_EQ(abc->GetMinimum().m_value, -5);
    EXPECT_EQ(abc->GetMaximum().m_value, 100);
    auto* b = dynamic_cast<ModifiableValue<QBBoolean>*>(set.Find("B"));
    ASSERT_NE(b, nullptr);
    // The record held no limits, so 0 and 1 come from our side.
    EXPECT_EQ(b->GetMinimum().m_value, 0);
    EXPECT_EQ(b->GetMaximum().m_value, 1);
    EXPECT_EQ(b->GetAccess(), 3);
    EXPECT_NE(dynamic_cast<ReadableValue<QBString>*>(set.Find("S")), nullptr);
    EXPECT_EQ(dynamic_cast<ModifiableValue<QBString>*>(set.Find("S")), nullptr);
    EXPECT_EQ(set.Find("U"), nullptr);
    auto* t = dynamic_cast<ModifiableValue<QBString>*>(set.Find("T"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetMaximum().m_value, "z");
    auto* l = dynamic_cast<ModifiableValue<QBLongFixed>*>(set.Find("L"));
    ASSERT_NE(l, nullptr);
    // The limits are -1 and 1 + 0x80000000 / 2^32 = 1.5, with the whole part and the fraction kept
    // apart.
    EXPECT_EQ(l->GetMinimum().m_integer, -1);
    EXPECT_EQ(l->GetMaximum().m_fraction, 0x80000000u);
}

TEST_F(SymbolTable, MalformedPagesEndTheReadWithStatusZeroAndKeepEarlierValues)
{
    // The first page brings two of the four records and the second page is spoiled in a different
    // way in each case. The two values already made must stay, and no third page may be requested.
    struct Case {
        const char* what;
        Bytes second;
    } cases[] = {
        {"echo differs", Page(1, {Record(2)})},
        {"record cut short", B({0, 0, 2, 'N', 0, 0, 0})},
        // a writable record of an unknown type: what follows cannot be read
        {"writable unknown type", Page(2, {B({'W', 0, 0, 0, 0, 3, 2, 0x77, 1, 2, 3}), Record(3)})},
        // records remain but the page brings none: asking again would never end
        {"page without records", Page(2, {})},
    };
    for (const Case& c : cases) {
        FunctionRecorder d;
        // The sets are new but the connection is shared, so a request or a raised time-out left
        // behind by one case would show up here or in the next.
        ValueSet s(Conn());
        s.ReadSymbolTable(&d);
        link.Reply(B({0, 0, 4}));
        link.Reply(Page(0, {Record(0), Record(1)}));
        EXPECT_EQ(link.Next(), B({0x22, 0, 2, 0, 4})) << c.what;
        link.Reply(c.second);
        EXPECT_EQ(d.calls, (std::vector<FunctionRecorder::Call>{{0, 0}})) << c.what;
        EXPECT_EQ(s.GetCount(), 2u) << c.what;
        EXPECT_EQ(link.Pending(), 0u) << c.what;
        EXPECT_EQ(Conn()->GetTimeOut(), 1500u) << c.what;
        EXPECT_FALSE(s.IsBusy());
    }
}

TEST_F(SymbolTable, SizeFailuresLeaveTheValuesAlone)
{
    Size(1);
    link.Reply(Page(0, {Record(0)}));
    ASSERT_EQ(set.GetCount(), 1u);
    // In the first case the control refuses, and its result 5 is passed on with status 1. In the
    // second the result is good but one of the two size bytes is missing, which gives status 0.
    // Neither may cost the set the value it already has.
    struct Case {
        Bytes reply;
        std::uint32_t status;
        std::uint8_t result;
    } cases[] = {{B({5}), 1, 5}, {B({0, 1}), 0, 0}};
    for (const Case& c : cases) {
        FunctionRecorder d;
        set.ReadSymbolTable(&d);
        link.Reply(c.reply);
        EXPECT_EQ(d.calls, (std::vector<FunctionRecorder::Call>{{c.status, c.result}}));
        EXPECT_EQ(set.GetCount(), 1u);
    }
    FunctionRecorder d;
    set.ReadSymbolTable(&d);
    // The failing line comes last because it stays aborted and could not answer further cases.
    link.FailAll();
    EXPECT_EQ(d.calls, (std::vector<FunctionRecorder::Call>{{2, 0}}));
    EXPECT_EQ(set.GetCount(), 1u);
}

TEST_F(SymbolTable, NonZeroResultAndFailureOfAPage)
{
    Size(3);
    // A page can be refused just like the size: status 1 with the control's own result. The
    // time-out was raised by then, so this way out has to restore it too.
    link.Reply(B({7}));
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{1, 7}}));
    EXPECT_EQ(Conn()->GetTimeOut(), 1500u);
    FunctionRecorder d;
    // Starting again works only if the refusal has left the set no longer busy.
    set.ReadSymbolTable(&d);
    link.Reply(B({0, 0, 3}));
    link.FailAll();
    EXPECT_EQ(d.calls, (std::vector<FunctionRecorder::Call>{{2, 0}}));
    EXPECT_EQ(Conn()->GetTimeOut(), 1500u);
}

TEST_F(SymbolTable, SecondReadWhileOneRunsIsRefusedAtOnce)
{
    Size(1);
    FunctionRecorder second;
    set.ReadSymbolTable(&second);
    // The refusal comes at once and through the caller's own callback, while the read under way
    // goes on and reports to the first one. This differs from StartRead on a value, which ignores
    // a second caller silently.
    EXPECT_EQ(second.calls, (std::vector<FunctionRecorder::Call>{{0, 0}}));
    link.Reply(Page(0, {Record(0)}));
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{1, 0}}));
    // A set without a connection refuses in the same way, so the recorder now holds two calls.
    ValueSet unconnected;
    unconnected.ReadSymbolTable(&second);
    EXPECT_EQ(second.calls.size(), 2u);
}

TEST_F(SymbolTable, NewValuesGetTheTableManager)
{
    ValueTableMgr mgr(Conn());
    set.SetTableMgr(&mgr);
    Size(1);
    link.Reply(Page(0, {Record(0)}));
    auto* v = dynamic_cast<ReadableValue<QBInt>*>(set.GetAt(0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetTableMgr(), &mgr);
    // The manager is local to this test and goes before the set of the fixture, so the values that
    // point to it have to be deleted first.
    set.DeleteValues();
}

// The set of a file: connections are stored by their own classes, so these values have none.
TEST_F(SymbolTable, StoredSetLoadsBackInOrderWithLimits)
{
    ValueSet set;
    auto add = [&](const char* name, std::uint32_t h, std::uint8_t access, std::uint8_t type, Bytes limits) {
        // CreateValue takes the limits from this stream, minimum first. An empty stream afterwards
        // shows that it read exactly what access and type call for, nothing in the case of B and
        // S.
        ByteStream s(std::span<const std::uint8_t>(limits.data(), limits.size()));
        Value* v = set.CreateValue(Text(name), Handle(h), access, type, s);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(s.IsEmpty());
        // From here on the set holds the value.
        set.Adopt(v);
    };
    add("ABC", 7, 2, 0x04, B({0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0, 0x64}));
    add("B", 8, 3, 0x01, B({}));
    add("S", 9, 1, 0x50, B({}));
    // The bytes are the floats -1.0 and 1.0.
    add("F", 10, 2, 0x20, B({0xBF, 0x80, 0, 0, 0x3F, 0x80, 0, 0}));
    ASSERT_EQ(set.GetCount(), 4u);
    afx::CMemFile file;
    {
        ValueFactories factories;
        afx::CArchive ar(&file, afx::CArchive::store);
        set.Serialize(ar);
        ar.Close();
    }
    // Null references, the count, then the first value: factory 20 (modifiable int), id 1, and its
    // body: name, handle, access, two null references, maximum before minimum.
    const Bytes head = B({0, 0, 0, 0, 4, 0, 0, 20, 0, 1,    0, 0, 0, 3,    'A',  'B',  'C',
                          7, 0, 0, 0, 2, 0, 0, 0,  0, 0x64, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF});
    // In the stored body the handle and the limits have their least significant byte first, the
    // reverse of the wire form: 100 arrived as 0, 0, 0, 0x64 and is stored as 0x64, 0, 0, 0. The
    // size is checked first because the comparison below copies that many bytes.
    ASSERT_GE(file.Data().size(), head.size());
    EXPECT_EQ(Bytes(file.Data().begin(), file.Data().begin() + head.size()), head);
    ValueSet loaded;
    const std::vector<std::uint8_t> bytes = file.Data();
    {
        afx::CMemFile in(bytes);
        ValueFactories factories;
        afx::CArchive ar(&in, afx::CArchive::load);
        loaded.Serialize(ar);
    }
    ASSERT_EQ(loaded.GetCount(), 4u);
    EXPECT_EQ(loaded.GetTotal(), 4u);
    const char* names[] = {"ABC", "B", "S", "F"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.GetAt(i)->GetName().m_value, names[i]);
        EXPECT_EQ(loaded.GetAt(i)->GetHandleValue(), set.GetAt(i)->GetHandleValue());
        EXPECT_EQ(loaded.GetAt(i)->GetAccess(), set.GetAt(i)->GetAccess());
        EXPECT_EQ(loaded.GetAt(i)->GetTypeCode(), set.GetAt(i)->GetTypeCode());
    }
    auto* abc = dynamic_cast<ModifiableValue<QBInt>*>(loaded.GetAt(0));
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->GetMinimum().m_value, -5);
    EXPECT_EQ(abc->GetMaximum().m_value, 100);
    // Being kept up to date is not part of the file, so a loaded value starts outside of tables
    // and direct reads.
    EXPECT_EQ(abc->GetTableState(), ReadableValue<QBInt>::NotKept);
    auto* f = dynamic_cast<ModifiableValue<QBFloat>*>(loaded.GetAt(3));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetMinimum().m_value, -1.0f);
    EXPECT_EQ(f->GetMaximum().m_value, 1.0f);
    EXPECT_NE(dynamic_cast<ReadableValue<QBString>*>(loaded.GetAt(2)), nullptr);
    // Every truncated prefix fails with the archive exception and leaks nothing.
    for (std::size_t cut = 0; cut + 1 < bytes.size(); cut += 3) {
        afx::CMemFile part(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        ValueFactories factories;
        afx::CArchive ar(&part, afx::CArchive::load);
        ValueSet broken;
        EXPECT_THROW(broken.Serialize(ar), afx::CArchiveException) << cut;
    }
}

} // namespace

namespace {

TEST_F(SymbolTable, RefusedRequestEndsTheReadWithStatusZero)
{
    // Even the one-byte size request is too long now. The set turns the refusal into status 0 for
    // its callback, whereas StartRead on a value lets the exception through.
    Conn()->SetMaxMessage(0);
    set.ReadSymbolTable(&done);
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{0, 0}}));
    EXPECT_FALSE(set.IsBusy());
    Conn()->SetMaxMessage(4); // the size fits, the page request (5 bytes) does not
    FunctionRecorder d;
    set.ReadSymbolTable(&d);
    // The page request is refused while the answer to the size is being handled. By then the
    // time-out is raised and the set busy, so both have to be undone on this way out as well.
    link.Reply(B({0, 0, 3}));
    EXPECT_EQ(d.calls, (std::vector<FunctionRecorder::Call>{{0, 0}}));
    EXPECT_FALSE(set.IsBusy());
    EXPECT_EQ(Conn()->GetTimeOut(), 1500u);
}

TEST_F(SymbolTable, ArbitraryPagesNeverCrashAndAlwaysEnd)
{
    // A fixed seed gives the same pages in each run, so a failure can be repeated.
    std::uint32_t seed = 777;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 300; ++round) {
        ValueSet s(Conn());
        FunctionRecorder d;
        s.ReadSymbolTable(&d);
        link.Reply(B({0, 0, int(rnd() % 5)}));
        // A page either brings a record or ends the read, so a size of at most 4 is settled within
        // four pages; 20 leaves plenty of room.
        for (int page = 0; page < 20 && d.calls.empty(); ++page) {
            // The right index lets the random bytes get as far as the record parser. GetCount
            // leaves out skipped records, so after one of those the index falls behind and the
            // mismatch ends the read.
            Bytes reply = B({0, 0, int(s.GetCount())});
            const int len = int(rnd() % 24);
            // About half of the bytes are held to 0 to 3, which makes closing zeros and valid
            // access codes common enough for some records to be accepted.
            for (int k = 0; k < len; ++k)
                reply.push_back(std::uint8_t(rnd() % 2 ? rnd() % 4 : rnd()));
            link.Reply(reply);
        }
        // Exactly one report per read, whatever the pages held: none would leave the caller
        // waiting, and two would tell it twice.
        EXPECT_EQ(d.calls.size(), 1u);
        EXPECT_FALSE(s.IsBusy());
    }
}

} // namespace
