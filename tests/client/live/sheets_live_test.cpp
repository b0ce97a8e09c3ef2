// Inspector sheets on the control objects of the server object, against the real server program
// on the simulated control: live values while a sheet is active, none after.

#include "client/app/core/vtvariablelist.h"
#include "client/app/windows/variableadapters.h"
#include "client/lib/baddeclientconv.h"
#include "client/lib/baquorbusitem.h"
#include "tests/client/live/liverig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace client;
using namespace liverig;

namespace {

// Records the sheet's two callbacks: how often it was modified, and the row index of each change
// in the order of arrival.
class Sheet : public vcl::TObject {
public:
    void Modified(vcl::TObject*) { ++modified; }
    void Changed(TVTVariableList*, int index) { changes.push_back(index); }
    int modified = 0;
    std::vector<int> changes;
};

using SheetsLive = QuorbusLive;

TEST_F(SheetsLive, RowsGetLiveValuesOnlyWhileTheirSheetIsActive)
{
    // The order of these declarations matters: locals are destroyed in reverse, so the sheet goes
    // first, while its adapters and the object behind its handlers still exist.
    TQuorbusVariables variables;
    TQuorbusVariableControl* adapter = variables.For(control);
    Sheet events;
    TVTVariableList sheet("Pump", ModifiedHandler(&events, &Sheet::Modified),
                          VariableChangedHandler(&events, &Sheet::Changed));
    sheet.AddVariable("PUMP.SPEED.SETPOINT", "setpoint", adapter);
    sheet.AddVariable("PUMP.FLOW.GAIN", "gain", adapter);
    // Each row holds an adapter item, and the control's own item lies beneath that. The test keeps
    // the lower one to see whether an advise loop is running.
    auto* setpoint = static_cast<TQuorbusVariableItem*>(sheet.GetVariable(0)->Item())->Item();
    auto* gain = static_cast<TQuorbusVariableItem*>(sheet.GetVariable(1)->Item())->Item();
    // Pumps for 300 ms so that a subscription made by AddVariable would have time to deliver
    // something.
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(setpoint->IsAdvising()) << "adding subscribes nothing";
    EXPECT_FALSE(gain->IsAdvising());
    EXPECT_TRUE(events.changes.empty());
    EXPECT_EQ(events.modified, 0);

    sheet.Activate();
    // Both rows have to hold a value before the checks go on. The gain is then compared as a
    // number, independent of its text form.
    ASSERT_TRUE(
        PumpUntil([&] { return sheet.GetVariable(0)->Value() == "1500" && !sheet.GetVariable(1)->Value().empty(); }));
    EXPECT_EQ(std::stod(sheet.GetVariable(1)->Value()), 0.25);
    // Looks for the row's index anywhere in the list, since the order and number of changes are
    // not fixed.
    EXPECT_NE(std::find(events.changes.begin(), events.changes.end(), 0), events.changes.end());
    EXPECT_NE(std::find(events.changes.begin(), events.changes.end(), 1), events.changes.end());
    EXPECT_EQ(sheet.GetVariable(0)->ClassType(), vctTunable);
    EXPECT_EQ(sheet.GetVariable(0)->Maximum(), "5000");

    sheet.Deactivate();
    // Checked without pumping, so Deactivate has to have ended the advises when it returns.
    EXPECT_FALSE(setpoint->IsAdvising()) << "its advise loops end";
    EXPECT_FALSE(gain->IsAdvising());
    EXPECT_EQ(sheet.GetVariable(0)->Value(), "");
    // Drops the changes from the active time, so that whatever is in the list at the end came
    // after the deactivation.
    events.changes.clear();
    TBADdeClientConv other;
    ASSERT_TRUE(other.Connect("OrmixQuorbus", control->Identifier()));
    other.PokeSync("Pump.Speed.Setpoint", "1600");
    // Waits until the server really has 1600. Otherwise the silence checked below could simply
    // mean that the write had not arrived yet.
    ASSERT_TRUE(PumpUntil([&] { return control->Request("Pump.Speed.Setpoint") == "1600"; }));
    PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(events.changes.empty()) << "no values reach an inactive sheet";
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
