/*
 * Implements a string list over a vector, with index checks in front of positional access. Lookup
 * is a linear scan that folds case unless CaseSensitive is set. Sort folds case regardless of that
 * flag and orders the entries once; later additions go to the end or to the given index, not to a
 * sorted place.
 */
#include "platform/vcl/stringlist.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <locale>
#include <stdexcept>

namespace vcl {

namespace {

bool SameNoCase(const std::string& a, const std::string& b)
{
    // Sizes are compared first because std::equal reads as many characters from b as a has. The
    // unsigned char casts matter too: tolower is undefined for negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Lower(const std::string& s)
{
    std::string r = s;
    for (char& c : r) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

} // namespace

void TStringList::Check(int index, bool allowEnd) const
{
    // With three entries, indexes 0 to 2 pass; allowEnd also admits 3, which lets Insert append.
    int limit = Count() + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit) {
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    }
}

const std::string& TStringList::Strings(int index) const
{
    Check(index, false);
    return m_items[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, const std::string& text)
{
    Check(index, false);
    m_items[static_cast<std::size_t>(index)] = text;
}

int TStringList::Add(const std::string& text)
{
    m_items.push_back(text);
    return Count() - 1;
}

void TStringList::Insert(int index, const std::string& text)
{
    Check(index, true);
    m_items.insert(m_items.begin() + index, text);
}

void TStringList::Delete(int index)
{
    Check(index, false);
    m_items.erase(m_items.begin() + index);
}

int TStringList::IndexOf(const std::string& text) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = m_items[static_cast<std::size_t>(i)];
        if (m_caseSensitive ? s == text : SameNoCase(s, text)) {
            return i;
        }
    }
    return -1;
}

void TStringList::Sort()
{
    std::locale loc;
    try {
        loc = std::locale("");
    } catch (const std::runtime_error&) {
        loc = std::locale::classic(); // an environment naming a locale that is not installed
    }
    // The facet is a reference into loc, so loc has to outlive the sort.
    const auto& coll = std::use_facet<std::collate<char>>(loc);
    // Entries that differ in case alone, such as "b" and "B", compare equal here, and the stable
    // sort keeps their existing order.
    std::stable_sort(m_items.begin(), m_items.end(), [&coll](const std::string& a, const std::string& b) {
        std::string la = Lower(a);
        std::string lb = Lower(b);
        return coll.compare(la.data(), la.data() + la.size(), lb.data(), lb.data() + lb.size()) < 0;
    });
}

} // namespace vcl
