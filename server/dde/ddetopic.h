#pragma once

// A named set of DDE items. Items are found by name without regard to case (the map key is the
// lower-case name); the map does not own them. Every topic also answers three list items naming
// its items ("TopicItemList", "MutableItemList", "ReadOnlyItemList"), which are not in the map.
// User-interface thread only.

#include "server/dde/ddereadytextitem.h"

#include <string>
#include <string_view>
#include <unordered_map>

class DdeServer;

class DdeTopic : public afx::CObject {
    AFX_DECLARE_DYNCREATE(DdeTopic)
public:
    DdeTopic();
    explicit DdeTopic(std::string name);
    ~DdeTopic() override;

    // Non-zero when the command is accepted. The base refuses every command.
    virtual int Execute(std::string_view command);
    // The item of that name (any case), a list item, or null.
    virtual DdeItem* FindItem(std::string_view name);

    // False (item untouched) when an item of that name in any case, or a list name, exists.
    bool AddItem(DdeItem* item);
    // Removes the item's key when it maps to this very item. Always true.
    bool RemoveItem(DdeItem* item);

    const std::string& GetName() const { return m_name; }
    // Open conversations keep the topic; later initiates use the new name.
    void SetName(std::string name) { m_name = std::move(name); }
    DdeServer* GetServer() const { return m_server; }
    void SetServer(DdeServer* server) { m_server = server; }

    // The items of the map, in its (meaningless) order.
    const std::unordered_map<std::string, DdeItem*>& GetItems() const { return m_items; }

    // The list items: names separated by TAB, then NUL.
    class TopicItemListBase : public DdeReadyTextItem {
    public:
        TopicItemListBase(std::string name, DdeTopic* topic);

    protected:
        void WriteText(std::ostream& os) override;
        virtual bool Qualifies(const DdeItem& item) const = 0;
    };
    class TopicItemMutableListItem : public TopicItemListBase {
    public:
        explicit TopicItemMutableListItem(DdeTopic* topic) : TopicItemListBase("MutableItemList", topic) {}

    protected:
        bool Qualifies(const DdeItem& item) const override { return item.IsModifiable(); }
    };
    class TopicItemImmutableListItem : public TopicItemListBase {
    public:
        explicit TopicItemImmutableListItem(DdeTopic* topic) : TopicItemListBase("ReadOnlyItemList", topic) {}

    protected:
        bool Qualifies(const DdeItem& item) const override { return !item.IsModifiable(); }
    };
    class TopicItemListItem : public TopicItemListBase {
    public:
        explicit TopicItemListItem(DdeTopic* topic) : TopicItemListBase("TopicItemList", topic) {}

    protected:
        bool Qualifies(const DdeItem&) const override { return true; }
    };

private:
    static std::string Lower(std::string_view s);

    std::unordered_map<std::string, DdeItem*> m_items;
    std::string m_name;
    DdeServer* m_server = nullptr;
    TopicItemMutableListItem m_mutableList{this};
    TopicItemImmutableListItem m_immutableList{this};
    TopicItemListItem m_list{this};
};
