/*
 * Pins the server's message table and its texts to exact values, so an edit to a row, a caption or
 * a string shows up as a failed expectation. The table is walked as a whole, then reached through
 * LookupMessage, which overwrites the caller's caption, style and help from a matching row and
 * returns whether there was one. The remaining tests cover loading strings by id, turning a help
 * value into a topic id, and filling %1-style inserts.
 */
#include "server/app/msg/messagetable.h"
#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/servermsgbox.h"
#include "server/app/msg/stringtable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

TEST(MessageTable, HoldsEveryMessageOnceWithItsTexts)
{
    const auto rows = MessageTable();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().messageId, 0u) << "the table ends with a row whose message id is 0";

    std::set<std::uint32_t> ids;
    std::map<std::uint32_t, int> perCaption;
    // The loop stops one short to skip the closing row, which is a marker and not a message.
    // Writing i + 1 < size() rather than i < size() - 1 keeps the unsigned arithmetic from
    // wrapping at size 0.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const MessageTableRow& row = rows[i];
        EXPECT_TRUE(ids.insert(row.messageId).second) << row.messageId << " twice";
        std::string text;
        EXPECT_TRUE(LoadServerString(row.messageId, text)) << row.messageId;
        EXPECT_FALSE(text.empty()) << row.messageId;
        // Caption id 0 means the row has no caption of its own; LookupMessage then leaves the
        // caller's caption alone.
        if (row.captionId != 0) {
            EXPECT_FALSE(ServerText(row.captionId).empty()) << row.captionId;
        }
        ++perCaption[row.captionId];
    }
    // The six caption groups add up to the whole table: 17 + 1 + 2 + 9 + 8 + 35 = 72. A new row
    // has to raise both this total and its group's count.
    EXPECT_EQ(ids.size(), 72u);
    EXPECT_EQ(perCaption[IDS_CAPTION_ERROR], 17);
    EXPECT_EQ(perCaption[IDS_CAPTION_SCAN_ERROR], 1);
    EXPECT_EQ(perCaption[0], 2);
    EXPECT_EQ(perCaption[IDS_CAPTION_DEVICE_ERROR], 9);
    EXPECT_EQ(perCaption[IDS_CAPTION_TRANSPORT_ERROR], 8);
    EXPECT_EQ(perCaption[IDS_CAPTION_REPLY_ERROR], 35);
}

struct LookupCase {
    std::uint32_t id;
    const char* caption; // expected caption after the lookup; the caller passes "Caller"
    std::uint32_t style;
    std::uint32_t help;
};

TEST(MessageTable, LookupGivesCaptionStyleAndHelpOfTheRow)
{
    // Styles are Win32 message box flags: 0x15 is Retry/Cancel (5) with the stop icon (0x10), and
    // 0x141 is OK/Cancel (1) with the information icon (0x40) and the second button as default
    // (0x100).
    const LookupCase cases[] = {
        {36922, "Error", 0x10, kHelpDefault},
        {36923, "Error", 0x10, 0},
        {36917, "Error", 0x40, kHelpDefault},
        {36927, "Error", 0x44, 0},
        {36934, "Error", 0x10, 0},
        {36912, "Scan Error", 0x15, kHelpDefault},
        {36914, "Caller", 0x141, kHelpDefault},
        {36924, "Caller", 0x41, 0},
        {37008, "Network Device Error", 0x10, kHelpDefault},
        {37010, "Network Device Error", 0x10, 0},
        {37059, "Network Device Error", 0x10, 0},
        {37012, "Network Transport Error", 0x15, 0},
        {37053, "Network Transport Error", 0x15, kHelpDefault},
        {37055, "Network Transport Error", 0x15, 0},
        {37017, "Control Reply Error", 0x10, 0},
        {37049, "Control Reply Error", 0x10, 0},
        {37052, "Control Reply Error", 0x10, 0},
    };
    for (const LookupCase& c : cases) {
        std::string caption = "Caller";
        std::uint32_t style = 0x2345, help = 77;
        EXPECT_TRUE(CServerMsgBox::LookupMessage(c.id, caption, style, help)) << c.id;
        EXPECT_EQ(caption, c.caption) << c.id;
        EXPECT_EQ(style, c.style) << c.id;
        EXPECT_EQ(help, c.help) << c.id;
    }
}

TEST(MessageTable, IdsOutsideTheTableChangeNothing)
{
    // 37062 and 36941 do have texts, as the string tests below show, so having a string does not
    // imply having a row.
    for (std::uint32_t id : {0u, 37060u, 37061u, 37062u, 37099u, 37101u, 36939u, 36940u, 36941u, 36942u, 12345u}) {
        std::string caption = "Caller";
        std::uint32_t style = 0x2345, help = 77;
        EXPECT_FALSE(CServerMsgBox::LookupMessage(id, caption, style, help)) << id;
        EXPECT_EQ(caption, "Caller");
        EXPECT_EQ(style, 0x2345u);
        EXPECT_EQ(help, 77u);
    }
}

TEST(StringTable, KeepsTheTextsAsWritten)
{
    // The comparison is exact, down to spelling, double spaces and the & of a button caption;
    // tidying a string breaks this test.
    EXPECT_EQ(ServerText(36929), "The network comunications quality with is too poor to continue.  "
                                 "Control will be removed.");
    EXPECT_EQ(ServerText(36934), "A suitable modem could not be loacted on this computer.");
    EXPECT_EQ(ServerText(37062), "Request failed.  Exchanges are pending.");
    EXPECT_EQ(ServerText(36921), "Control does not support function \"write value\".");
    EXPECT_EQ(ServerText(37037), "Invalid reply to \"read non-volital memory\" request.");
    EXPECT_EQ(ServerText(37260), "&Retry");
    EXPECT_EQ(ServerText(37269), "Help");

    std::string out = "stale";
    EXPECT_FALSE(LoadServerString(1, out));
    EXPECT_EQ(out, "") << "a missing string gives an empty text";
}

TEST(StringTable, HelpRuleMapsDefaultOntoTheMessageId)
{
    // kHelpDefault becomes 0x30000 plus the message id: 36912 is 0x9030, giving 0x39030. Zero and
    // an explicit id such as 0x1234 pass through unchanged.
    EXPECT_EQ(ResolveHelpId(kHelpDefault, 36912), 0x39030u);
    EXPECT_EQ(ResolveHelpId(kHelpDefault, 36914), 0x39032u);
    EXPECT_EQ(ResolveHelpId(0, 36912), 0u);
    EXPECT_EQ(ResolveHelpId(0x1234, 36912), 0x1234u);
}

} // namespace

namespace {

TEST(StringTable, InsertsAreFilledFromTheArguments)
{
    EXPECT_EQ(FormatServerText(36941, {"Boiler 2"}),
              "Communication with the control Boiler 2 has failed; the connection is being "
              "disabled.");
    // Two arguments are supplied, so %3 becomes nothing. %% yields one percent sign, a !s! suffix
    // is consumed with its insert, and an unfinished !s, an unknown %x or a lone % at the end
    // stays as text.
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%1 and %2", "a and b"},
        {"%2!s!%1!s!", "ba"},
        {"100%% of %1", "100% of a"},
        {"%3 missing", " missing"},
        {"trailing %", "trailing %"},
        {"%x stays", "%x stays"},
        {"%1!s", "a!s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatInserts(c.pattern, {"a", "b"}), c.expected) << c.pattern;
}

} // namespace
