/*
 * Covers the clipboard that carries variables from a drag source to a sheet, and the end of the
 * drag itself. Entries are added with a control, walked by an iterator and cleared, and the
 * OnChange handler hears of each step. A fill callback lets the source supply entries on request.
 * The last test drives a drag object through EndDrag and records the state its Finished hook sees.
 */
#include "client/app/core/variableclipboard.h"

#include "tests/client/app/core/fakevariables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using client::TVariableClipboard;

// Counts both kinds of callback. It derives from vcl::TObject so that its methods can be bound
// with vcl::Method.
class Watcher : public vcl::TObject {
public:
    void OnChange(vcl::TObject* sender) { changes.push_back(sender); }
    void OnFill() { ++fills; }
    std::vector<vcl::TObject*> changes;
    int fills = 0;
};

TEST(VariableClipboard, KeepsEntriesInOrderAndTellsEveryChange)
{
    clienttest::FakeControl pump("PUMP"), fan("FAN");
    TVariableClipboard clipboard;
    Watcher watcher;
    clipboard.OnChange = vcl::Method<void(vcl::TObject*)>(&watcher, &Watcher::OnChange);
    EXPECT_TRUE(clipboard.IsEmpty());

    clipboard.Add("Pump.Speed.Setpoint", "speed", &pump);
    clipboard.Add("Fan.Gain", "", &fan);
    ASSERT_EQ(watcher.changes.size(), 2u);
    EXPECT_EQ(watcher.changes[0], &clipboard);
    EXPECT_FALSE(clipboard.IsEmpty());

    auto it = clipboard.GetIterator();
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(it->ItemName(), "Pump.Speed.Setpoint");
    EXPECT_EQ(it->Description(), "speed");
    EXPECT_EQ(it->Control(), &pump);
    it->Next();
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(it->Control(), &fan);
    it->Next();
    EXPECT_FALSE(it->IsValid());

    // Dropping both entries gives a single notice, which brings the total from two to three.
    clipboard.Clear();
    EXPECT_EQ(watcher.changes.size(), 3u);
    EXPECT_TRUE(clipboard.IsEmpty());
    EXPECT_FALSE(clipboard.GetIterator()->IsValid());
    // The watcher is declared after the clipboard and therefore destroyed before it. Unhooking it
    // here keeps the clipboard from calling a dead object.
    clipboard.OnChange = {};
    // Entries still held at destruction are freed (the leak checker watches).
    clipboard.Add("Left.Over", "", &pump);
}

TEST(VariableClipboard, FillAsksTheDragSource)
{
    TVariableClipboard clipboard;
    clipboard.Fill(); // nothing installed: nothing happens
    Watcher source;
    clipboard.SetFillCallback(vcl::Method<void()>(&source, &Watcher::OnFill));
    clipboard.Fill();
    EXPECT_EQ(source.fills, 1);
}

// A second clipboard made while the first lives does not take over the program-wide pointer. Once
// both are gone the pointer is null again.
TEST(VariableClipboard, TheFirstOneMadeIsTheProgramsUntilFreed)
{
    EXPECT_EQ(client::VariableClipboard(), nullptr);
    {
        TVariableClipboard first;
        TVariableClipboard second;
        EXPECT_EQ(client::VariableClipboard(), &first);
    }
    EXPECT_EQ(client::VariableClipboard(), nullptr);
}

// Stores the arguments of every Finished call together with the drag target visible at that
// moment.
class RecordingDrag : public vcl::TDragObject {
public:
    struct End {
        vcl::TObject* target;
        int x, y;
        bool accepted;
        // What DragTarget() returned inside Finished, as opposed to the target passed as an
        // argument.
        vcl::TObject* targetSeen;
    };
    std::vector<End> ends;

protected:
    void Finished(vcl::TObject* target, int x, int y, bool accepted) override
    {
        ends.push_back({target, x, y, accepted, DragTarget()});
    }
};

TEST(DragObject, EndDragReportsOnceAndForgetsTheDrag)
{
    RecordingDrag drag;
    vcl::TObject target;
    // Target, position and cancelling flag are all set beforehand, so the checks after EndDrag can
    // tell a reset from values that were empty anyway. The stored position 5, 7 differs from the
    // drop point 3, 4, which shows that Finished gets the arguments of EndDrag.
    drag.SetDragTarget(&target);
    drag.SetDragPos(5, 7);
    drag.SetCancelling(true);
    drag.EndDrag(&target, 3, 4, true);
    ASSERT_EQ(drag.ends.size(), 1u);
    EXPECT_EQ(drag.ends[0].target, &target);
    EXPECT_EQ(drag.ends[0].x, 3);
    EXPECT_EQ(drag.ends[0].y, 4);
    EXPECT_TRUE(drag.ends[0].accepted);
    // Still visible while Finished runs, gone after.
    EXPECT_EQ(drag.ends[0].targetSeen, &target);
    EXPECT_EQ(drag.DragTarget(), nullptr);
    EXPECT_EQ(drag.DragX(), 0);
    EXPECT_FALSE(drag.Cancelling());
}

} // namespace
