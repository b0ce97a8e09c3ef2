// The bound-control containers: what each passes on, registration, and freeing either side.

#include "client/controls/tbaform.h"
#include "client/controls/tbagroupbox.h"
#include "client/controls/tbapanel.h"
#include "client/controls/tbascrollbox.h"
#include "client/controls/tbatabsheet.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace client;
using namespace vcl;

namespace {

// The widget application is the binary's one (spinedit_test.cpp).

// Stands for a bound editor: registers with its parent and logs what it is told.
class Probe : public TWinControl {
public:
    // Only sets the parent. Registration waits for Loaded, so a test decides when the probe joins
    // its container and can set its name first. A null log means no lines are written.
    Probe(TComponent* owner, TWinControl* parent, std::vector<std::string>* log) : TWinControl(owner), m_log(log)
    {
        SetParent(parent);
    }
    // Registers the callback with the container the probe sits on, so the parent has to be set
    // before. Calling it twice leaves one entry, which the chain test relies on.
    void Loaded() { m_registration.Register(this, TBoundNotify(this, &Probe::Changed)); }
    // Keeps the latest flags and counts the call. The log line uses the name at the time of the
    // call, so a probe named "a" told bfVisible | bfEnabled writes "a=3".
    void Changed(TObject* sender, std::uint8_t flags)
    {
        EXPECT_EQ(sender, this);
        last = flags;
        ++calls;
        if (m_log)
            m_log->push_back(Name() + "=" + std::to_string(flags));
    }
    // Flags arrive as an unsigned byte, so -1 means no notification yet and can't be confused with
    // 0, neither visible nor enabled.
    int last = -1;
    int calls = 0;

private:
    std::vector<std::string>* m_log;
    TBoundRegistration m_registration;
};

// The steps share one form and build on each other. The form is still disabled when hidden, hence
// 0, and enabling it while hidden gives bfEnabled alone.
TEST(BoundContainers, FormPassesItsOwnState)
{
    auto* form = new TBAForm(nullptr);
    auto* probe = new Probe(form, form, nullptr);
    probe->Loaded();
    const struct {
        void (*act)(TBAForm*);
        int flags;
    } steps[] = {
        {[](TBAForm* f) { f->Show(); }, bfVisible | bfEnabled},
        {[](TBAForm* f) { f->SetEnabled(false); }, bfVisible},
        {[](TBAForm* f) { f->Hide(); }, 0},
        {[](TBAForm* f) { f->SetEnabled(true); }, bfEnabled},
        {[](TBAForm* f) { f->SetVisible(true); }, bfVisible | bfEnabled},
    };
    // Grows by one per step, so a step that notifies twice or not at all fails even if the flags
    // are right.
    int calls = 0;
    for (const auto& s : steps) {
        s.act(form);
        EXPECT_EQ(probe->last, s.flags);
        EXPECT_EQ(probe->calls, ++calls);
    }
    delete form; // fires nothing while it goes
}

// A flag reaches the children when both the parent passes it and the container has it itself. With
// parent flags 3 and the container hidden but enabled, bfVisible drops out and bfEnabled stays.
// With the parent passing bfVisible alone to a hidden container, nothing is left.
TEST(BoundContainers, NestedContainersCombineParentAndOwnState)
{
    struct Case {
        int parentFlags;
        bool visible;
        bool enabled;
        int flags;
    };
    const Case cases[] = {
        {0, true, true, 0},
        {bfVisible, true, true, bfVisible},
        {bfEnabled, true, true, bfEnabled},
        {bfVisible | bfEnabled, true, true, bfVisible | bfEnabled},
        {bfVisible | bfEnabled, false, true, bfEnabled},
        {bfVisible | bfEnabled, true, false, bfVisible},
        {bfVisible, false, true, 0},
    };
    TBAForm form(nullptr);
    auto* panel = new TBAPanel(&form);
    auto* group = new TBAGroupBox(&form);
    auto* scroll = new TBAScrollBox(&form);
    TBABoundContainer* nested[] = {panel, group, scroll};
    TWinControl* controls[] = {panel, group, scroll};
    // ParentChanged is called directly with the flags of the table, so the form's real state plays
    // no part. The containers don't call Loaded here, unlike in the chain test.
    const std::function<void(std::uint8_t)> tell[] = {
        [&](std::uint8_t f) { panel->ParentChanged(&form, f); },
        [&](std::uint8_t f) { group->ParentChanged(&form, f); },
        [&](std::uint8_t f) { scroll->ParentChanged(&form, f); },
    };
    for (int i = 0; i < 3; ++i) {
        controls[i]->SetParent(&form);
        auto* probe = new Probe(&form, controls[i], nullptr);
        probe->Loaded();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(i) + ": parent " + std::to_string(c.parentFlags));
            controls[i]->SetVisible(c.visible);
            controls[i]->SetEnabled(c.enabled);
            // Taken after SetVisible and SetEnabled, which may notify the probe themselves. What
            // is counted is the one call that ParentChanged causes.
            const int before = probe->calls;
            tell[i](static_cast<std::uint8_t>(c.parentFlags));
            EXPECT_EQ(probe->calls, before + 1);
            EXPECT_EQ(probe->last, c.flags);
            EXPECT_EQ(nested[i]->BoundFlags(), c.flags);
        }
    }
}

// Each level sets its parent before Loaded, from the form down to the probes. A change at one
// level then runs through those below it and reaches the probes in the order they registered.
TEST(BoundContainers, StateTravelsDownAChainInOrder)
{
    std::vector<std::string> log;
    TBAForm form(nullptr);
    auto* panel = new TBAPanel(&form);
    panel->SetParent(&form);
    panel->Loaded();
    auto* group = new TBAGroupBox(&form);
    group->SetParent(panel);
    group->Loaded();
    auto* a = new Probe(&form, group, &log);
    a->SetName("a");
    a->Loaded();
    auto* b = new Probe(&form, group, &log);
    b->SetName("b");
    b->Loaded();
    a->Loaded(); // once only
    // Three Loaded calls, two entries: the second one from a adds nothing.
    EXPECT_EQ(group->BoundControls().Count(), 2);

    form.Show();
    EXPECT_EQ(log, (std::vector<std::string>{"a=3", "b=3"}));
    log.clear();
    // The panel's own enabled flag goes, so 3 becomes 1 for both probes, although the group and
    // the form are unchanged.
    panel->SetEnabled(false);
    EXPECT_EQ(log, (std::vector<std::string>{"a=1", "b=1"}));
    log.clear();
    // The panel is still disabled, so hiding the form takes away the last flag and the probes get
    // 0, not bfEnabled.
    form.Hide();
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "b=0"}));
}

TEST(BoundContainers, TabSheetPassesItsOwnState)
{
    TBATabSheet sheet(nullptr);
    auto* probe = new Probe(&sheet, &sheet, nullptr);
    probe->Loaded();
    sheet.SetVisible(true);
    EXPECT_EQ(probe->last, bfVisible | bfEnabled);
    sheet.SetEnabled(false);
    EXPECT_EQ(probe->last, bfVisible);
    // The sheet is still disabled from the step before, which is why hiding it leaves 0.
    sheet.SetVisible(false);
    EXPECT_EQ(probe->last, 0);
}

TEST(BoundContainers, PlainParentIsRefusedWithItsName)
{
    vcltest::ScriptedDialogs boxes;
    // The answer is queued first because the refusal brings up its message box inside Loaded.
    boxes.Answer(mrOk);
    TForm form(nullptr);
    form.SetName("Inspector1");
    auto* probe = new Probe(&form, &form, nullptr);
    probe->Loaded();
    // Fatal on failure, since the lines below index the first log entry.
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text, "Inspector1 is not an Ambrion Library form");
    EXPECT_EQ(boxes.log[0].kind, TMsgDlgType::mtError);
    EXPECT_EQ(boxes.log[0].buttons, mbOK);
    EXPECT_EQ(probe->calls, 0);
}

TEST(BoundContainers, EitherSideMayGoFirst)
{
    TBAForm form(nullptr);
    auto* panel = new TBAPanel(&form);
    panel->SetParent(&form);
    // The probes have no owner, so the test can delete this one by hand and leave the other to its
    // parent.
    auto* probe = new Probe(nullptr, panel, nullptr);
    probe->Loaded();
    auto* other = new Probe(nullptr, panel, nullptr);
    other->Loaded();
    EXPECT_EQ(panel->BoundControls().Count(), 2);
    delete probe;
    EXPECT_EQ(panel->BoundControls().Count(), 1);
    panel->ParentChanged(&form, bfVisible | bfEnabled);
    EXPECT_EQ(other->last, bfVisible | bfEnabled);

    // The panel frees the probe it parents; the probe's leaving finds the set still there.
    delete panel;
}

// The first callback removes the second entry while Fire is still running. The removed entry must
// not be called any more in that round, so second.calls stays 0 and its null victim is never used.
TEST(NotifyEventSet, CallbackMayRemoveEntries)
{
    struct Remover : TObject {
        TNotifyEventSet* set = nullptr;
        TObject* victim = nullptr;
        int calls = 0;
        void Changed(TObject*, std::uint8_t)
        {
            ++calls;
            set->RemoveObject(victim);
        }
    };
    TNotifyEventSet set;
    Remover first;
    Remover second;
    first.set = &set;
    first.victim = &second;
    second.set = &set;
    set.Add(TBoundNotify(&first, &Remover::Changed), &first);
    set.Add(TBoundNotify(&second, &Remover::Changed), &second);
    // The same callback and object again is refused with false, so the set holds two entries
    // before Fire and one after it.
    EXPECT_FALSE(set.Add(TBoundNotify(&first, &Remover::Changed), &first));
    set.Fire(bfVisible);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(set.Count(), 1);
}

} // namespace
