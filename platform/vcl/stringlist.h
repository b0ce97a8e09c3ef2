#pragma once

// A list of strings in insertion order (or sorted on request). Sort compares without regard to
// case, in the locale's collation order. Out-of-range indexes raise EStringListError.
// Not thread-safe.

#include "platform/vcl/exception.h"
#include "platform/vcl/object.h"

#include <string>
#include <vector>

namespace vcl {

class EStringListError : public Exception {
public:
    using Exception::Exception;
};

class TStringList : public TPersistent {
public:
    TStringList() = default;

    int Count() const { return static_cast<int>(m_items.size()); }
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void Put(int index, const std::string& text);
    // The new entry's index.
    int Add(const std::string& text);
    void Insert(int index, const std::string& text);
    void Delete(int index);
    void Clear() { m_items.clear(); }
    // First exact index, -1 when absent; CaseSensitive false compares ASCII letters without case.
    int IndexOf(const std::string& text) const;
    void Sort();
    void Assign(const TStringList& other) { m_items = other.m_items; }
    const std::vector<std::string>& Items() const { return m_items; }

    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool value) { m_caseSensitive = value; }

private:
    void Check(int index, bool allowEnd) const;

    std::vector<std::string> m_items;
    bool m_caseSensitive = false;
};

} // namespace vcl
