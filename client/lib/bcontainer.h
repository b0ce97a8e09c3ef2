#pragma once

// The client's containers: an insertion-ordered doubly linked list of object references and a
// chained hash map of 97 buckets keyed by a 32-bit integer or a case-sensitive string, both walked
// through iterator objects. Neither ever frees a held object: they own their nodes, their own
// iterators and, in the map, the pairs and keys that Add made (freed by Remove, Clear and
// destruction). Iterators from Clone belong to the caller. An iterator on a node that was removed
// must not be stepped. User-interface thread only; no locking.

#include "platform/vcl/object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace client {

using vcl::TObject;

class TBIteratorObj : public TObject {
public:
    // The object at the position; ask a valid iterator only.
    virtual TObject* Current() const = 0;
    virtual bool IsValid() const = 0;
    virtual void Invalidate() = 0;
};

class TBBidirIteratorObj : public TBIteratorObj {
public:
    // Takes the other's position (an invalid other invalidates this one).
    virtual void Assign(const TBBidirIteratorObj& other) = 0;
    virtual std::unique_ptr<TBBidirIteratorObj> Clone() const = 0;
    virtual bool Equals(const TBBidirIteratorObj& other) const = 0;
    // Step to the neighbour; past an end the iterator becomes invalid; nothing on an invalid one.
    virtual void Next() = 0;
    virtual void Prev() = 0;
};

struct TBListObjNode {
    TObject* Data = nullptr;
    TBListObjNode* Next = nullptr;
    TBListObjNode* Prev = nullptr;
};

class TBListIteratorObj : public TBBidirIteratorObj {
public:
    explicit TBListIteratorObj(TBListObjNode* node = nullptr) : m_node(node) {}

    TObject* Current() const override { return m_node->Data; }
    bool IsValid() const override { return m_node != nullptr; }
    void Invalidate() override { m_node = nullptr; }
    void Assign(const TBBidirIteratorObj& other) override;
    std::unique_ptr<TBBidirIteratorObj> Clone() const override { return CloneList(); }
    std::unique_ptr<TBListIteratorObj> CloneList() const { return std::make_unique<TBListIteratorObj>(m_node); }
    bool Equals(const TBBidirIteratorObj& other) const override;
    void Next() override;
    void Prev() override;

    TBListObjNode* Node() const { return m_node; }
    void SetNode(TBListObjNode* node) { m_node = node; }

private:
    TBListObjNode* m_node;
};

class TBListOfObject : public vcl::TPersistent {
public:
    TBListOfObject() = default;
    ~TBListOfObject() override;

    // The list's own head and tail iterators (not copies).
    TBListIteratorObj* First() { return &m_first; }
    TBListIteratorObj* Last() { return &m_last; }
    const TBListIteratorObj* First() const { return &m_first; }
    const TBListIteratorObj* Last() const { return &m_last; }
    std::int32_t Count() const { return m_count; }

    void Append(TObject* object);
    // On an empty list the new node is the only one, whatever the iterator. Otherwise the iterator
    // must be a TBListIteratorObj (vcl::EInvalidCast if not) on a node of this list, which the
    // new node goes in front of.
    void InsertBefore(const TBIteratorObj& position, TObject* object);
    // Unlinks and frees the node the iterator designates (never its object). The iterator still
    // refers to the freed node: re-position or drop it. An invalid iterator does nothing.
    void Remove(const TBIteratorObj& position);
    void Clear();
    bool IsEmpty() const { return !m_first.IsValid(); }

private:
    TBListIteratorObj m_first;
    TBListIteratorObj m_last;
    std::int32_t m_count = 0;
};

class TBMapKey : public TObject {
public:
    // Bucket number 0..96.
    virtual int Hash() const = 0;
    virtual bool Equals(const TBMapKey& other) const = 0;
};

class TBMapLongIntKey : public TBMapKey {
public:
    explicit TBMapLongIntKey(std::int32_t value) : m_value(value) {}
    // A negative value hashes as its 32 bits read unsigned.
    int Hash() const override { return static_cast<int>(static_cast<std::uint32_t>(m_value) % 97u); }
    bool Equals(const TBMapKey& other) const override;
    std::int32_t Value() const { return m_value; }

private:
    std::int32_t m_value;
};

class TBMapStringKey : public TBMapKey {
public:
    explicit TBMapStringKey(std::string value) : m_value(std::move(value)) {}
    int Hash() const override;
    bool Equals(const TBMapKey& other) const override;
    const std::string& Value() const { return m_value; }

private:
    std::string m_value;
};

class TBMapPair : public TObject {
public:
    TBMapPair(std::unique_ptr<TBMapKey> key, TObject* value) : Key(std::move(key)), Value(value) {}
    std::unique_ptr<TBMapKey> Key;
    TObject* Value;
};

inline constexpr int kMapBuckets = 97;
using TBMapBuckets = std::array<TBListOfObject, kMapBuckets>;

class TBMapIteratorObj : public TBBidirIteratorObj {
public:
    explicit TBMapIteratorObj(TBMapBuckets* buckets) : m_buckets(buckets) {}

    // The current pair's value.
    TObject* Current() const override;
    TBMapPair* CurrentPair() const;
    bool IsValid() const override { return m_list && m_list->IsValid(); }
    void Invalidate() override;
    void Assign(const TBBidirIteratorObj& other) override;
    std::unique_ptr<TBBidirIteratorObj> Clone() const override;
    bool Equals(const TBBidirIteratorObj& other) const override;
    void Next() override;
    void Prev() override;

    void ToFirst();

private:
    TBMapBuckets* m_buckets;
    int m_bucket = 0;
    std::unique_ptr<TBListIteratorObj> m_list;
};

class TBMapToObject : public vcl::TPersistent {
public:
    TBMapToObject() : m_iterator(&m_buckets) {}
    ~TBMapToObject() override;

    // Frees every pair and key; the values stay alive.
    void Clear();
    bool IsEmpty() const;
    // The map's own iterator, reset to the first element (clone it to walk).
    TBMapIteratorObj* First();

protected:
    void AddPair(std::unique_ptr<TBMapKey> key, TObject* value);
    TObject* FindPair(const TBMapKey& key) const;
    TObject* RemovePair(const TBMapKey& key);

private:
    TBMapBuckets m_buckets;
    TBMapIteratorObj m_iterator;
};

// Adding a key twice keeps both; Find and Remove reach the earlier first.
class TBMapLongIntToObject : public TBMapToObject {
public:
    void Add(std::int32_t key, TObject* value) { AddPair(std::make_unique<TBMapLongIntKey>(key), value); }
    TObject* Find(std::int32_t key) const { return FindPair(TBMapLongIntKey(key)); }
    // The value of the removed pair (still alive), or null.
    TObject* Remove(std::int32_t key) { return RemovePair(TBMapLongIntKey(key)); }
};

class TBMapStringToObject : public TBMapToObject {
public:
    void Add(const std::string& key, TObject* value) { AddPair(std::make_unique<TBMapStringKey>(key), value); }
    TObject* Find(const std::string& key) const { return FindPair(TBMapStringKey(key)); }
    TObject* Remove(const std::string& key) { return RemovePair(TBMapStringKey(key)); }
};

} // namespace client
