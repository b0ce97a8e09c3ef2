/*
 * Implements the linked list, the map keys and the map, which is an array of such lists whose
 * objects are key and value pairs. A key's hash picks the bucket and its Equals picks the pair
 * inside it. A map iterator combines a bucket number with its own list iterator, and moves to
 * another bucket when the list iterator runs off an end. Lists free nodes only, so the map code
 * deletes its pairs itself.
 */
#include "client/lib/bcontainer.h"

#include "platform/vcl/exception.h"

namespace client {

void TBListIteratorObj::Assign(const TBBidirIteratorObj& other)
{
    // An iterator of another kind leaves this one invalid, just as an invalid one does.
    auto* list = dynamic_cast<const TBListIteratorObj*>(&other);
    m_node = list && list->IsValid() ? list->m_node : nullptr;
}

bool TBListIteratorObj::Equals(const TBBidirIteratorObj& other) const
{
    auto* list = dynamic_cast<const TBListIteratorObj*>(&other);
    return list && list->m_node == m_node;
}

void TBListIteratorObj::Next()
{
    if (m_node) {
        m_node = m_node->Next;
    }
}

void TBListIteratorObj::Prev()
{
    if (m_node) {
        m_node = m_node->Prev;
    }
}

TBListOfObject::~TBListOfObject() { Clear(); }

void TBListOfObject::Append(TObject* object)
{
    // The old tail becomes the new node's Prev. On an empty list that is null, and the node then
    // becomes both first and last.
    auto* node = new TBListObjNode{object, nullptr, m_last.Node()};
    if (m_last.IsValid()) {
        m_last.Node()->Next = node;
    } else {
        m_first.SetNode(node);
    }
    m_last.SetNode(node);
    ++m_count;
}

void TBListOfObject::InsertBefore(const TBIteratorObj& position, TObject* object)
{
    if (IsEmpty()) {
        Append(object);
        return;
    }
    auto* at = dynamic_cast<const TBListIteratorObj*>(&position);
    if (!at) {
        throw vcl::EInvalidCast();
    }
    TBListObjNode* next = at->Node();
    if (!next) {
        return; // nowhere to insert: callers never ask
    }
    auto* node = new TBListObjNode{object, next, next->Prev};
    if (next->Prev) {
        next->Prev->Next = node;
    } else {
        m_first.SetNode(node);
    }
    next->Prev = node;
    ++m_count;
}

void TBListOfObject::Remove(const TBIteratorObj& position)
{
    auto* at = dynamic_cast<const TBListIteratorObj*>(&position);
    if (!at) {
        throw vcl::EInvalidCast();
    }
    TBListObjNode* node = at->Node(); // `position` may be First or Last, which move below
    if (!node) {
        return;
    }
    if (node->Prev) {
        node->Prev->Next = node->Next;
    }
    if (node->Next) {
        node->Next->Prev = node->Prev;
    }
    // Both end checks are needed: when the only node goes, each end is set to null, and IsEmpty
    // reads the first one.
    if (m_first.Node() == node) {
        m_first.SetNode(node->Next);
    }
    if (m_last.Node() == node) {
        m_last.SetNode(node->Prev);
    }
    delete node;
    --m_count;
}

void TBListOfObject::Clear()
{
    // Remove moves m_first on to the next node, so passing it each time empties the list from the
    // front.
    while (!IsEmpty()) {
        Remove(m_first);
    }
}

bool TBMapLongIntKey::Equals(const TBMapKey& other) const
{
    auto* k = dynamic_cast<const TBMapLongIntKey*>(&other);
    return k && k->m_value == m_value;
}

int TBMapStringKey::Hash() const
{
    std::uint16_t h = 0;
    for (unsigned char byte : m_value) {
        // The cast keeps the running value to 16 bits, so long strings wrap modulo 65536. For
        // "ab": 97, then 97 * 33 + 98 = 3299, and 3299 % 97 puts it in bucket 1. Reading bytes as
        // unsigned keeps the result from going negative.
        h = static_cast<std::uint16_t>(h * 33u + byte);
    }
    return h % kMapBuckets;
}

bool TBMapStringKey::Equals(const TBMapKey& other) const
{
    auto* k = dynamic_cast<const TBMapStringKey*>(&other);
    return k && k->m_value == m_value;
}

// The cast is unchecked: it relies on AddPair putting nothing but TBMapPair objects into the
// buckets.
TBMapPair* TBMapIteratorObj::CurrentPair() const { return static_cast<TBMapPair*>(m_list->Current()); }

TObject* TBMapIteratorObj::Current() const { return CurrentPair()->Value; }

void TBMapIteratorObj::Invalidate()
{
    if (m_list) {
        m_list->Invalidate();
    }
}

void TBMapIteratorObj::ToFirst()
{
    m_bucket = 0;
    // The search stops at bucket 96 even if that is empty. Its First is then invalid, so an empty
    // map yields an invalid iterator.
    while ((*m_buckets)[m_bucket].IsEmpty() && m_bucket < kMapBuckets - 1) {
        ++m_bucket;
    }
    m_list = (*m_buckets)[m_bucket].First()->CloneList();
}

void TBMapIteratorObj::Assign(const TBBidirIteratorObj& other)
{
    auto* map = dynamic_cast<const TBMapIteratorObj*>(&other);
    if (!map || !map->IsValid()) {
        Invalidate();
        return;
    }
    m_buckets = map->m_buckets;
    m_bucket = map->m_bucket;
    m_list = map->m_list->CloneList();
}

std::unique_ptr<TBBidirIteratorObj> TBMapIteratorObj::Clone() const
{
    auto copy = std::make_unique<TBMapIteratorObj>(m_buckets);
    copy->m_bucket = m_bucket;
    // The copy gets its own list iterator, so stepping one does not move the other.
    copy->m_list = std::make_unique<TBListIteratorObj>();
    if (m_list) {
        copy->m_list->Assign(*m_list);
    }
    return copy;
}

bool TBMapIteratorObj::Equals(const TBBidirIteratorObj& other) const
{
    auto* map = dynamic_cast<const TBMapIteratorObj*>(&other);
    if (!map || map->m_bucket != m_bucket) {
        return false;
    }
    TBListObjNode* mine = m_list ? m_list->Node() : nullptr;
    TBListObjNode* theirs = map->m_list ? map->m_list->Node() : nullptr;
    return mine == theirs;
}

void TBMapIteratorObj::Next()
{
    if (!m_list) {
        return;
    }
    m_list->Next();
    if (m_list->IsValid() || m_bucket == kMapBuckets - 1) {
        return;
    }
    // Skips empty buckets: with pairs only in 3 and 40, stepping past the tail of 3 lands on the
    // head of 40. If the rest are empty, it ends on bucket 96 with an invalid iterator.
    ++m_bucket;
    while (m_bucket < kMapBuckets - 1 && (*m_buckets)[m_bucket].IsEmpty()) {
        ++m_bucket;
    }
    m_list = (*m_buckets)[m_bucket].First()->CloneList();
}

void TBMapIteratorObj::Prev()
{
    if (!m_list) {
        return;
    }
    m_list->Prev();
    if (m_list->IsValid() || m_bucket == 0) {
        return;
    }
    --m_bucket;
    while (m_bucket > 0 && (*m_buckets)[m_bucket].IsEmpty()) {
        --m_bucket;
    }
    // Going backwards enters a bucket at its tail, the reverse of the order Next follows.
    m_list = (*m_buckets)[m_bucket].Last()->CloneList();
}

TBMapToObject::~TBMapToObject() { Clear(); }

void TBMapToObject::Clear()
{
    for (auto& bucket : m_buckets) {
        // Pairs are deleted while the nodes still lead to them; clearing the bucket first would
        // lose them. Stepping reads only the node, so deleting its pair beforehand does no harm.
        auto it = bucket.First()->CloneList();
        for (; it->IsValid(); it->Next()) {
            delete static_cast<TBMapPair*>(it->Current());
        }
        bucket.Clear();
    }
    // The map's own iterator may still point at a node just freed.
    m_iterator.Invalidate();
}

bool TBMapToObject::IsEmpty() const
{
    for (const auto& bucket : m_buckets) {
        if (!bucket.IsEmpty()) {
            return false;
        }
    }
    return true;
}

TBMapIteratorObj* TBMapToObject::First()
{
    m_iterator.ToFirst();
    return &m_iterator;
}

void TBMapToObject::AddPair(std::unique_ptr<TBMapKey> key, TObject* value)
{
    // The hash must be taken before the key is moved into the pair, which leaves this pointer
    // null.
    int bucket = key->Hash();
    m_buckets[bucket].Append(new TBMapPair(std::move(key), value));
}

TObject* TBMapToObject::FindPair(const TBMapKey& key) const
{
    const TBListOfObject& bucket = m_buckets[key.Hash()];
    for (TBListObjNode* n = bucket.First()->Node(); n; n = n->Next) {
        auto* pair = static_cast<TBMapPair*>(n->Data);
        if (pair->Key->Equals(key)) {
            return pair->Value;
        }
    }
    return nullptr;
}

TObject* TBMapToObject::RemovePair(const TBMapKey& key)
{
    TBListOfObject& bucket = m_buckets[key.Hash()];
    for (auto it = bucket.First()->CloneList(); it->IsValid(); it->Next()) {
        auto* pair = static_cast<TBMapPair*>(it->Current());
        if (pair->Key->Equals(key)) {
            // The value is read before its pair is deleted. The iterator is left on a freed node,
            // so the method returns without stepping it.
            TObject* value = pair->Value;
            bucket.Remove(*it);
            delete pair;
            return value;
        }
    }
    return nullptr;
}

} // namespace client
