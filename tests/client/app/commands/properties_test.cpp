// The control properties dialog: the rows it fills from the control, and a failing read.

#include "client/app/commands/controlproperties.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/button.h"
#include "platform/vcl/ui/containers.h"
#include "tests/client/app/commands/fakecontrol.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using client::TControlProperties;
using commandtest::FakeControl;

namespace {

std::vector<std::string> Values(TControlProperties& dialog)
{
    std::vector<std::string> out;
    for (int row = 0; row < TControlProperties::kRows; ++row)
        out.push_back(dialog.ValueLabel(row)->Caption());
    return out;
}

// Each case gets a new control and dialog, so the call log covers exactly one Fill.
TEST(ControlProperties, TheRowsShowTheControlsIdentityAndState)
{
    struct Case {
        const char* name;
        bool locked;
        bool online;
        std::string state, communications;
    } cases[] = {
        {"running", false, true, "I/O Active", "Ok"},
        {"after Shutdown", true, true, "I/O Locked", "Ok"},
        {"answering 0 to Control Status", false, false, "I/O Active", "Not Communicating"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeControl control;
        control.locked = c.locked;
        // Only one answer is queued, and the fake says true once the queue is empty. The "Not
        // Communicating" case therefore depends on Fill using its first IsOnline answer.
        control.online = {c.online};
        TControlProperties dialog(nullptr);
        // The caption has this general text until Fill replaces it with the control's identifier.
        EXPECT_EQ(dialog.Caption(), "Vistrel");
        dialog.Fill(control);
        EXPECT_EQ(dialog.Caption(), "QB-2 Properties");
        EXPECT_EQ(Values(dialog), (std::vector<std::string>{"SIMCTL 1.0", "APP-7", "CFG-1", "P-100", "QB-2", c.state,
                                                            c.communications}));
        // Identifier and IsOnline are missing here because the fake does not log them.
        EXPECT_EQ(control.log, (std::vector<std::string>{"SystemID", "ApplicationID", "ConfigurationID", "ProductID",
                                                         "ProtocolID", "IsIOLocked"}));
    }
}

TEST(ControlProperties, CaptionsAreRightAlignedAndValuesBoldAndWrapped)
{
    TControlProperties dialog(nullptr);
    const std::vector<std::string> captions{"System:",   "Application:",       "Configuration:", "Product:",
                                            "Protocol:", "Operational State:", "Communications:"};
    EXPECT_EQ(dialog.Box()->Caption(), "Control Properties");
    for (int row = 0; row < TControlProperties::kRows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(dialog.CaptionLabel(row)->Caption(), captions[static_cast<std::size_t>(row)]);
        EXPECT_EQ(dialog.CaptionLabel(row)->Alignment(), vcl::TAlignment::taRightJustify);
        EXPECT_TRUE(dialog.ValueLabel(row)->WordWrap());
        // Tests the one style bit, so further styles on the label would not fail the check.
        EXPECT_TRUE(dialog.ValueLabel(row)->Font().Style() & vcl::fsBold);
    }
    EXPECT_EQ(dialog.BorderStyle(), vcl::TFormBorderStyle::bsDialog);
    EXPECT_EQ(dialog.Position(), vcl::TPosition::poScreenCenter);
}

TEST(ControlProperties, AFailingReadPassesOutOfFill)
{
    FakeControl control;
    // ProductID is the fourth read, so Fill fails with some rows already read.
    control.failures["ProductID"] = [] { throw vcl::Exception("Request of Product ID failed."); };
    TControlProperties dialog(nullptr);
    try {
        dialog.Fill(control);
        // Without this line a Fill that does not throw would pass unnoticed. The try block is used
        // in place of EXPECT_THROW because the message is checked too.
        ADD_FAILURE() << "filled";
    } catch (const vcl::Exception& e) {
        EXPECT_EQ(e.Message(), "Request of Product ID failed.");
    }
    // The ProductID failure has to go first, or the second Fill would stop there and never reach
    // IsOnline.
    control.failures.clear();
    control.failures["IsOnline"] = [] { throw vcl::Exception("Request of control status failed."); };
    EXPECT_THROW(dialog.Fill(control), vcl::Exception);
}

TEST(ControlProperties, CloseEndsTheModalDialogWithOk)
{
    FakeControl control;
    TControlProperties dialog(nullptr);
    dialog.Fill(control);
    // Queued before ShowModal because that call blocks until the dialog closes; its event loop
    // then delivers the click.
    QTimer::singleShot(0, qApp, [&] { QTest::mouseClick(dialog.CloseButton()->Widget(), Qt::LeftButton); });
    EXPECT_EQ(dialog.ShowModal(), vcl::mrOk);
}

} // namespace
