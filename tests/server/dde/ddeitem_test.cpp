// Data blocks, the item locale and item records, in one process.

#include "platform/afx/exception.h"
#include "platform/afx/msgboxpresenter.h"
#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "platform/win/globalmem.h"
#include "platform/win/session.h"
#include "server/dde/ddeitem.h"
#include "server/dde/ddememory.h"
#include "server/dde/ddeserverconvoutput.h"
#include "server/dde/itemlocale.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Takes the place of the message box display: a modal box is only counted, and the new count is
// returned as its answer, so a test can tell whether a failure was reported to the user.
class CountingPresenter final : public afx::MsgBoxPresenter {
public:
    int RunModal(const afx::ModalMsgBox&) override { return ++shown; }
    std::unique_ptr<afx::MsgBoxWindow> OpenModeless(const afx::MsgBoxLayout&, afx::MsgBoxEvents&) override
    {
        return nullptr;
    }
    void Beep(std::uint32_t) override {}
    void ShowHelp(std::uint32_t) override {}
    afx::MsgBoxRect DesktopRect() const override { return {0, 0, 1024, 768}; }
    int shown = 0;
};

TEST(DdeMemory, AFailedFreeThrowsFromFreeAndIsReportedFromTheDestructor)
{
    CountingPresenter presenter;
    // The presenter is a local object, so the previous one has to be put back before the function
    // ends.
    afx::MsgBoxPresenter* previous = afx::MsgBoxPresenter::SetCurrent(&presenter);
    win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_DDESHARE, 8);
    // The block is released here on purpose. The handle is stale from now on, and that is what
    // makes the frees and the lock below fail.
    ASSERT_EQ(win::GlobalFree(h), 0u);
    {
        DdeMemory stale(h, true);
        EXPECT_THROW(stale.Free(), afx::CMemoryException);
    }
    EXPECT_EQ(presenter.shown, 0) << "Free gave the failure to its caller";
    // A destructor cannot hand the failure to a caller, so it shows one message box and lets no
    // exception out.
    EXPECT_NO_THROW({ DdeMemory stale(h, true); });
    EXPECT_EQ(presenter.shown, 1);
    {
        DdeMemory notOwned(h, false);
        EXPECT_THROW(notOwned.Lock(), afx::CMemoryException);
    }
    EXPECT_EQ(presenter.shown, 1) << "a block it does not own is never freed";
    afx::MsgBoxPresenter::SetCurrent(previous);
}

TEST(DdeMemory, DataBlocksHoldHeaderDataAndTwoSpareBytes)
{
    struct Case {
        std::string data;
        bool response;
        bool ackReq;
        std::size_t size;
        win::BYTE flagsHigh;
    };
    // The size is 4 header bytes, the data and 2 spare bytes: 5 + 6 = 11 in the first row. The
    // high flag byte is 0x20 for release, plus 0x10 for a response, plus 0x80 when an
    // acknowledgement is wanted, so the second row has 0x20 + 0x80 = 0xA0.
    const Case cases[] = {
        {std::string("abcd\0", 5), true, false, 11, 0x30},
        {std::string("\0", 1), false, true, 7, 0xA0},
        {std::string(300, 'x'), false, false, 306, 0x20},
    };
    auto before = win::GetSessionCounts().blocks;
    for (const Case& c : cases) {
        DdeDataInfo block;
        block.Build(win::CF_TEXT, c.response, false, c.ackReq, c.data.data(), c.data.size());
        EXPECT_FALSE(block.Owns()) << "the client frees what the server sends";
        EXPECT_EQ(block.GetSize(), c.size);
        auto* p = static_cast<const win::BYTE*>(block.Lock());
        // The flag word is stored low byte first, so its high byte is the second one. The format
        // follows, and CF_TEXT is 1.
        EXPECT_EQ(p[1], c.flagsHigh);
        EXPECT_EQ(p[2], 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 4, c.data.size()), c.data);
        block.Unlock();
        win::GlobalFree(block.GetHandle());
    }
    EXPECT_EQ(win::GetSessionCounts().blocks, before);
}

TEST(DdeItemLocale, NumbersCarryNoGrouping)
{
    std::ostringstream os;
    os.imbue(DdeItemLocale());
    os << 1234567 << ' ' << 1234.5;
    // Only the integer and the blank are compared, as the decimal separator depends on the locale
    // in use.
    EXPECT_EQ(os.str().substr(0, 8), "1234567 ");
    EXPECT_TRUE(std::use_facet<std::numpunct<char>>(DdeItemLocale()).grouping().empty());
}

TEST(DdeItemLocale, ACommaLocaleKeepsItsDecimalSeparatorWithoutThousandsSeparators)
{
    std::locale german;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::exception&) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    // If the system's own locale did not group digits, the missing separators below would prove
    // nothing.
    ASSERT_FALSE(std::use_facet<std::numpunct<char>>(german).grouping().empty()) << "the locale groups digits";
    std::ostringstream os;
    os.imbue(MakeDdeItemLocale("de_DE.UTF-8"));
    os << 1234567 << ' ' << 1234.5;
    EXPECT_EQ(os.str(), "1234567 1234,5");
    std::istringstream in("2500,25");
    in.imbue(MakeDdeItemLocale("de_DE.UTF-8"));
    double d = 0;
    in >> d;
    EXPECT_DOUBLE_EQ(d, 2500.25);
    std::ostringstream fallback;
    // An unknown locale name must not throw; the resulting locale writes a decimal point.
    fallback.imbue(MakeDdeItemLocale("xx_NOWHERE.UTF-8"));
    fallback << 1234.5;
    EXPECT_EQ(fallback.str(), "1234.5");
}

class Counted : public DdeItem {
public:
    std::string GetName() const override { return "Counted"; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, "Counted"); }
    bool IsModifiable() const override { return false; }
    // Answering that the value comes later keeps a request waiting in the item, which the record
    // tests need.
    int OnRequest(int) override { return kLater; }
    int OnAdvise(int) override { return kLater; }
    void OnLastUnadvise(int) override { ++lastUnadvises; }
    // The comma operator counts the call, writes the text with its closing NUL and then yields
    // true.
    bool Render(int, std::ostream& os) override { return ++renders, os << "x" << '\0', true; }
    int renders = 0;
    int lastUnadvises = 0;
};

struct Callback final : DdeItem::OnRequestDoneCallback {
    void OnRequestDone() override { ++done; }
    void OnRequestDropped() override { ++dropped; }
    int done = 0;
    int dropped = 0;
};

TEST(DdeItemRecords, UnusedItemsRenderNothingAndUnadviseAlwaysReportsTheLastOne)
{
    Counted item;
    item.NotifyChanged();
    EXPECT_EQ(item.renders, 0);
    DdeServerConvOutput output;
    EXPECT_FALSE(item.RemoveAdvise(win::CF_TEXT, &output));
    EXPECT_EQ(item.lastUnadvises, 1) << "called even when nothing was removed";
}

TEST(DdeItemRecords, AnItemGoingAwayDropsItsWaitingRequests)
{
    auto before = win::GetSessionCounts().atoms;
    DdeServerConvOutput output;
    Callback callback;
    {
        // The inner scope destroys the item while its request still waits. The callback has to
        // outlive it to be told of the drop.
        Counted item;
        // The item takes over the atom reference it is given, so the test does not delete it.
        EXPECT_EQ(item.Request(win::CF_TEXT, win::GlobalAddAtom("Counted"), &output, &callback), DdeItem::kLater);
        EXPECT_EQ(item.GetRequestCount(), 1u);
    }
    EXPECT_EQ(callback.dropped, 1);
    EXPECT_EQ(callback.done, 0);
    EXPECT_EQ(win::GetSessionCounts().atoms, before) << "the request's atom is deleted";

    Counted item;
    item.Request(win::CF_TEXT, win::GlobalAddAtom("Counted"), &output, &callback);
    // Requests are matched by the output they came with: a drop for a different output leaves this
    // one waiting.
    DdeServerConvOutput other;
    item.DropRequests(&other);
    EXPECT_EQ(item.GetRequestCount(), 1u);
    item.DropRequests(&output);
    EXPECT_EQ(item.GetRequestCount(), 0u);
    EXPECT_EQ(win::GetSessionCounts().atoms, before);
    item.NotifyChanged();
    EXPECT_EQ(callback.done, 0) << "a dropped request is never answered";
}

} // namespace
