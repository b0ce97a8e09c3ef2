/*
 * Keeps a topic's items in a map under lower-case names and writes the texts of the three lists
 * derived from it. AddItem and FindItem share one lookup, so a name that can be found cannot be
 * registered twice. The lists read the map each time they are written, so they need no update when
 * items come or go.
 */
#include "server/dde/ddetopic.h"

#include <cctype>

AFX_IMPLEMENT_DYNCREATE(DdeTopic, afx::CObject)

DdeTopic::DdeTopic() = default;

DdeTopic::DdeTopic(std::string name) : m_name(std::move(name)) {}

DdeTopic::~DdeTopic() = default;

std::string DdeTopic::Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // accented letters give where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

int DdeTopic::Execute(std::string_view) { return 0; }

DdeItem* DdeTopic::FindItem(std::string_view name)
{
    auto it = m_items.find(Lower(name));
    if (it != m_items.end()) {
        return it->second;
    }
    for (DdeItem* list : {static_cast<DdeItem*>(&m_list), static_cast<DdeItem*>(&m_mutableList),
                          static_cast<DdeItem*>(&m_immutableList)}) {
        if (list->IsName(name) == 0) {
            return list;
        }
    }
    return nullptr;
}

bool DdeTopic::AddItem(DdeItem* item)
{
    std::string key = Lower(item->GetName());
    if (FindItem(key)) {
        return false;
    }
    m_items.emplace(std::move(key), item);
    item->SetTopic(this);
    return true;
}

bool DdeTopic::RemoveItem(DdeItem* item)
{
    auto it = m_items.find(Lower(item->GetName()));
    // An item that AddItem refused as a duplicate may still arrive here; comparing pointers keeps
    // the entry of the item that holds the name.
    if (it != m_items.end() && it->second == item) {
        m_items.erase(it);
    }
    return true;
}

DdeTopic::TopicItemListBase::TopicItemListBase(std::string name, DdeTopic* topic) : DdeReadyTextItem(std::move(name))
{
    SetTopic(topic);
}

void DdeTopic::TopicItemListBase::WriteText(std::ostream& os)
{
    bool first = true;
    for (const auto& [key, item] : GetTopic()->GetItems()) {
        if (!Qualifies(*item)) {
            continue;
        }
        if (!first) {
            os << '\t';
        }
        os << item->GetName();
        first = false;
    }
}
