/*
 * Checks what CServerMsgBox asks a presenter to show, using a scripted one that records layouts
 * and supplies answers in place of a user. A call gives a message id plus the caller's caption,
 * style and help; a matching table row takes precedence, extra text is added to the caption, and
 * the resulting layout is compared. Modal answers are queued beforehand, while modeless boxes stay
 * open until the test presses a button. Further tests cover a callback whose receiver is destroyed
 * before the answer, and the record a box leaves in an archive.
 */
#include "platform/afx/archive.h"
#include "platform/afx/file.h"
#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/msg/servermsgbox.h"
#include "server/app/msg/stringtable.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using afx::MsgBoxButton;
using afx::MsgBoxIcon;
using afx::MsgBoxLayout;
using afx::MsgBoxOwner;

struct Owner : MsgBoxOwner {
    void OnBoxHelp(std::uint32_t) override {}
};

std::vector<int> Ids(const MsgBoxLayout& layout)
{
    std::vector<int> ids;
    for (const MsgBoxButton& b : layout.buttons)
        ids.push_back(b.id);
    return ids;
}

class ServerMsgBoxTest : public testing::Test {
protected:
    const MsgBoxLayout& LastShown() const { return screen.History().back().layout; }

    // The scripted presenter is not passed to the boxes but still receives them, so it is declared
    // ahead of box to exist first and go last.
    ScriptedMsgBoxPresenter screen;
    CServerMsgBox box;
    Owner owner;
};

struct TableCase {
    std::uint32_t id;
    const char* caption;
    MsgBoxIcon icon;
    std::vector<int> buttons; // Help included, as shown modeless
    int defaultId;
    std::uint32_t helpId;
};

TEST_F(ServerMsgBoxTest, BoxesFollowTheTable)
{
    // A help value of 0 in a row is a real setting: 36927 is called with 0x4242 yet ends with no
    // topic and no Help button. Rows using kHelpDefault give 0x30000 plus the message id.
    const TableCase cases[] = {
        {36927, "Error", MsgBoxIcon::Information, {IDYES, IDNO}, IDYES, 0},
        {36914, "Caller", MsgBoxIcon::Information, {IDOK, IDCANCEL, IDHELP}, IDCANCEL, 0x39032},
        {36924, "Caller", MsgBoxIcon::Information, {IDOK, IDCANCEL}, IDOK, 0},
        {36912, "Scan Error", MsgBoxIcon::Stop, {IDRETRY, IDCANCEL, IDHELP}, IDRETRY, 0x39030},
        {36917, "Error", MsgBoxIcon::Information, {IDOK, IDHELP}, IDOK, 0x30000 + 36917},
        {37008, "Network Device Error", MsgBoxIcon::Stop, {IDOK, IDHELP}, IDOK, 0x30000 + 37008},
        {37053, "Network Transport Error", MsgBoxIcon::Stop, {IDRETRY, IDCANCEL, IDHELP}, IDRETRY, 0x30000 + 37053},
        {37054, "Network Transport Error", MsgBoxIcon::Stop, {IDRETRY, IDCANCEL}, IDRETRY, 0},
        {37031, "Control Reply Error", MsgBoxIcon::Stop, {IDOK}, IDOK, 0},
        // Outside the table: the caller's caption, style (here Yes/No/Cancel, exclamation, third
        // button default) and help stay.
        {37062, "Caller", MsgBoxIcon::Exclamation, {IDYES, IDNO, IDCANCEL, IDHELP}, IDCANCEL, 0x4242},
    };
    const std::uint32_t callerCaption = 36984; // "Error in DDE command"
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Caption "Caller" is the text of the caller's caption id with the table leaving it.
        const std::string callerText = "Error in DDE command";
        const std::string expected = std::string(c.caption) == "Caller" ? callerText : c.caption;

        // The style passed here matches none of the rows, so a button set or icon taken from the
        // wrong side shows up.
        ASSERT_TRUE(box.ShowModeless(c.id, callerCaption, MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON3, 0x4242));
        ASSERT_EQ(screen.OpenCount(), 1u);
        const MsgBoxLayout& shown = screen.Open();
        EXPECT_EQ(shown.caption, expected);
        EXPECT_EQ(shown.text, ServerText(c.id));
        EXPECT_EQ(shown.icon, c.icon);
        EXPECT_EQ(Ids(shown), c.buttons);
        ASSERT_NE(shown.DefaultButton(), nullptr);
        EXPECT_EQ(shown.DefaultButton()->id, c.defaultId);
        EXPECT_EQ(shown.helpId, c.helpId);
        ASSERT_TRUE(screen.PressEscape());
    }
}

TEST_F(ServerMsgBoxTest, ModalBoxesFollowTheTableAndNeedAnOwnerForHelp)
{
    // Queued before the call, because ShowModal returns with the scripted answer. Yes/No comes
    // from the row despite the OK/Cancel passed in.
    screen.QueueModalAnswer(IDNO);
    EXPECT_EQ(box.ShowModal(36927, 36984, MB_OKCANCEL | MB_ICONHAND, kHelpDefault), IDNO);
    EXPECT_EQ(LastShown().caption, "Error");
    EXPECT_EQ(Ids(LastShown()), (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(LastShown().icon, MsgBoxIcon::Information);

    box.ShowModal(36914, 0, 0, 0);
    EXPECT_EQ(Ids(LastShown()), (std::vector<int>{IDOK, IDCANCEL})) << "no owner, no Help";
    EXPECT_EQ(LastShown().DefaultButton()->id, IDCANCEL);

    // The test above got Help for the same message modeless and without an owner; a modal box
    // needs an owner to receive the request.
    box.SetOwner(&owner);
    box.ShowModal(36914, 0, 0, 0);
    EXPECT_EQ(Ids(LastShown()), (std::vector<int>{IDOK, IDCANCEL, IDHELP}));
    EXPECT_EQ(LastShown().helpId, 0x39032u);
    EXPECT_TRUE(screen.History().back().owned);
}

TEST_F(ServerMsgBoxTest, ExtraTextIsAppendedToTheCaption)
{
    // The separator appears when both parts exist: a caption without extra text gets no colon, and
    // extra text without a caption stands alone. 37062 and 37099 have no row, so their caption is
    // whatever the caller's id gives.
    const struct {
        std::uint32_t id;
        std::uint32_t captionId;
        const char* extra;
        const char* caption;
    } cases[] = {
        {37010, 0, "COM1", "Network Device Error: COM1"},
        {37062, 0, "QB1[3]", "QB1[3]"},
        {37099, 36984, "WriteProgramMemory", "Error in DDE command: WriteProgramMemory"},
        {37010, 0, "", "Network Device Error"},
        {37062, 0, "", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(box.ShowModeless(c.id, c.extra, c.captionId, 0, 0));
        EXPECT_EQ(screen.Open().caption, c.caption) << c.id << " " << c.extra;
        ASSERT_TRUE(screen.Press(IDOK));
    }
}

TEST_F(ServerMsgBoxTest, NetExceptionsAreShownWithTheirTableRow)
{
    screen.QueueModalAnswer(IDRETRY);
    EXPECT_EQ(box.ReportNetException(NetException(37053)), IDRETRY);
    EXPECT_EQ(LastShown().caption, "Network Transport Error");
    EXPECT_EQ(LastShown().text, "The control did not reply to the last request.");

    // 37062 has no row, so nothing replaces the empty caption and the plain style, which means a
    // single OK and no icon.
    box.ReportNetException(NetException(37062));
    EXPECT_EQ(LastShown().caption, "");
    EXPECT_EQ(Ids(LastShown()), (std::vector<int>{IDOK}));
    EXPECT_EQ(LastShown().icon, MsgBoxIcon::None);

    EXPECT_TRUE(box.ReportNetExceptionModeless(NetException(37010)));
    ASSERT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Open().caption, "Network Device Error");
    ASSERT_TRUE(screen.Press(IDOK)) << "the box's own callback takes the answer";
    EXPECT_EQ(screen.OpenCount(), 0u);
}

TEST_F(ServerMsgBoxTest, EachBoxHasItsOwnWindowAndQueue)
{
    CServerMsgBox second;
    ASSERT_TRUE(box.ShowModeless(37053, "A", 0, 0, 0));
    ASSERT_TRUE(second.ShowModeless(37053, "B", 0, 0, 0));
    // One object would queue B behind A; two objects do not wait for each other.
    EXPECT_EQ(screen.OpenCount(), 2u);
    EXPECT_TRUE(box.IsShowing());
    EXPECT_TRUE(second.IsShowing());
}

// A network of controls on one line: a failed connection raises a Retry/Cancel box named after
// its control, and the answer must act on that connection whatever else has stopped meanwhile.
struct Connection {
    std::string name;
    bool stopped = true;
    std::string fate;
};

struct Network {
    explicit Network(CServerMsgBox& box) : box(box) {}
    void OnConnectionError(Connection& c)
    {
        // The box is given the address of this map element, which std::map keeps valid while other
        // connections are added. A connection that fails again reuses its element and is bound
        // anew.
        auto& answer = answers[&c];
        answer.Bind(this, &Network::OnAnswer, &c);
        box.ShowModeless(&answer, 37053, c.name, 0, 0, 0);
    }
    void OnAnswer(Connection* c, int button)
    {
        // Anything but Retry counts as giving up, and either way the connection is no longer
        // marked as stopped.
        c->fate = button == IDRETRY ? "retry" : "abort";
        c->stopped = false;
    }

    CServerMsgBox& box;
    std::map<Connection*, CMsgBoxBoundReturn<Network, Connection*>> answers;
};

TEST_F(ServerMsgBoxTest, RetryOrCancelActsOnTheConnectionItsBoxNamed)
{
    Connection first{"QB1[1]", true, ""}, second{"QB2[3]", true, ""};
    auto net = std::make_unique<Network>(box);
    net->OnConnectionError(first);
    net->OnConnectionError(second);
    ASSERT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Open().caption, "Network Transport Error: QB1[1]");
    EXPECT_EQ(Ids(screen.Open()), (std::vector<int>{IDRETRY, IDCANCEL, IDHELP}));

    ASSERT_TRUE(screen.Press(IDCANCEL));
    EXPECT_EQ(first.fate, "abort");
    EXPECT_EQ(second.fate, "");
    ASSERT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Open().caption, "Network Transport Error: QB2[3]");

    // The network goes away (document closed) before the second box is answered.
    net.reset();
    // The box still takes the press, but the answers died with the network, so nothing is called
    // and second.fate stays empty. Without that detachment the call would go through a destroyed
    // object.
    ASSERT_TRUE(screen.Press(IDRETRY));
    EXPECT_EQ(second.fate, "");
}

} // namespace

namespace {

TEST(ServerMsgBoxArchive, IsStoredAsAClassRecordWithoutFields)
{
    CServerMsgBox box;
    afx::CMemFile file;
    {
        afx::CArchive ar(&file, afx::CArchive::store);
        ar.WriteObject(&box);
        ar.Close();
    }
    const std::string name = "CServerMsgBox";
    // The new-class tag 0xFFFF, schema 2 and the name length 13, each a little-endian 16-bit
    // value, then the name without a terminator: 19 bytes, with nothing after them for the object.
    std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0x02, 0x00, static_cast<std::uint8_t>(name.size()), 0x00};
    expected.insert(expected.end(), name.begin(), name.end());
    EXPECT_EQ(file.Data(), expected);

    afx::CMemFile in(file.Data());
    afx::CArchive ar(&in, afx::CArchive::load);
    std::unique_ptr<afx::CObject> loaded(ar.ReadObject(AFX_RUNTIME_CLASS(CServerMsgBox)));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(ar.ClaimObject(loaded.get()));
    EXPECT_TRUE(loaded->IsKindOf(AFX_RUNTIME_CLASS(CMessageBox)));
}

TEST(ServerMsgBoxArchive, AnotherSchemaFailsTheLoad)
{
    // The same record with schema 1 instead of 2; 13 is the length of the class name.
    std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0x01, 0x00, 13, 0x00};
    const std::string name = "CServerMsgBox";
    bytes.insert(bytes.end(), name.begin(), name.end());
    afx::CMemFile in(bytes);
    afx::CArchive ar(&in, afx::CArchive::load);
    try {
        // ReadObject is expected to throw, so delete is reached just when the load succeeds after
        // all, and keeps that case from leaking the object.
        delete ar.ReadObject(AFX_RUNTIME_CLASS(CServerMsgBox));
        ADD_FAILURE() << "schema 1 was accepted";
    } catch (const afx::CArchiveException& e) {
        EXPECT_EQ(e.m_cause, afx::CArchiveException::badSchema);
    }
}

} // namespace
