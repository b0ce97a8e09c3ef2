// The client's list and hash maps: order, ownership, hashing and iteration.

#include "client/lib/bcontainer.h"
#include "platform/vcl/exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace client;

namespace {

// A held object that tells when it is freed, so a container freeing it shows.
struct Item : TObject {
    Item(int v, int* freed) : value(v), freed(freed) {}
    // Counts through a pointer, so the counter must outlive the item.
    ~Item() override { ++*freed; }
    int value;
    int* freed;
};

std::vector<int> forward(TBListOfObject& list)
{
    std::vector<int> out;
    // Stepping a clone leaves the iterator that First() hands out where it was.
    for (auto it = list.First()->Clone(); it->IsValid(); it->Next()) {
        // The cast is unchecked and holds because these tests put nothing but Items into the
        // containers.
        out.push_back(static_cast<Item*>(it->Current())->value);
    }
    return out;
}

std::vector<int> backward(TBListOfObject& list)
{
    std::vector<int> out;
    // Walks the links in the other direction, so a wrong previous link shows even when forward()
    // gives the right order.
    for (auto it = list.Last()->Clone(); it->IsValid(); it->Prev()) {
        out.push_back(static_cast<Item*>(it->Current())->value);
    }
    return out;
}

// The result comes in bucket order, not in the order of insertion.
std::vector<int> walk(TBMapToObject& map)
{
    std::vector<int> out;
    for (auto it = map.First()->Clone(); it->IsValid(); it->Next()) {
        out.push_back(static_cast<Item*>(it->Current())->value);
    }
    return out;
}

class Containers : public ::testing::Test {
protected:
    Item* Make(int v)
    {
        // The containers get raw pointers. When the vector grows it moves the unique_ptrs but not
        // the Items, so pointers handed out earlier stay valid.
        items.push_back(std::make_unique<Item>(v, &freed));
        return items.back().get();
    }
    // Must stand before items: members are destroyed in reverse order, and the Item destructors
    // still write to this counter.
    int freed = 0;
    std::vector<std::unique_ptr<Item>> items; // freed by the test, never by a container
};

} // namespace

TEST_F(Containers, ListKeepsOrderAndCountThroughEveryChange)
{
    TBListOfObject list;
    EXPECT_TRUE(list.IsEmpty());
    list.InsertBefore(*list.First(), Make(2)); // empty: whatever the iterator
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.First()->Equals(*list.Last())) << "one node is head and tail";
    list.Append(Make(4));
    list.InsertBefore(*list.First(), Make(1)); // before the head: the new head
    EXPECT_EQ(static_cast<Item*>(list.First()->Current())->value, 1);
    auto at4 = list.Last()->Clone();
    list.InsertBefore(*at4, Make(3));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(forward(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(backward(list), (std::vector<int>{4, 3, 2, 1}));

    list.Remove(*list.Last()); // the tail: Last moves back
    EXPECT_EQ(static_cast<Item*>(list.Last()->Current())->value, 3);
    list.Remove(*list.First()); // the head: First moves on
    EXPECT_EQ(static_cast<Item*>(list.First()->Current())->value, 2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(forward(list), (std::vector<int>{2, 3}));
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Last()->IsValid());
    EXPECT_EQ(freed, 0) << "the list never frees what it holds";
}

TEST_F(Containers, ListIteratorsStepCloneAndCompare)
{
    TBListOfObject list;
    list.Append(Make(1));
    list.Append(Make(2));
    auto a = list.First()->Clone();
    auto b = a->Clone();
    EXPECT_TRUE(a->Equals(*b));
    b->Next();
    EXPECT_FALSE(a->Equals(*b));
    // Assign moves a to the position b has reached, the second element, so the two are equal
    // again.
    a->Assign(*b);
    EXPECT_TRUE(a->Equals(*b));
    b->Next();
    EXPECT_FALSE(b->IsValid()) << "past the end";
    b->Next(); // nothing on an invalid iterator
    b->Prev();
    EXPECT_FALSE(b->IsValid());
    a->Assign(*b);
    EXPECT_FALSE(a->IsValid()) << "assigning an invalid one invalidates";

    // A map iterator is not a list position.
    TBMapLongIntToObject map;
    map.Add(1, Make(9));
    // An iterator of the wrong kind has to be refused with an exception, not taken for a node of
    // the list.
    EXPECT_THROW(list.InsertBefore(*map.First(), Make(3)), vcl::EInvalidCast);
}

TEST(MapHash, BucketsOfKeys)
{
    // There are 97 buckets, and the hash takes h = h * 33 + character for each character. "ab"
    // gives 97 * 33 + 98 = 3299, which is bucket 1, the same as "b".
    struct Case {
        std::string key;
        int bucket;
    } strings[] = {
        {"", 0},
        {"a", 0}, // 97 % 97
        {"b", 1},
        {"ab", (97 * 33 + 98) % 97},
        // h wraps at 16 bits: five letters pass 65536.
        {"zzzzz",
         [] {
             // Worked out apart from the class under test. For "zzzzz" h runs 122, 4148, 5934,
             // 64872, 43746, wrapping from the third letter on, and 43746 % 97 is bucket 96.
             unsigned h = 0;
             for (int i = 0; i < 5; ++i)
                 h = (h * 33 + 'z') % 65536;
             return static_cast<int>(h % 97);
         }()},
    };
    for (const auto& c : strings) {
        EXPECT_EQ(TBMapStringKey(c.key).Hash(), c.bucket) << c.key;
    }
    // Negative keys are hashed as unsigned 32-bit values: -1 becomes 4294967295 and falls into
    // bucket 34, -97 into 35 and INT32_MIN into 66. A signed remainder would give -1 for the key
    // -1, which is no bucket.
    struct IntCase {
        std::int32_t key;
        int bucket;
    } ints[] = {
        {0, 0},
        {96, 96},
        {97, 0},
        {-1, static_cast<int>(0xFFFFFFFFu % 97)},
        {-97, static_cast<int>((0x100000000ull - 97) % 97)},
        {INT32_MIN, static_cast<int>(0x80000000u % 97)},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(TBMapLongIntKey(c.key).Hash(), c.bucket) << c.key;
        EXPECT_GE(c.bucket, 0);
        EXPECT_LT(c.bucket, 97);
    }
}

TEST_F(Containers, MapCases)
{
    TBMapStringToObject s;
    Item* lower = Make(1);
    Item* upper = Make(2);
    s.Add("abc", lower);
    s.Add("ABC", upper);
    EXPECT_EQ(s.Find("abc"), lower) << "case-sensitive keys";
    EXPECT_EQ(s.Find("ABC"), upper);
    EXPECT_EQ(s.Find("Abc"), nullptr);

    TBMapLongIntToObject m;
    // 96 and 193 both fall into bucket 96, so this also covers a shared bucket: removing 96 first
    // must leave 193 to be found.
    struct Case {
        std::int32_t key;
        Item* item;
    } cases[] = {{-1, Make(10)}, {-97, Make(11)}, {96, Make(12)}, {0, Make(13)}, {193, Make(14)}};
    for (const auto& c : cases) {
        m.Add(c.key, c.item);
    }
    for (const auto& c : cases) {
        EXPECT_EQ(m.Find(c.key), c.item) << c.key;
    }
    EXPECT_EQ(m.Remove(12345), nullptr) << "an absent key changes nothing";
    // Five elements are still there after the attempt to remove an absent key.
    EXPECT_EQ(walk(m).size(), 5u);
    for (const auto& c : cases) {
        EXPECT_EQ(m.Remove(c.key), c.item) << c.key;
        EXPECT_EQ(m.Find(c.key), nullptr);
    }
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(freed, 0) << "removed values stay alive";

    // A duplicate key keeps both; the earlier is found and removed first.
    Item* first = Make(20);
    Item* second = Make(21);
    m.Add(5, first);
    m.Add(5, second);
    EXPECT_EQ(m.Find(5), first);
    EXPECT_EQ(m.Remove(5), first);
    EXPECT_EQ(m.Find(5), second);
}

TEST_F(Containers, MapWalksBucketsInOrderBothWays)
{
    TBMapLongIntToObject m;
    EXPECT_FALSE(m.First()->IsValid()) << "an empty map yields nothing";
    // The walk has to pass 96 empty buckets before it meets this element, and must stop cleanly
    // after the last bucket.
    m.Add(96, Make(96));
    EXPECT_EQ(walk(m), (std::vector<int>{96})) << "only bucket 96 is filled";
    m.Add(193, Make(193)); // bucket 96 as well, after 96
    m.Add(3, Make(3));
    m.Add(-1, Make(-1)); // bucket 0xFFFFFFFF % 97
    int minusOne = static_cast<int>(0xFFFFFFFFu % 97);
    // The order depends on the bucket of -1. That is 34, so 3 comes first, then -1, then the two
    // in bucket 96 in the order they were added.
    std::vector<int> expected = minusOne < 3 ? std::vector<int>{-1, 3, 96, 193} : std::vector<int>{3, -1, 96, 193};
    EXPECT_EQ(walk(m), expected);

    // Back from the last element.
    auto it = m.First()->Clone();
    // Finds the last element by looking one step ahead with a clone. Stepping the iterator itself
    // until it fails would leave it invalid, with no element to start back from.
    while (true) {
        auto next = it->Clone();
        next->Next();
        if (!next->IsValid()) {
            break;
        }
        it->Assign(*next);
    }
    std::vector<int> back;
    for (; it->IsValid(); it->Prev()) {
        back.push_back(static_cast<Item*>(it->Current())->value);
    }
    EXPECT_EQ(back, std::vector<int>(expected.rbegin(), expected.rend()));

    auto a = m.First()->Clone();
    auto b = a->Clone();
    EXPECT_TRUE(a->Equals(*b));
    b->Next();
    EXPECT_FALSE(a->Equals(*b));
}

TEST_F(Containers, MapClearAndDestructionFreePairsButNeverValues)
{
    // ASan reports a pair or key left behind; the counter a value freed.
    {
        TBMapStringToObject s;
        // 300 keys in 97 buckets put at least four into some bucket, so Clear has to free whole
        // chains and not just their first pairs.
        for (int i = 0; i < 300; ++i) {
            s.Add("key" + std::to_string(i), Make(i));
        }
        s.Clear();
        EXPECT_TRUE(s.IsEmpty());
        EXPECT_EQ(s.Find("key1"), nullptr);
        // A cleared map must take new pairs, and the walk must show nothing of the old ones.
        s.Add("again", Make(1000));
        EXPECT_EQ(walk(s), (std::vector<int>{1000}));
    }
    // Checked after the map has gone out of scope with one pair still in it, so this covers the
    // destructor as well as Clear.
    EXPECT_EQ(freed, 0);
    // Freeing the 300 items and the one added after Clear brings the counter to 301, which shows
    // that the zero before it was a real count.
    items.clear();
    EXPECT_EQ(freed, 301);
}
