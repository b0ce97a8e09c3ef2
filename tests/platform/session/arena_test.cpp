// The session arena seen from two mappings, as two processes see it: atoms, blocks, handles that
// are peer input, and a holder of the lock that dies.

#include "platform/session/arena.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using session::Arena;

namespace {

// One arena mapped twice in the same process: Attach gets a dup of the descriptor Create made, so
// whatever one mapping writes has to be visible through the other. Both pointers stay valid across
// fork, so a child can use them as a real second process.
class TwoMappings : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        mine = Arena::Create(&error);
        ASSERT_TRUE(mine) << error;
        theirs = Arena::Attach(::dup(mine->Fd()), &error);
        ASSERT_TRUE(theirs) << error;
    }
    std::unique_ptr<Arena> mine;
    std::unique_ptr<Arena> theirs;
};

} // namespace

TEST_F(TwoMappings, AtomsAreOneTableForEverySpelling)
{
    std::uint16_t a = mine->AddAtom("QbDdemlService");
    ASSERT_GE(a, 0xC000);
    // Adding a known name in another case returns the same number and takes a second reference.
    // That is why two deletes succeed below, one through each mapping, and the third is refused.
    EXPECT_EQ(theirs->AddAtom("QBDDEMLSERVICE"), a);
    EXPECT_EQ(theirs->FindAtom("qbddemlservice"), a);
    std::string name;
    ASSERT_TRUE(theirs->AtomName(a, &name));
    EXPECT_EQ(name, "QbDdemlService") << "the first spelling is kept";
    EXPECT_EQ(mine->AtomCount(), 1u);
    EXPECT_TRUE(mine->DeleteAtom(a));
    EXPECT_EQ(theirs->FindAtom("QbDdemlService"), a) << "one reference left";
    EXPECT_TRUE(theirs->DeleteAtom(a));
    EXPECT_EQ(mine->FindAtom("QbDdemlService"), 0);
    EXPECT_FALSE(mine->DeleteAtom(a));
    EXPECT_EQ(mine->AtomCount(), 0u);
    // Found again after its place in the index was emptied.
    std::uint16_t b = mine->AddAtom("Value");
    EXPECT_EQ(theirs->FindAtom("VALUE"), b);

    EXPECT_EQ(mine->AddAtom(""), 0);
    // Names of 1 to 255 characters are accepted. The empty name and one of 256 characters give 0,
    // which is never an atom.
    EXPECT_EQ(mine->AddAtom(std::string(256, 'x')), 0);
    EXPECT_NE(mine->AddAtom(std::string(255, 'x')), 0);
    // The last value has the low 16 bits of the live atom b. Cutting it to 16 bits would name and
    // delete b, so the full 32-bit value must be checked.
    for (std::uint32_t wide : {0u, 0xBFFFu, b + 0x10000u}) {
        EXPECT_FALSE(mine->AtomName(wide, nullptr)) << std::hex << wide;
        EXPECT_FALSE(mine->DeleteAtom(wide)) << std::hex << wide;
    }
}

TEST_F(TwoMappings, AFullAtomTableRefusesUntilOneGoes)
{
    // Four processes with their full share each fill the table.
    for (int k = 0; k < 4; ++k) {
        pid_t filler = ::fork();
        if (filler == 0) {
            // Together the four children add 4 * kAtomsPerProcess names, which is 0x4000, so each
            // share is 4096 and the last name is c3-4095. The atoms outlive the processes that
            // made them, because the count is read after every child has exited.
            for (std::uint32_t i = 0; i < Arena::kAtomsPerProcess; ++i) {
                if (theirs->AddAtom("c" + std::to_string(k) + "-" + std::to_string(i)) == 0) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(filler, &status, 0), filler);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k;
    }
    EXPECT_EQ(mine->AtomCount(), 0x4000u);
    EXPECT_EQ(theirs->AddAtom("one too many"), 0);
    EXPECT_NE(theirs->AddAtom("C0-7"), 0) << "a known name is only counted";
    // FindAtom takes no reference, so the single delete below removes the atom and frees exactly
    // one place for the name refused before.
    std::uint16_t last = mine->FindAtom("c3-4095");
    ASSERT_NE(last, 0);
    EXPECT_TRUE(theirs->DeleteAtom(last));
    EXPECT_NE(theirs->AddAtom("one too many"), 0);
}

// Names come and go for as long as the session lives: the places they leave in the index are
// taken back, so looking up a name never walks a table of dead entries.
TEST_F(TwoMappings, AtomsThatComeAndGoLeaveNoPileOfDeadIndexEntries)
{
    std::uint16_t kept = mine->AddAtom("Kept");
    // Each round adds, finds and deletes one new name, leaving a dead index entry behind. Without
    // clean-up 200000 of them would pile up, far above the 8192 allowed below.
    for (int i = 0; i < 200000; ++i) {
        const std::string name = "item-" + std::to_string(i);
        std::uint16_t a = mine->AddAtom(name);
        ASSERT_NE(a, 0) << i;
        ASSERT_EQ(theirs->FindAtom(name), a) << i;
        ASSERT_TRUE(theirs->DeleteAtom(a)) << i;
    }
    EXPECT_LT(mine->AtomIndexTombstones(), 8192u);
    EXPECT_EQ(theirs->FindAtom("KEPT"), kept) << "a live atom survives the clean-ups";
    EXPECT_EQ(mine->FindAtom("item-7"), 0);
    EXPECT_EQ(mine->AtomCount(), 1u);
}

TEST_F(TwoMappings, ABlockIsTheSameBytesInBothProcesses)
{
    std::uint32_t h = mine->Alloc(100);
    ASSERT_TRUE(Arena::IsBlockHandle(h));
    std::uint32_t size = 0;
    std::uint8_t* p = mine->Data(h, &size);
    ASSERT_NE(p, nullptr);
    // The size reported is the one asked for, not that of the size class the block was cut from.
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(std::count(p, p + 100, 0), 100);
    std::memcpy(p, "shared", 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(theirs->Data(h)), "shared");
    EXPECT_EQ(theirs->Size(h), 100u);
    EXPECT_EQ(mine->BlockCount(), 1u);
    EXPECT_TRUE(theirs->Free(h));
    EXPECT_FALSE(mine->Free(h)) << "a double free";
    EXPECT_EQ(mine->Data(h), nullptr);
    EXPECT_EQ(mine->BlockCount(), 0u);
    // A block given out again starts zeroed.
    std::uint32_t again = mine->Alloc(90);
    EXPECT_EQ(again, h) << "same size class, same place";
    EXPECT_EQ(std::count(mine->Data(again), mine->Data(again) + 90, 0), 90);
    EXPECT_EQ(mine->Alloc(0), 0u);
    EXPECT_EQ(mine->Alloc(Arena::kMaxBlock + 1), 0u);
    EXPECT_NE(mine->Alloc(Arena::kMaxBlock), 0u);
}

TEST_F(TwoMappings, HandlesThatNameNoLiveBlockAreRefused)
{
    std::uint32_t h = mine->Alloc(64);
    std::uint32_t freed = mine->Alloc(64);
    ASSERT_TRUE(mine->Free(freed));
    // Without its marker bit a handle is the block's offset in units of 16 bytes, so 0x101 stands
    // for byte 0x1010. The cast comes before the shift so that the top bits are not lost.
    const std::uint64_t at = static_cast<std::uint64_t>(h & ~Arena::kHandleBit) << 4;
    struct Case {
        const char* what;
        std::uint32_t handle;
    };
    // Each handle fails for a different reason. For example, h + 2 points 32 bytes past the start
    // of a live block, where no block begins.
    const Case cases[] = {
        {"none", 0},
        {"a broker block", 0x40000010u},
        {"inside the header", Arena::kHandleBit | 1u},
        {"past the heap", Arena::kHandleBit | 0x7FFFFFF0u},
        {"inside a block's bytes", h + 2},
        {"freed", freed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(theirs->Data(c.handle), nullptr) << c.what;
        EXPECT_EQ(theirs->Size(c.handle), 0u) << c.what;
        EXPECT_FALSE(theirs->Free(c.handle)) << c.what;
    }
    // A header whose size runs past the heap (another process wrote over it).
    std::uint32_t sizeClass = 0;
    // The size class is read from byte 8 of the block's header and put back at the end. The block
    // then works again, so a refusal leaves no lasting mark on it.
    std::memcpy(&sizeClass, theirs->Base() + at + 8, 4);
    std::uint32_t huge = 19;
    std::memcpy(theirs->Base() + at + 8, &huge, 4);
    EXPECT_EQ(mine->Data(h), nullptr);
    EXPECT_FALSE(mine->Free(h));
    std::memcpy(theirs->Base() + at + 8, &sizeClass, 4);
    EXPECT_NE(mine->Data(h), nullptr);
}

TEST_F(TwoMappings, AProcessKilledHoldingTheLockLeavesTheArenaWorking)
{
    const std::uint16_t before = mine->AddAtom("Before");
    // The child writes a byte only once it has the lock, and the parent waits for that byte before
    // killing it. Without the pipe the kill could come before the lock was taken and the test
    // would prove nothing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        theirs->HoldLock();
        char b = 1;
        [[maybe_unused]] auto n = ::write(ready[1], &b, 1);
        ::pause();
        ::_exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    // The first call after the holder's death has to take the lock over instead of waiting for an
    // unlock that will never come.
    std::uint16_t a = mine->AddAtom("after");
    EXPECT_NE(a, 0);
    EXPECT_EQ(theirs->FindAtom("AFTER"), a);
    EXPECT_EQ(theirs->FindAtom("before"), before) << "the taken-over index still holds the older atoms";
    EXPECT_EQ(mine->AddAtom("BEFORE"), before);
    EXPECT_NE(theirs->Alloc(8), 0u);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(TwoMappings, OneProcessCannotTakeEveryAtomNorEveryByte)
{
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    pid_t greedy = ::fork();
    if (greedy == 0) {
        // Both loops have a ceiling of their own, 0x4000 atoms and 64 blocks, so they end even if
        // no share is enforced. The counts then show the mistake in the parent.
        std::uint32_t atoms = 0;
        while (atoms < 0x4000u && theirs->AddAtom("g" + std::to_string(atoms)) != 0) {
            ++atoms;
        }
        std::uint32_t blocks = 0;
        while (blocks < 64 && theirs->Alloc(Arena::kMaxBlock) != 0) {
            ++blocks;
        }
        std::uint32_t out[2] = {atoms, blocks};
        [[maybe_unused]] auto n = ::write(result[1], out, sizeof out);
        ::_exit(0); // its atoms and blocks stay: nobody freed them
    }
    std::uint32_t got[2] = {};
    ASSERT_EQ(::read(result[0], got, sizeof got), static_cast<ssize_t>(sizeof got));
    int status = 0;
    ::waitpid(greedy, &status, 0);
    EXPECT_EQ(got[0], Arena::kAtomsPerProcess);
    EXPECT_EQ(got[1], Arena::kBytesPerProcess / Arena::kMaxBlock);
    EXPECT_NE(mine->AddAtom("mine"), 0) << "the others still get atoms";
    EXPECT_NE(mine->Alloc(Arena::kMaxBlock), 0u) << "and blocks";
    // What another process frees or deletes of its share counts for its maker.
    std::uint16_t g0 = mine->FindAtom("g0");
    ASSERT_NE(g0, 0);
    // The process that made g0 has already exited, yet another process can still delete its atom.
    EXPECT_TRUE(mine->DeleteAtom(g0));
    ::close(result[0]);
    ::close(result[1]);
}

TEST_F(TwoMappings, NoticeCountsAreSharedPerSlotAndOtherSlotsCountNothing)
{
    mine->ResetNotices(1);
    // Slots run from 1 to kNoticeSlots, both included, so the first and the last are tried here.
    mine->ResetNotices(Arena::kNoticeSlots);
    mine->CountNotice(1);
    mine->CountNotice(1);
    mine->CountNotice(Arena::kNoticeSlots);
    EXPECT_EQ(theirs->Notices(1), 2u);
    EXPECT_EQ(theirs->Notices(Arena::kNoticeSlots), 1u);
    // This atom lets the checks at the end show that counting or resetting a slot out of range
    // changed no atom data either.
    const std::uint16_t atom = mine->AddAtom("Neighbour");
    for (std::uint32_t slot : {0u, Arena::kNoticeSlots + 1, 0xFFFFFFFFu}) {
        mine->CountNotice(slot);
        mine->ResetNotices(slot);
        EXPECT_EQ(theirs->Notices(slot), 0u) << slot;
    }
    EXPECT_EQ(theirs->Notices(1), 2u) << "a slot outside the table wrote over a neighbour";
    EXPECT_EQ(theirs->Notices(Arena::kNoticeSlots), 1u);
    std::string name;
    EXPECT_TRUE(theirs->AtomName(atom, &name));
    EXPECT_EQ(name, "Neighbour");
    theirs->ResetNotices(1);
    EXPECT_EQ(mine->Notices(1), 0u);
}
