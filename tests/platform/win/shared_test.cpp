// Atoms, global memory and DDE parameters inside one process (no session).

#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "platform/win/globalmem.h"
#include "platform/win/session.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win;

// Atoms are reference counted and their names ignore case. Two adds that differ only in case give
// one atom, so two deletes succeed and a third fails by handing the atom back. The session's atom
// count is compared with its starting value, so a leaked atom fails the test.
TEST(Atoms, FollowTheReturnConventionsOfThePlatform)
{
    const auto before = GetSessionCounts().atoms;
    ATOM a = GlobalAddAtom("OrmixQuorbus");
    ASSERT_NE(a, 0);
    EXPECT_EQ(GlobalAddAtom("ormixquorbus"), a);
    EXPECT_EQ(GlobalFindAtom("ORMIXQUORBUS"), a);
    // Six bytes hold five characters and the NUL; the returned length leaves the NUL out.
    char buf[6];
    EXPECT_EQ(GlobalGetAtomName(a, buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "Ormix") << "cut to the buffer, NUL kept";
    EXPECT_EQ(GlobalGetAtomName(a), "OrmixQuorbus");
    EXPECT_EQ(GlobalDeleteAtom(a), 0) << "0 means deleted";
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalDeleteAtom(a), a) << "an unknown atom comes back";
    EXPECT_EQ(GlobalGetAtomName(a, buf, sizeof buf), 0u);
    // One character over the 255 that an atom name may have. The refused adds must also leave no
    // entry behind, which the final count shows.
    EXPECT_EQ(GlobalAddAtom(std::string(256, 'x')), 0);
    EXPECT_EQ(GlobalAddAtom(""), 0);
    EXPECT_EQ(GetSessionCounts().atoms, before);
}

TEST(GlobalMemory, LocksNestAndFreesAreCheckedOnce)
{
    const auto before = GetSessionCounts().blocks;
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), 0u);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 11);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 11u);
    auto* p = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    // Index 10 is the last of the 11 bytes asked for.
    EXPECT_EQ(p[10], 0) << "blocks start zeroed";
    std::strcpy(p, "abcd");
    EXPECT_EQ(GlobalLock(h), p) << "a second lock sees the same bytes";
    // The result tells whether a lock remains: the count goes from 2 to 1 (true), then to 0
    // (false), and a further call stays false.
    EXPECT_TRUE(GlobalUnlock(h)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h)) << "not locked any more";
    EXPECT_STREQ(static_cast<char*>(GlobalLock(h)), "abcd");
    GlobalUnlock(h);
    // Only one block more than at the start, so the zero-byte request above took none.
    EXPECT_EQ(GetSessionCounts().blocks, before + 1);
    // Success is 0 and failure is the handle itself, the reverse of what a truth test would
    // suggest.
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalFree(h), h) << "a double free is refused";
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GetSessionCounts().blocks, before);
}

namespace {

struct ParamCase {
    const char* name;
    UINT msg;
    UINT_PTR low;
    UINT_PTR high;
    LPARAM wordsForm; // what the unpacked messages carry; 0 for packed ones
};

class DdeParams : public ::testing::TestWithParam<ParamCase> {};

} // namespace

TEST_P(DdeParams, PackAndUnpackRoundTrip)
{
    const auto& c = GetParam();
    // Packed messages keep both values at full width behind the LPARAM, as 0x40000010 would not
    // fit a 16-bit half. The others carry two words: 0x200 and 0xC124 become 0xC1240200.
    LPARAM l = PackDDElParam(c.msg, c.low, c.high);
    if (c.wordsForm != 0) {
        EXPECT_EQ(l, c.wordsForm);
        EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(l)), c.low);
        EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(l)), c.high);
    }
    UINT_PTR lo = 0, hi = 0;
    EXPECT_TRUE(UnpackDDElParam(c.msg, l, &lo, &hi));
    EXPECT_EQ(lo, c.low);
    EXPECT_EQ(hi, c.high);
    // The call may take over the packed block behind l, so from here on only the new parameter is
    // unpacked and freed.
    LPARAM again = ReuseDDElParam(l, c.msg, WM_DDE_ACK, DDE_FACK, c.high);
    EXPECT_TRUE(UnpackDDElParam(WM_DDE_ACK, again, &lo, &hi));
    EXPECT_EQ(lo, DDE_FACK);
    EXPECT_EQ(hi, c.high);
    EXPECT_TRUE(FreeDDElParam(WM_DDE_ACK, again));
}

INSTANTIATE_TEST_SUITE_P(
    Dde, DdeParams,
    ::testing::Values(ParamCase{"DataWithBlockAndAtom", WM_DDE_DATA, 0x40000010u, 0xC001u, 0},
                      ParamCase{"PokeWithBlockAndAtom", WM_DDE_POKE, 0x4FFFFFFCu, 0xFFFFu, 0},
                      ParamCase{"AdviseWithBlockAndAtom", WM_DDE_ADVISE, 0x40000000u, 0xC000u, 0},
                      ParamCase{"AckWithCommandBlock", WM_DDE_ACK, 0x8000u, 0x40001234u, 0},
                      ParamCase{"RequestAsWords", WM_DDE_REQUEST, CF_TEXT, 0xC123u, MAKELPARAM(CF_TEXT, 0xC123)},
                      ParamCase{"UnadviseAsWords", WM_DDE_UNADVISE, 0x200u, 0xC124u, MAKELPARAM(0x200, 0xC124)}),
    [](const auto& i) { return std::string(i.param.name); });

// Sets bit-fields by name and compares the first WORD of each structure with the mask constants,
// so a change in field order or padding shows up here.
TEST(DdeBlocks, FlagBitsSitWhereTheProtocolHasThem)
{
    DDEDATA d{};
    d.fResponse = 1;
    d.fRelease = 1;
    d.fAckReq = 1;
    WORD w = 0;
    std::memcpy(&w, &d, sizeof w);
    EXPECT_EQ(w, DDE_FRESPONSE | DDE_FRELEASE | DDE_FACKREQ);
    DDEADVISE a{};
    a.fDeferUpd = 1;
    std::memcpy(&w, &a, sizeof w);
    EXPECT_EQ(w, DDE_FDEFERUPD);
    DDEPOKE p{};
    p.fRelease = 1;
    std::memcpy(&w, &p, sizeof w);
    EXPECT_EQ(w, DDE_FRELEASE);
    DDEACK k{};
    k.fAck = 1;
    std::memcpy(&w, &k, sizeof w);
    EXPECT_EQ(w, DDE_FACK);
    // The payload must begin right after the header, since its size is used as the offset of the
    // data.
    EXPECT_EQ(offsetof(DDEDATA, Value), DDE_HEADER_SIZE);
}
