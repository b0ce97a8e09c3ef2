/*
 * Exercises the list and map containers through their position cursors. The list tests build short
 * integer sequences and read them with Forward and Backward, which follow the links in opposite
 * directions yet both return head-to-tail order, so their results compare directly. Searching,
 * indexing, access on an empty list and copying follow, and a last test covers overwriting,
 * lookup, iteration and removal in the map.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/afx/collections.h"

namespace {

using afx::CList;
using afx::POSITION;

// Walks the list both ways through positions, so broken links in either direction show.
std::vector<int> Forward(const CList<int>& list)
{
    std::vector<int> out;
    // GetNext returns the element at p and moves p on, so the loop needs no step; a null p ends
    // it, as in an empty list.
    for (POSITION p = list.GetHeadPosition(); p;)
        out.push_back(list.GetNext(p));
    return out;
}

std::vector<int> Backward(const CList<int>& list)
{
    std::vector<int> out;
    // Inserting at the front undoes the tail-first visiting order.
    for (POSITION p = list.GetTailPosition(); p;)
        out.insert(out.begin(), list.GetPrev(p));
    return out;
}

TEST(List, InsertAndRemoveKeepBothDirectionsConsistent)
{
    CList<int> list;
    POSITION two = list.AddTail(2);
    list.AddHead(1);
    list.AddTail(4);
    list.InsertAfter(two, 3);
    list.InsertBefore(list.GetHeadPosition(), 0);
    list.InsertAfter(list.GetTailPosition(), 5);
    EXPECT_EQ(Forward(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Backward(list), Forward(list));
    EXPECT_EQ(list.GetCount(), 6);

    // The position taken before the later insertions must still name the 2. Dropping 2, 0 and 5
    // leaves 1, 3, 4.
    list.RemoveAt(two);
    list.RemoveAt(list.GetHeadPosition());
    list.RemoveAt(list.GetTailPosition());
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(Backward(list), Forward(list));
    EXPECT_EQ(list.RemoveHead(), 1);
    EXPECT_EQ(list.RemoveTail(), 4);
    EXPECT_EQ(Forward(list), (std::vector<int>{3}));
    EXPECT_EQ(list.GetHead(), list.GetTail());
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    // Inserting at a null position puts the element at the head or the tail of an empty list.
    list.InsertBefore(nullptr, 7);
    list.InsertAfter(nullptr, 8);
    EXPECT_EQ(Forward(list), (std::vector<int>{7, 8}));
}

TEST(List, FindAndIndex)
{
    CList<int> list;
    for (int v : {5, 6, 5, 7})
        list.AddTail(v);
    POSITION first = list.Find(5);
    ASSERT_NE(first, nullptr);
    // The search resumes after the given position, so it finds the 5 at index 2, not the first one
    // again.
    POSITION second = list.Find(5, first);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(list.Find(5, second), nullptr);
    EXPECT_EQ(list.Find(9), nullptr);
    // Indexes start at zero; 4 and -1 lie outside the four elements and give null instead of
    // throwing.
    EXPECT_EQ(list.GetAt(list.FindIndex(3)), 7);
    EXPECT_EQ(list.FindIndex(4), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    list.SetAt(first, 50);
    EXPECT_EQ(list.GetHead(), 50);
}

TEST(List, EmptyAccessThrowsAndCopiesAreDeep)
{
    CList<int> list;
    EXPECT_THROW(list.GetHead(), std::out_of_range);
    EXPECT_THROW(list.RemoveTail(), std::out_of_range);
    POSITION none = nullptr;
    // GetNext changes its argument, so the null has to sit in a variable.
    EXPECT_THROW(list.GetNext(none), std::out_of_range);

    list.AddTail(1);
    list.AddTail(2);
    CList<int> copy = list;
    copy.AddTail(3);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(Forward(copy), (std::vector<int>{1, 2, 3}));
    CList<int> moved = std::move(copy);
    EXPECT_EQ(Forward(moved), (std::vector<int>{1, 2, 3}));
    list = moved;
    EXPECT_EQ(Backward(list), (std::vector<int>{1, 2, 3}));
}

TEST(Map, LookupAndIterationByPosition)
{
    afx::CMap<afx::CString, int> map;
    map.SetAt("b", 2);
    map.SetAt("a", 1);
    map["c"] = 3;
    // Overwrites the earlier 1, so the count stays at three.
    map.SetAt("a", 10);
    int v = 0;
    EXPECT_TRUE(map.Lookup("a", v));
    EXPECT_EQ(v, 10);
    EXPECT_FALSE(map.Lookup("z", v));
    EXPECT_EQ(map.GetCount(), 3);

    std::vector<std::string> keys;
    afx::CString key;
    for (POSITION p = map.GetStartPosition(); p;) {
        map.GetNextAssoc(p, key, v);
        keys.push_back(key);
    }
    // Keys come back sorted, although b was inserted first.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(map.RemoveKey("b"));
    EXPECT_FALSE(map.RemoveKey("b"));
    EXPECT_EQ(map.GetCount(), 2);
    map.RemoveAll();
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

} // namespace
