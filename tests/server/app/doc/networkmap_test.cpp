// The network map's workflows over scripted connections: what each reply of a control does to
// its entry, the messages shown, and the document's idle state.

#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/networkmapdocument.h"
#include "server/link/core/messageids.h"
#include "server/model/control/qbcontrol.h"
#include "tests/server/app/doc/scratchapp.h"
#include "tests/support/qtapplication.h"
#include "tests/support/scriptedlink.h"
#include "tests/support/tempdir.h"

#include "platform/afx/winapp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Registering the environment in an initializer makes it known before main runs the tests, so Qt's
// application object is up before the first of them. GoogleTest takes ownership of the raw pointer
// and deletes it.
const auto* const g_qt = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

using testsupport::Bytes;
using testsupport::ScriptedLink;

// Takes ints so that character literals and byte constants mix in one list; a value above 255
// would lose its high bits here.
Bytes B(std::initializer_list<int> bytes)
{
    Bytes b;
    for (int v : bytes)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// Builds a good identifier reply: a zero status byte, the text, a closing zero. Id("PUMP") is 00
// 50 55 4D 50 00, and Id("") is two zero bytes, which the map takes as a blank identifier rather
// than a garbled reply.
Bytes Id(const std::string& text)
{
    Bytes b;
    b.push_back(0);
    for (char c : text)
        b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
    return b;
}

constexpr std::uint8_t kReadControlID = 0x52;
constexpr std::uint8_t kReadApplicationID = 0x54;

// Records what the map tells its document instead of acting on it. The tests compare the recorded
// calls, so a call too many fails as surely as a missing one.
class FakeDocument : public NetworkMapDocument {
public:
    QBNetwork* GetNetwork() const override { return nullptr; }
    CServerMsgBox* GetMessageBox() const override { return nullptr; }
    void SetBusy(std::uint32_t id) override { busy.push_back(id); }
    void SetIdle() override { ++idle; }
    void OnControlAdded(QBControl* control) override { added.push_back(control); }
    // The modal flag is kept beside the message because the two workflows differ in it: failures
    // after AddControl show their notice with false, mismatches against a file's values with true.
    void ShowNotice(std::uint32_t id, bool modal) override { notices.push_back({id, modal}); }

    std::vector<std::uint32_t> busy;
    int idle = 0;
    std::vector<QBControl*> added;
    struct Notice {
        std::uint32_t id;
        bool modal;
        bool operator==(const Notice&) const = default;
    };
    std::vector<Notice> notices;
};

// One control on a scripted line (multidrop at an address, or point-to-point), connected.
struct Line {
    // The member order matters: the control is built on the link's connection, so the link has to
    // be constructed first and destroyed last. The connection comes up only after both exist. With
    // the default address, names carry no suffix ("PUMP"); with address 3 they become "PUMP[3]".
    explicit Line(int address = -1) : link(address), control(&link.Conn()) { link.ConnectNow(); }
    ScriptedLink link;
    QBControl control;
};

class NetworkMap : public testing::Test {
protected:
    void SetUp() override { m_app = scratchapp::StartScratchApp(m_dir.Path()); }
    void TearDown() override
    {
        // The map goes while the application is still running; ending the application first would
        // leave the map's destructor without it.
        m_map.reset();
        scratchapp::EndScratchApp(m_app);
    }
    CNetworkMap& Map()
    {
        // The map is built on first use, not in SetUp, so a test can write profile defaults first
        // and have the new map start from them. Building it also reports busy and then idle to the
        // document, so idle counts start at 1 after the first call.
        if (!m_map)
            m_map = std::make_unique<CNetworkMap>(&doc);
        return *m_map;
    }
    // Takes the control's identifier and application identifier requests with good answers.
    static void AnswerIdentity(Line& line, const std::string& id, const std::string& application)
    {
        // The second request is sent only after the first reply, so the order of these steps is
        // fixed. A failed ASSERT leaves this helper alone; the calling test carries on.
        ASSERT_EQ(line.link.Next(), B({kReadControlID}));
        line.link.Reply(Id(id));
        ASSERT_EQ(line.link.Next(), B({kReadApplicationID}));
        line.link.Reply(Id(application));
    }
    // An entry as the file loader leaves it, verification started.
    CControlProperties& Loaded(Line& line, const std::string& alias, const std::string& id, const std::string& app)
    {
        auto entry = std::make_unique<CControlProperties>();
        entry->SetControl(&line.control);
        entry->SetControlID(id);
        entry->SetApplicationID(app);
        CControlProperties& raw = *entry;
        EXPECT_TRUE(Map().AddLoadedEntry(alias, std::move(entry)));
        raw.StartVerification();
        return raw;
    }

    testsupport::TempDir m_dir{"qbmap"};
    std::unique_ptr<afx::CWinApp> m_app;
    FakeDocument doc;
    std::unique_ptr<CNetworkMap> m_map;
};

TEST_F(NetworkMap, AMapWithoutConnectedControlsIsBusyThenIdleAtOnce)
{
    // Construction by itself produces the busy and idle calls checked here. With no profile values
    // written, the time-out is 1500 and the retry count 1.
    Map();
    EXPECT_EQ(doc.busy, (std::vector<std::uint32_t>{36896}));
    EXPECT_EQ(doc.idle, 1);
    EXPECT_EQ(Map().GetTimeOut(), 1500u);
    EXPECT_EQ(Map().GetRetries(), 1u);
    ScriptedLink idle; // never connected
    QBControl control(&idle.Conn());
    // The link was not brought up with ConnectNow, so the control is passed over: no entry is made
    // and no request goes out.
    Map().AddControl(&control);
    EXPECT_EQ(Map().GetCount(), 0u);
    EXPECT_EQ(idle.Pending(), 0u);
}

TEST_F(NetworkMap, AScannedControlIsReadAndEnteredUnderItsName)
{
    // These have to be written before the first Map() call, which is where the map is built.
    m_app->WriteProfileInt("Default Settings", "TimeOut", 2250);
    m_app->WriteProfileInt("Default Settings", "Retries", 3);
    Line line(3);
    Map().AddControl(&line.control);
    // Adding the control passes the map's two settings on to its connection, before any reply has
    // come in.
    EXPECT_EQ(line.link.Conn().GetTimeOut(), 2250u);
    EXPECT_EQ(line.link.Conn().GetRetries(), 3u);
    ASSERT_EQ(Map().GetCount(), 1u);
    EXPECT_EQ(Map().GetEntries().begin()->first, "0") << "the temporary key";
    AnswerIdentity(line, "PUMP", "APP1");
    // The identifier reply and the address together make the key: "PUMP" at address 3 turns the
    // entry "0" into "PUMP[3]".
    EXPECT_EQ(Map().GetControl("PUMP[3]"), &line.control);
    const CControlProperties& entry = *Map().GetEntries().at("PUMP[3]");
    EXPECT_EQ(entry.GetApplicationID(), "APP1");
    EXPECT_EQ(entry.GetStep(), CControlProperties::Step::ReadingSymbolTable);
    EXPECT_NE(entry.GetSymbolDialog(), nullptr);
    EXPECT_EQ(doc.idle, 1) << "only the empty start went idle";
    // The symbol table's size is refused: status 1 still makes the control ready.
    ASSERT_EQ(line.link.Pending(), 1u);
    line.link.Reply(B({1}));
    EXPECT_EQ(doc.added, (std::vector<QBControl*>{&line.control}));
    // The symbol dialog lasts as long as the table is being read. Its end also ends the last
    // running workflow, which takes the idle count from 1 to 2.
    EXPECT_EQ(entry.GetSymbolDialog(), nullptr);
    EXPECT_EQ(doc.idle, 2);
    EXPECT_EQ(Map().FindAlias("PUMP[3]"), "PUMP[3]");
    EXPECT_EQ(Map().FindAliasOf(&line.control), "PUMP[3]");
    EXPECT_TRUE(doc.notices.empty());
}

// Each failing step: the entry goes with its message, no later request is made, the document
// goes idle, the control gets no topic.
struct FailCase {
    const char* name;
    int step;                   // 0 control identifier, 1 application identifier, 2 symbol table
    std::optional<Bytes> reply; // none: the control does not answer
    // Empty when the entry goes silently, as it does for the nonzero status replies to the two
    // identifier requests.
    std::optional<std::uint32_t> notice;
};

class FailingStep : public NetworkMap, public testing::WithParamInterface<FailCase> {};

TEST_P(FailingStep, RemovesTheEntryWithItsMessage)
{
    const FailCase& c = GetParam();
    Line line;
    Map().AddControl(&line.control);
    // Sampled after AddControl because building the map has already gone idle once; the failure
    // has to add exactly one more.
    const int idleBefore = doc.idle;
    // Steps before the failing one get good answers: a case with step 2 passes through both
    // blocks, one with step 0 through neither.
    if (c.step >= 1) {
        ASSERT_EQ(line.link.Next(), B({kReadControlID}));
        line.link.Reply(Id("PUMP"));
    }
    if (c.step >= 2) {
        ASSERT_EQ(line.link.Next(), B({kReadApplicationID}));
        line.link.Reply(Id("APP1"));
    }
    ASSERT_EQ(line.link.Pending(), 1u);
    if (c.reply)
        line.link.Reply(*c.reply);
    else
        line.link.FailAll();
    EXPECT_EQ(Map().GetCount(), 0u);
    EXPECT_EQ(line.link.Pending(), 0u) << "nothing further is asked";
    EXPECT_TRUE(doc.added.empty());
    EXPECT_EQ(doc.idle, idleBefore + 1);
    if (c.notice)
        EXPECT_EQ(doc.notices, (std::vector<FakeDocument::Notice>{{*c.notice, false}}));
    else
        EXPECT_TRUE(doc.notices.empty());
}

// The garbled replies begin with status 0 but break off: "PU" and "A" lack their closing zero, and
// the symbol table reply has one byte after its status. Status 1 for the symbol table is not
// listed, since it makes the control ready. The names become test names, so they must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Workflow, FailingStep,
                         testing::Values(FailCase{"BlankIdentifier", 0, Id(""), MsgId::BlankControlId},
                                         FailCase{"IdentifierNoReply", 0, std::nullopt, MsgId::NoControlIdReply},
                                         FailCase{"IdentifierGarbled", 0, B({0, 'P', 'U'}), MsgId::PoorCommunications},
                                         FailCase{"IdentifierNonZero", 0, B({3}), std::nullopt},
                                         FailCase{"ApplicationNoReply", 1, std::nullopt, MsgId::NoApplicationIdReply},
                                         FailCase{"ApplicationGarbled", 1, B({0, 'A'}), MsgId::PoorCommunications},
                                         FailCase{"ApplicationNonZero", 1, B({2}), std::nullopt},
                                         FailCase{"SymbolTableNoReply", 2, std::nullopt, MsgId::NoSymbolTableReply},
                                         FailCase{"SymbolTableGarbled", 2, B({0, 1}), MsgId::PoorCommunications}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkMap, ABlankIdentifierOnAMultidropLineIsStillBlank)
{
    // The address would turn an empty identifier into "[5]"; the blank check must not be misled by
    // that suffix.
    Line line(5);
    Map().AddControl(&line.control);
    line.link.Next();
    line.link.Reply(Id(""));
    EXPECT_EQ(Map().GetCount(), 0u);
    EXPECT_EQ(doc.notices, (std::vector<FakeDocument::Notice>{{MsgId::BlankControlId, false}}));
}

TEST_F(NetworkMap, TheLastOfSeveralFailingControlsSendsTheDocumentIdle)
{
    Line a(3), b(5);
    Map().AddControl(&a.control);
    Map().AddControl(&b.control);
    // Counts the workflows still running. It falls from 2 to 0 as one control gives no answer and
    // the other replies with status 7; both kinds of failure have to count down, or the document
    // would stay busy.
    EXPECT_EQ(Map().GetPending(), 2);
    const int idleBefore = doc.idle;
    a.link.FailAll();
    EXPECT_EQ(doc.idle, idleBefore) << "one workflow is still running";
    b.link.Reply(B({7}));
    EXPECT_EQ(doc.idle, idleBefore + 1);
    EXPECT_EQ(Map().GetPending(), 0);
    EXPECT_EQ(Map().GetCount(), 0u);
}

TEST_F(NetworkMap, TwoControlsWithOneNameKeepTheSecondUnderItsTemporaryKey)
{
    // Neither line has an address to tell the controls apart, so both ask for the key "PUMP". The
    // first to be read gets it, and the second must not replace that entry.
    Line a, b;
    Map().AddControl(&a.control);
    Map().AddControl(&b.control);
    AnswerIdentity(a, "PUMP", "APP");
    AnswerIdentity(b, "PUMP", "APP");
    EXPECT_EQ(Map().GetControl("PUMP"), &a.control);
    EXPECT_EQ(Map().GetControl("1"), &b.control);
    EXPECT_EQ(Map().FindAliasOf(&b.control), "1");
}

TEST_F(NetworkMap, MoveEntryNeedsAKnownIdentifierAndAFreeKey)
{
    Line a(3), b(5);
    Map().AddControl(&a.control);
    Map().AddControl(&b.control);
    AnswerIdentity(a, "PUMP", "APP");
    AnswerIdentity(b, "FAN", "APP");
    // The two refusals differ: here the source key is unknown, in the next call the target is
    // taken. Neither may disturb the existing entries.
    EXPECT_FALSE(Map().MoveEntry("NONE", "X"));
    EXPECT_FALSE(Map().MoveEntry("PUMP[3]", "FAN[5]"));
    EXPECT_EQ(Map().GetControl("PUMP[3]"), &a.control);
    EXPECT_TRUE(Map().MoveEntry("PUMP[3]", "Feed"));
    EXPECT_EQ(Map().GetControl("Feed"), &a.control);
    // Moving changes the key but not the identifier. GetControlID looks up by key, so the old key
    // now gives an empty string, while FindAlias goes the other way, from identifier to key.
    EXPECT_EQ(Map().GetControlID("Feed"), "PUMP[3]");
    EXPECT_EQ(Map().GetControlID("PUMP[3]"), "");
    EXPECT_EQ(Map().FindAlias("PUMP[3]"), "Feed");
}

// A control listed in a file: connected again, then checked against what the file says.
struct VerifyCase {
    const char* name;
    bool disableChecking;
    const char* id;  // as the control answers now
    const char* app; // as the control answers now
    // Empty when the control is accepted and its entry stays in the map.
    std::optional<std::uint32_t> notice;
};

class Verification : public NetworkMap, public testing::WithParamInterface<VerifyCase> {};

TEST_P(Verification, ComparesTheIdentifiersWithTheStoredOnes)
{
    const VerifyCase& c = GetParam();
    m_app->WriteProfileInt("Default Settings", "DisableControlIDChecking", c.disableChecking ? 1 : 0);
    // Unlike a Line, this link is not connected yet, so verification has to send a connect of its
    // own first.
    ScriptedLink link;
    QBControl control(&link.Conn());
    Connection::ErrorDispatch* before = link.Conn().GetErrorCallback();
    // Built without the document, so construction cannot report idle to it; the single idle call
    // expected below covers the verification.
    auto map = std::make_unique<CNetworkMap>();
    map->SetDocument(&doc);
    auto entry = std::make_unique<CControlProperties>();
    entry->SetControl(&control);
    entry->SetControlID("PUMP");
    entry->SetApplicationID("APP1");
    // Taken before the move, since the map owns the entry afterwards and the pointer here is then
    // null.
    CControlProperties& raw = *entry;
    ASSERT_TRUE(map->AddLoadedEntry("Boiler1", std::move(entry)));
    raw.StartVerification();
    EXPECT_NE(link.Conn().GetErrorCallback(), before) << "the entry answers link errors while it connects";
    auto connect = link.TakeOne();
    ASSERT_EQ(connect.kind, PacketKind::Connect);
    link.ReplyConnect(connect);
    // The entry borrows the connection's error callback for the connect alone and puts the earlier
    // one back once it succeeds.
    EXPECT_EQ(link.Conn().GetErrorCallback(), before);
    ASSERT_EQ(link.Next(), B({kReadControlID}));
    link.Reply(Id(c.id));
    // Asked even when the identifier already differs from the stored one, so a mismatch has its
    // effect only after both replies.
    ASSERT_EQ(link.Next(), B({kReadApplicationID}));
    link.Reply(Id(c.app));
    EXPECT_EQ(link.Pending(), 0u) << "the symbol table is not read again";
    EXPECT_EQ(doc.idle, 1);
    if (c.notice) {
        EXPECT_EQ(doc.notices, (std::vector<FakeDocument::Notice>{{*c.notice, true}}));
        EXPECT_EQ(map->GetCount(), 0u);
        EXPECT_TRUE(doc.added.empty());
    } else {
        EXPECT_TRUE(doc.notices.empty());
        EXPECT_EQ(doc.added, (std::vector<QBControl*>{&control}));
        EXPECT_EQ(map->GetControl("Boiler1"), &control);
    }
    map.reset();
}

// The setting switches off the identifier check alone. With it on, "FAN" passes for the stored
// "PUMP", but "APP2" against "APP1" still removes the entry.
INSTANTIATE_TEST_SUITE_P(
    FromFile, Verification,
    testing::Values(VerifyCase{"Unchanged", false, "PUMP", "APP1", std::nullopt},
                    VerifyCase{"IdentifierChanged", false, "FAN", "APP1", MsgId::ControlIdChanged},
                    VerifyCase{"IdentifierChangedUnchecked", true, "FAN", "APP1", std::nullopt},
                    VerifyCase{"ApplicationChanged", false, "PUMP", "APP2", MsgId::ApplicationChanged},
                    VerifyCase{"ApplicationChangedUnchecked", true, "FAN", "APP2", MsgId::ApplicationChanged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkMap, AnEntryDeletedWhileConnectingGivesTheErrorCallbackBack)
{
    ScriptedLink link;
    QBControl control(&link.Conn());
    Connection::ErrorDispatch* before = link.Conn().GetErrorCallback();
    {
        // The inner scope destroys the map and its entry while the connect is unanswered; link and
        // control stand outside so that they outlive both.
        CNetworkMap map;
        map.SetDocument(&doc);
        auto entry = std::make_unique<CControlProperties>();
        entry->SetControl(&control);
        entry->SetControlID("PUMP");
        CControlProperties& raw = *entry;
        map.AddLoadedEntry("PUMP", std::move(entry));
        raw.StartVerification();
    }
    EXPECT_EQ(link.Conn().GetErrorCallback(), before);
    // The connect still out is answered into a disarmed callback.
    link.ReplyConnect(link.TakeOne());
    EXPECT_TRUE(doc.notices.empty());
}

TEST_F(NetworkMap, ErrorOptionsReachEveryEntrysConnection)
{
    Line a(3), b(5);
    Map().AddControl(&a.control);
    Map().AddControl(&b.control);
    // Both values are too wide on purpose. The connection ends up with the low 16 bits of the
    // time-out, 0x2345, and the low 8 bits of the retries, 7.
    Map().SetTimeOut(0x12345);
    Map().SetRetries(0x107);
    // The controls are still waiting for their identifier replies, so the settings also have to
    // reach entries held under temporary keys.
    Map().ApplyErrorOptions();
    for (Line* line : {&a, &b}) {
        EXPECT_EQ(line->link.Conn().GetTimeOut(), 0x2345u);
        EXPECT_EQ(line->link.Conn().GetRetries(), 7u);
    }
}

} // namespace
