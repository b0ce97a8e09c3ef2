#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "platform/afx/cstring.h"
#include "platform/afx/object.h"

namespace afx {

class CArchive;

// An opaque place in a list or a map; null is "no place" (past the end, or an empty container).
struct PositionTag;
using POSITION = PositionTag*;

// A doubly linked list of values with stable positions: a POSITION stays valid until its own
// element is removed. Asking for the element of a null position, or the head or tail of an empty
// list, throws std::out_of_range. Holds copies of T; a list of pointers owns nothing.
template <class T>
class CList {
    struct Node {
        Node* prev;
        Node* next;
        T data;
    };
    static Node* N(POSITION p) { return reinterpret_cast<Node*>(p); }
    static POSITION P(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* Need(POSITION p)
    {
        if (!p)
            throw std::out_of_range("list position is null");
        return N(p);
    }

public:
    CList() = default;
    CList(const CList& other)
    {
        for (Node* n = other.m_head; n; n = n->next)
            AddTail(n->data);
    }
    CList& operator=(const CList& other)
    {
        if (this != &other) {
            CList copy(other);
            Swap(copy);
        }
        return *this;
    }
    CList(CList&& other) noexcept { Swap(other); }
    CList& operator=(CList&& other) noexcept
    {
        if (this != &other) {
            RemoveAll();
            Swap(other);
        }
        return *this;
    }
    ~CList() { RemoveAll(); }

    int GetCount() const { return m_count; }
    int GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    T& GetHead() { return Need(P(m_head))->data; }
    const T& GetHead() const { return Need(P(m_head))->data; }
    T& GetTail() { return Need(P(m_tail))->data; }
    const T& GetTail() const { return Need(P(m_tail))->data; }

    POSITION AddHead(T value) { return InsertBefore(P(m_head), std::move(value)); }
    POSITION AddTail(T value) { return InsertAfter(P(m_tail), std::move(value)); }
    T RemoveHead()
    {
        T v = std::move(GetHead());
        RemoveAt(P(m_head));
        return v;
    }
    T RemoveTail()
    {
        T v = std::move(GetTail());
        RemoveAt(P(m_tail));
        return v;
    }
    void RemoveAll()
    {
        for (Node* n = m_head; n;) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    POSITION GetHeadPosition() const { return P(m_head); }
    POSITION GetTailPosition() const { return P(m_tail); }
    // The element at pos; pos moves to the next (or previous) place, null after the last.
    T& GetNext(POSITION& pos) const
    {
        Node* n = Need(pos);
        pos = P(n->next);
        return n->data;
    }
    T& GetPrev(POSITION& pos) const
    {
        Node* n = Need(pos);
        pos = P(n->prev);
        return n->data;
    }
    T& GetAt(POSITION pos) const { return Need(pos)->data; }
    void SetAt(POSITION pos, T value) { Need(pos)->data = std::move(value); }

    // Inserting before or after a null position inserts at the head or the tail.
    POSITION InsertBefore(POSITION pos, T value)
    {
        Node* at = N(pos);
        Node* n = new Node{at ? at->prev : m_tail, at, std::move(value)};
        if (!at) {
            n->prev = nullptr;
            n->next = m_head;
            if (m_head)
                m_head->prev = n;
            else
                m_tail = n;
            m_head = n;
        } else {
            if (at->prev)
                at->prev->next = n;
            else
                m_head = n;
            at->prev = n;
        }
        ++m_count;
        return P(n);
    }
    POSITION InsertAfter(POSITION pos, T value)
    {
        Node* at = N(pos);
        if (!at) {
            Node* n = new Node{m_tail, nullptr, std::move(value)};
            if (m_tail)
                m_tail->next = n;
            else
                m_head = n;
            m_tail = n;
            ++m_count;
            return P(n);
        }
        Node* n = new Node{at, at->next, std::move(value)};
        if (at->next)
            at->next->prev = n;
        else
            m_tail = n;
        at->next = n;
        ++m_count;
        return P(n);
    }
    void RemoveAt(POSITION pos)
    {
        Node* n = Need(pos);
        if (n->prev)
            n->prev->next = n->next;
        else
            m_head = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            m_tail = n->prev;
        delete n;
        --m_count;
    }

    // The first place holding value after startAfter (from the head when null), or null.
    POSITION Find(const T& value, POSITION startAfter = nullptr) const
    {
        for (Node* n = startAfter ? N(startAfter)->next : m_head; n; n = n->next)
            if (n->data == value)
                return P(n);
        return nullptr;
    }
    POSITION FindIndex(int index) const
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return P(n);
    }

    // Range-for over the elements, head to tail.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;
        explicit iterator(Node* n = nullptr) : m_n(n) {}
        T& operator*() const { return m_n->data; }
        T* operator->() const { return &m_n->data; }
        iterator& operator++()
        {
            m_n = m_n->next;
            return *this;
        }
        iterator operator++(int)
        {
            iterator t = *this;
            m_n = m_n->next;
            return t;
        }
        bool operator==(const iterator& o) const { return m_n == o.m_n; }

    private:
        Node* m_n;
    };
    iterator begin() const { return iterator(m_head); }
    iterator end() const { return iterator(); }

private:
    void Swap(CList& o) noexcept
    {
        std::swap(m_head, o.m_head);
        std::swap(m_tail, o.m_tail);
        std::swap(m_count, o.m_count);
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
};

using CPtrList = CList<void*>;

// A list of framework objects (not owned). Serialize stores COUNT and then each element as an
// object reference; loading appends the objects read.
class CObList : public CObject, public CList<CObject*> {
    AFX_DECLARE_SERIAL(CObList)
public:
    void Serialize(CArchive& ar) override;
};

// A map with keys in ascending order. A POSITION stays valid until its own entry is removed.
template <class K, class V>
class CMap {
    using Map = std::map<K, V>;
    using Entry = typename Map::value_type;

public:
    int GetCount() const { return static_cast<int>(m_map.size()); }
    int GetSize() const { return GetCount(); }
    bool IsEmpty() const { return m_map.empty(); }

    bool Lookup(const K& key, V& value) const
    {
        auto it = m_map.find(key);
        if (it == m_map.end())
            return false;
        value = it->second;
        return true;
    }
    V* PLookup(const K& key)
    {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }
    V& operator[](const K& key) { return m_map[key]; }
    void SetAt(const K& key, V value) { m_map[key] = std::move(value); }
    bool RemoveKey(const K& key) { return m_map.erase(key) > 0; }
    void RemoveAll() { m_map.clear(); }

    POSITION GetStartPosition() const { return m_map.empty() ? nullptr : P(*m_map.begin()); }
    // The entry at pos; pos moves to the next entry, null after the last.
    void GetNextAssoc(POSITION& pos, K& key, V& value) const
    {
        if (!pos)
            throw std::out_of_range("map position is null");
        const Entry& e = *reinterpret_cast<const Entry*>(pos);
        key = e.first;
        value = e.second;
        auto it = m_map.find(e.first);
        ++it;
        pos = it == m_map.end() ? nullptr : P(*it);
    }

    auto begin() const { return m_map.begin(); }
    auto end() const { return m_map.end(); }
    auto begin() { return m_map.begin(); }
    auto end() { return m_map.end(); }

private:
    static POSITION P(const Entry& e) { return reinterpret_cast<POSITION>(const_cast<Entry*>(&e)); }
    Map m_map;
};

using CMapStringToPtr = CMap<CString, void*>;
using CMapStringToOb = CMap<CString, CObject*>;
using CMapStringToString = CMap<CString, CString>;
using CMapPtrToPtr = CMap<void*, void*>;
using CMapWordToPtr = CMap<std::uint16_t, void*>;

} // namespace afx
