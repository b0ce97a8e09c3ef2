// Topics, item names and the list texts, in one process.

#include "platform/win/dde.h"
#include "server/dde/ddeserver.h"
#include "server/dde/ddetopic.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Minimal concrete item for these tests: the name and the modifiable flag are fixed at
// construction, and the flag decides which of the two filtered lists carries the name.
class NamedItem : public DdeItem {
public:
    NamedItem(std::string name, bool modifiable) : m_name(std::move(name)), m_modifiable(modifiable) {}
    std::string GetName() const override { return m_name; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, m_name); }
    bool IsModifiable() const override { return m_modifiable; }

private:
    std::string m_name;
    bool m_modifiable;
};

// Returns an item's CF_TEXT bytes, including any trailing NUL. A null item yields an empty string,
// which still differs from the one-byte text of an empty list.
std::string render(DdeItem* item)
{
    std::ostringstream os;
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and the if below prevents the null dereference.
    EXPECT_NE(item, nullptr);
    if (item) {
        EXPECT_TRUE(item->Render(win::CF_TEXT, os));
    }
    return os.str();
}

TEST(DdeTopicNames, NamesAreUniqueWithoutRegardToCaseAndListNamesAreTaken)
{
    DdeTopic topic("T");
    NamedItem value("Speed", true);
    ASSERT_TRUE(topic.AddItem(&value));
    EXPECT_EQ(value.GetTopic(), &topic);
    struct Case {
        const char* name;
        bool added;
    };
    const Case cases[] = {{"SPEED", false},
                          {"speed", false},
                          {"topicitemlist", false},
                          {"MUTABLEITEMLIST", false},
                          {"ReadOnlyItemList", false},
                          {"Speed2", true}};
    // Holding the items through unique_ptr keeps their addresses stable when the vector grows,
    // since the topic is given raw pointers.
    std::vector<std::unique_ptr<NamedItem>> keep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keep.push_back(std::make_unique<NamedItem>(c.name, false));
        EXPECT_EQ(topic.AddItem(keep.back().get()), c.added);
        EXPECT_EQ(keep.back()->GetTopic() != nullptr, c.added) << "a refused item is left alone";
    }
    EXPECT_EQ(topic.FindItem("sPeEd"), &value);
    // The result carries the list's own spelling, not the spelling used in the lookup.
    EXPECT_EQ(topic.FindItem("TOPICITEMLIST")->GetName(), "TopicItemList");
    EXPECT_EQ(topic.FindItem("Nothing"), nullptr);
}

TEST(DdeTopicNames, RemovingAnItemRemovesOnlyThatVeryItem)
{
    DdeTopic topic("T");
    NamedItem registered("Speed", false);
    NamedItem stranger("SPEED", false); // same key, never added
    ASSERT_TRUE(topic.AddItem(&registered));
    // True does not prove that something was removed: it is also returned for an item that was
    // never added, and below for a built-in list that stays in place.
    EXPECT_TRUE(topic.RemoveItem(&stranger));
    EXPECT_EQ(topic.FindItem("speed"), &registered) << "another item of the same name must not remove it";
    EXPECT_TRUE(topic.RemoveItem(topic.FindItem("TopicItemList")));
    EXPECT_NE(topic.FindItem("TopicItemList"), nullptr);
    EXPECT_TRUE(topic.RemoveItem(&registered));
    EXPECT_EQ(topic.FindItem("speed"), nullptr);
}

TEST(DdeTopicLists, ListsOfAnEmptyTopicAreTheNulAlone)
{
    DdeTopic topic("T");
    for (const char* list : {"TopicItemList", "MutableItemList", "ReadOnlyItemList"}) {
        SCOPED_TRACE(list);
        // The explicit length is needed because a plain C string would end at the NUL and compare
        // as empty.
        EXPECT_EQ(render(topic.FindItem(list)), std::string("\0", 1));
    }
    NamedItem ro("Name", false);
    topic.AddItem(&ro);
    EXPECT_EQ(render(topic.FindItem("MutableItemList")), std::string("\0", 1));
    EXPECT_EQ(render(topic.FindItem("ReadOnlyItemList")), std::string("Name\0", 5));
    EXPECT_EQ(topic.Execute("anything"), 0);
    std::ostringstream os;
    // An unsupported format makes Render return false and OnRequest return kRefuse. OnAdvise
    // refuses even CF_TEXT, which Render accepts.
    EXPECT_FALSE(topic.FindItem("TopicItemList")->Render(0x200, os));
    EXPECT_EQ(topic.FindItem("TopicItemList")->OnRequest(0x200), DdeItem::kRefuse);
    EXPECT_EQ(topic.FindItem("TopicItemList")->OnAdvise(win::CF_TEXT), DdeItem::kRefuse);
}

TEST(DdeServerTopics, TopicsAreFoundWithoutRegardToCaseInRegistrationOrder)
{
    DdeTopic b("plant.net(B)"); // the topics' owner outlives the server
    DdeTopic a("plant.net(A)");
    DdeTopic twin("PLANT.NET(B)");
    DdeServer server;
    ASSERT_TRUE(server.Create("OrmixQuorbus"));
    DdeTopic* system = server.FindTopic("SYSTEM");
    ASSERT_EQ(system, &server.GetSystemTopic());
    EXPECT_EQ(render(system->FindItem("topics")), std::string("System\0", 7));
    EXPECT_TRUE(server.AddTopic(&b));
    EXPECT_TRUE(server.AddTopic(&a));
    EXPECT_TRUE(server.AddTopic(&b)) << "registered once";
    // Unlike items in a topic, topics may share a name: only the same object is kept from being
    // listed twice, so three entries result from four calls.
    EXPECT_TRUE(server.AddTopic(&twin));
    EXPECT_EQ(server.GetTopics().size(), 3u);
    EXPECT_EQ(server.FindTopic("plant.net(b)"), &b) << "the first of that name";
    // The system topic comes first here although GetTopics does not count it. Length: 6 + 12 + 12
    // + 12 characters, three tabs and the NUL make 46.
    EXPECT_EQ(render(system->FindItem("Topics")),
              std::string("System\tplant.net(B)\tplant.net(A)\tPLANT.NET(B)\0", 46));
    EXPECT_EQ(render(system->FindItem("CONVERSATION COUNT")), std::string("0\0", 2));
    EXPECT_EQ(server.RemoveFirstTopic(), &b);
    EXPECT_EQ(b.GetServer(), nullptr);
    server.RemoveTopic(&twin);
    // Removing a topic that is no longer registered leaves the remaining list unchanged.
    server.RemoveTopic(&twin);
    EXPECT_EQ(server.GetTopics(), std::vector<DdeTopic*>{&a});
    // An asterisk is looked up as an ordinary name, not as a wildcard, so it does not match the
    // remaining topic.
    EXPECT_EQ(server.FindTopic("*"), nullptr);
}

} // namespace
