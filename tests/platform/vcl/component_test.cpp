// Components, methods and exceptions of the component library.

#include "platform/vcl/component.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/method.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcl;

namespace {

// Records what happens to it in a shared journal.
class Probe : public TComponent {
public:
    // The base constructor puts the probe on the owner's list before the name is set, so the name
    // plays no part in that step.
    Probe(TComponent* owner, std::string name, std::vector<std::string>& journal)
        : TComponent(owner), m_journal(journal)
    {
        SetName(name);
    }
    ~Probe() override
    {
        // This runs before the TComponent destructor, so name and owner can still be read. The
        // suffixes show what the object knew at that moment: b, freed on its own, is logged as
        // "free b", while c, freed by its owner, is logged as "free c destroying".
        m_journal.push_back("free " + Name() + (IsDestroying() ? " destroying" : "") +
                            (Owner() && Owner()->IsDestroying() ? " owner-destroying" : ""));
    }

protected:
    void Notification(TComponent* c, TOperation op) override
    {
        // Removals of components this probe owns itself are left out, so the journal shows the
        // notices that came through FreeNotification.
        if (op == opRemove && c->Owner() != this) {
            m_journal.push_back(Name() + " told " + c->Name());
        }
    }

private:
    // Held by reference and written from the destructor, so the journal has to outlive the probes;
    // the tests declare it first.
    std::vector<std::string>& m_journal;
};

struct Counter {
    int hits = 0;
    int Add(int n) { return hits += n; }
    int Twice(int n) { return hits += 2 * n; }
    int Peek(int) const { return hits; }
};

} // namespace

TEST(Component, OwnerListsInCreationOrderAndFreesLastFirst)
{
    std::vector<std::string> journal;
    auto* root = new Probe(nullptr, "root", journal);
    auto* a = new Probe(root, "a", journal);
    auto* b = new Probe(root, "b", journal);
    auto* c = new Probe(root, "c", journal);
    ASSERT_EQ(root->ComponentCount(), 3);
    EXPECT_EQ(root->Components(0), a);
    EXPECT_EQ(root->Components(2), c);
    EXPECT_EQ(root->Components(3), nullptr);
    EXPECT_EQ(root->Components(-1), nullptr);

    delete b; // an owned component freed on its own leaves its owner's list
    ASSERT_EQ(root->ComponentCount(), 2);
    // With b gone the list closes up: c moves from index 2 to index 1.
    EXPECT_EQ(root->Components(1), c);
    EXPECT_EQ(root->ComponentState(), 0u) << "nothing but destroying is ever set";

    // Drops the entry for b, so the comparison below covers the freeing of root alone.
    journal.clear();
    delete root;
    // The owner's own destructor runs first; its components are taken off its list, then freed
    // knowing they are being destroyed.
    EXPECT_EQ(journal, (std::vector<std::string>{"free root", "free c destroying", "free a destroying"}));
}

TEST(Component, FreeNotificationReachesTheSurvivorWhicheverGoesFirst)
{
    std::vector<std::string> journal;
    auto* watcher = new Probe(nullptr, "watcher", journal);
    auto* watched = new Probe(nullptr, "watched", journal);
    // The link works both ways: here the argument dies and the caller is told, further down the
    // caller dies and the argument is told.
    watcher->FreeNotification(watched);
    watcher->FreeNotification(watched); // a second request adds nothing
    delete watched;
    // The probe's own destructor logs first and the notice follows, which is why c->Name() must
    // still work inside Notification.
    EXPECT_EQ(journal, (std::vector<std::string>{"free watched", "watcher told watched"}));

    // The other way round: the watched one must not tell a watcher that is gone.
    journal.clear();
    auto* other = new Probe(nullptr, "other", journal);
    other->FreeNotification(watcher);
    delete other;
    delete watcher;
    EXPECT_EQ(journal, (std::vector<std::string>{"free other", "watcher told other", "free watcher"}));
}

TEST(Component, AnOwnedComponentCanMoveToAnotherOwner)
{
    // Locals go in reverse order: second frees child, then first goes with an empty list, and the
    // journal is still there for their entries. A child left on both lists would be freed twice.
    std::vector<std::string> journal;
    Probe first(nullptr, "first", journal);
    Probe second(nullptr, "second", journal);
    auto* child = new Probe(&first, "child", journal);
    second.InsertComponent(child);
    EXPECT_EQ(first.ComponentCount(), 0);
    EXPECT_EQ(second.ComponentCount(), 1);
    EXPECT_EQ(child->Owner(), &second);
}

TEST(Method, EqualWhenObjectAndMemberAre)
{
    Counter x, y;
    using M = Method<int(int)>;
    struct Case {
        M a, b;
        bool equal;
    } cases[] = {
        {M(&x, &Counter::Add), M(&x, &Counter::Add), true},
        {M(&x, &Counter::Add), M(&y, &Counter::Add), false},
        {M(&x, &Counter::Add), M(&x, &Counter::Twice), false},
        {M(&x, &Counter::Peek), M(&x, &Counter::Peek), true},
        {M(), M(), true},
        {M(&x, &Counter::Add), M(), false},
    };
    for (const auto& c : cases) {
        // Compared in both directions, since an operator that looked at one side alone could get
        // the bound-against-empty row right one way round.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(Method, CallsTheBoundMemberAndAnEmptyOneDoesNothing)
{
    Counter x;
    Method<int(int)> add(&x, &Counter::Add);
    EXPECT_EQ(add(3), 3);
    // The count carries over between calls: 0 + 3 gives 3, then 3 + 4 gives 7.
    EXPECT_EQ(add(4), 7);
    Method<int(int)> none;
    EXPECT_FALSE(none);
    // An unassigned method may be called; its result is the zero value of the return type, not the
    // argument.
    EXPECT_EQ(none(5), 0);
    Counter* nobody = nullptr;
    EXPECT_FALSE(Method<int(int)>(nobody, &Counter::Add)) << "a null object makes an unassigned method";
}

TEST(Exceptions, CarryTheirTextAndAreCaughtAsTheRoot)
{
    try {
        throw EConvertError("'x' is not a valid integer value");
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
    }
    EXPECT_THROW(throw EAbort(), Exception);
}
