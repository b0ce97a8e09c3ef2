// The link settings dialog: which ports it offers, the enabling of its controls, and what OK
// writes into the document and the defaults.

#include "dialogs_fixture.h"

#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/netoptions.h"
#include "platform/tapi/provider.h"
#include "server/link/tapi/ctapiaddress.h"

#include <gmock/gmock.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace dialogstest;
using namespace dlg;
using ::testing::ElementsAre;

namespace {


// Opens CNetOptions on a FakeDocument and checks the ports it lists, the controls it enables and
// what it writes back. Serial ports are pseudo-terminals registered by MapPorts, and modems come
// from the scripted provider through StartTapi. Ports, settings and telephony have to be ready
// before Run, which builds the dialog, hands it to the test's check, presses a button and keeps
// the resulting device in chosen. The checks therefore run inside the modal loop, while questions
// about the document are asked after Run returns. Items copies a combo box's texts in list order
// for comparison.
std::vector<std::string> Items(afx::CComboBox* combo)
{
    std::vector<std::string> out;
    for (int i = 0; i < combo->GetCount(); ++i)
        out.push_back(combo->GetLBText(i));
    return out;
}

class LinkSettings : public Dialogs {
protected:
    // Keeps the master ends open: a Pty closes its master when destroyed, and the path registered
    // for the port would then lead nowhere.
    std::vector<std::unique_ptr<Pty>> ptys;

    // COM ports 1..n as terminals.
    void MapPorts(int n)
    {
        // COM n is ptys[n - 1]. The registered paths outlast the test body and are cleared in
        // Dialogs::TearDown.
        for (int i = 1; i <= n; ++i) {
            ptys.push_back(std::make_unique<Pty>());
            comm::SetComPortPath(static_cast<unsigned>(i), ptys.back()->Slave());
        }
    }
    // Opens the dialog, runs `check` on it, then presses `button`.
    int Run(const std::function<void(CNetOptions&)>& check, std::uint32_t button = IDCANCEL, bool dialOption = false)
    {
        // A marker that is neither null nor a real device and must never be dereferenced. It lets
        // a test tell a dialog that set the pointer to null from one that left it alone.
        CTAPIDevice* device = reinterpret_cast<CTAPIDevice*>(1);
        CNetOptions dialog(doc, device, dialOption);
        const int result = RunModal(dialog, [&] {
            check(dialog);
            QTest::mouseClick(dialog.Item<QPushButton>(button), Qt::LeftButton);
        });
        // The dialog writes its choice into the local variable, so it is copied only after the
        // modal loop has ended.
        chosen = device;
        return result;
    }
    CTAPIDevice* chosen = nullptr;
};

} // namespace

TEST_F(LinkSettings, ThePortListFollowsTheHighestPortSettingAndSkipsPortsInUse)
{
    MapPorts(20);
    Start();
    doc.tapi = tapiInstance.get();
    // With no setting, or a negative one, ports 1 to 20 are tried; 0 tries none, and 3 tries 1, 2
    // and 3.
    struct Case {
        int maxSetting; // 1000: not set
        std::vector<int> tested;
    } cases[] = {
        {1000, {}},
        {0, {}},
        {-5, {}},
        {3, {1, 2, 3}},
    };
    std::vector<int> all;
    for (int n = 1; n <= 20; ++n)
        all.push_back(n);
    cases[0].tested = all;
    cases[2].tested = all;
    // The row without a setting has to stay first, because a value stored by SetSetting remains
    // for the rows after it.
    for (const auto& c : cases) {
        if (c.maxSetting != 1000)
            SetSetting("MaxComPortNumber", c.maxSetting);
        doc.tested.clear();
        Run([&](CNetOptions& d) {
            auto* ports = d.Item<afx::CComboBox>(IDC_PORT_LIST);
            EXPECT_EQ(ports->GetCount(), static_cast<int>(c.tested.size())) << c.maxSetting;
            if (!c.tested.empty()) {
                EXPECT_EQ(ports->GetLBText(ports->GetCurSel()), "Communications Port COM1");
                EXPECT_EQ(ports->GetItemData(ports->GetCurSel()), 1u);
            }
            // With nothing to choose only Cancel ends the dialog.
            EXPECT_EQ(d.GetDlgItem(IDOK)->isEnabled(), !c.tested.empty()) << c.maxSetting;
        });
        // Compares order as well as content: each port is asked for once, from the lowest up.
        EXPECT_EQ(doc.tested, c.tested) << c.maxSetting;
    }
}

TEST_F(LinkSettings, APortHeldElsewhereOrByTheDocumentIsNotOffered)
{
    MapPorts(4);
    SetSetting("MaxComPortNumber", 4);
    Start();
    doc.tapi = tapiInstance.get();
    // COM2 is held by another process, COM3 by this document.
    QProcess holder;
    // ptys[1] is COM2. The word printed by the command shows that flock already has the lock, so
    // the port is surely held when the dialog opens.
    holder.start("flock", {"-x", QString::fromStdString(ptys[1]->Slave()), "-c", "echo held; exec sleep 60"});
    ASSERT_TRUE(holder.waitForReadyRead(20000)) << "flock did not take the port";
    doc.held = {3};
    // The three results of TestPort: 2 for a port this document holds, 1 for one that cannot be
    // had, 0 for a free one. Only ports with 0 are listed.
    EXPECT_EQ(doc.TestPort(ComPort(3)), 2);
    EXPECT_EQ(doc.TestPort(ComPort(2)), 1);
    EXPECT_EQ(doc.TestPort(ComPort(1)), 0);
    Run([&](CNetOptions& d) {
        EXPECT_THAT(Items(d.Item<afx::CComboBox>(IDC_PORT_LIST)),
                    ElementsAre("Communications Port COM1", "Communications Port COM4"));
    });
    holder.kill();
    holder.waitForFinished();
    // The test closed what it opened: a port that was free is free again.
    EXPECT_EQ(TestPortOpen(ComPort(1)), 0);
    // Modem and None are not numbered ports, so there is nothing to open and they count as not
    // available.
    EXPECT_EQ(TestPortOpen(ComPort::Modem), 1);
    EXPECT_EQ(TestPortOpen(ComPort::None), 1);
}

TEST_F(LinkSettings, ModemsAreListedWhenFreeAndTheDialOptionListsModemsOnly)
{
    MapPorts(2);
    SetSetting("MaxComPortNumber", 2);
    auto voiceless = linktapitest::Modem("Data Only");
    // Leaves pass-through as the only bearer mode, and a modem like that must not be listed in
    // either row.
    voiceless.bearerModes = tapi::LINEBEARERMODE_PASSTHROUGH;
    StartTapi({linktapitest::Modem("Office Modem"), linktapitest::Modem("Busy Modem"), voiceless});
    // Puts another application's call on the second modem, "Busy Modem", which keeps it out of
    // both lists.
    fake->SetForeignCalls(1, 1);
    struct Case {
        bool dialOption;
        std::vector<std::string> items;
    } cases[] = {
        {false, {"Communications Port COM1", "Communications Port COM2", "Office Modem"}},
        {true, {"Office Modem"}},
    };
    for (const auto& c : cases) {
        Run(
            [&](CNetOptions& d) {
                auto* ports = d.Item<afx::CComboBox>(IDC_PORT_LIST);
                EXPECT_EQ(Items(ports), c.items) << c.dialOption;
                // The list is sorted; its first item is selected.
                EXPECT_EQ(ports->GetCurSel(), 0);
            },
            IDCANCEL, c.dialOption);
    }
    // The list is not cleared between the rows: the first row tests COM1 and COM2, and the second
    // must add nothing to it.
    EXPECT_TRUE(doc.tested.size() == 2u) << "the dial option asked for serial ports";
}

TEST_F(LinkSettings, ControlsAreEnabledByWhatIsSelected)
{
    MapPorts(1);
    SetSetting("MaxComPortNumber", 1);
    StartTapi({linktapitest::Modem("Office Modem")});
    // These belong to dialing and are switched together: all enabled for a modem, all disabled
    // otherwise.
    const std::vector<std::uint32_t> locationControls = {IDC_LOCATION_GROUP,     IDC_LOCATION_LABEL, IDC_LOCATION_LIST,
                                                         IDC_DIALING_PROPERTIES, IDC_PHONE_GROUP,    IDC_COUNTRY_LABEL,
                                                         IDC_COUNTRY_LIST,       IDC_AREA_LABEL,     IDC_AREA_CODE,
                                                         IDC_PHONE_LABEL,        IDC_PHONE_NUMBER,   IDC_NUMBER_LABEL,
                                                         IDC_NUMBER_DIALED};
    // A serial port allows a mode and a rate but no configuring. A modem allows a mode and
    // configuring but no rate. Without a selection everything is off, OK included.
    struct Case {
        const char* select; // item text, or nullptr for none
        bool ok, configure, mode, baud, location;
        std::uint32_t icon; // 0: the modem's own
    } cases[] = {
        {"Communications Port COM1", true, false, true, true, false, IDI_SERIAL_PORT},
        {"Office Modem", true, true, true, false, true, 0},
        {nullptr, false, false, false, false, false, IDI_SERIAL_PORT},
    };
    for (const auto& c : cases) {
        Run([&](CNetOptions& d) {
            auto* ports = d.Item<afx::CComboBox>(IDC_PORT_LIST);
            // Index -1 clears the selection, which produces the row with nothing chosen.
            const int index = c.select ? ports->FindStringExact(-1, c.select) : -1;
            ports->setCurrentIndex(index); // as the user chooses
            const std::string name = c.select ? c.select : "none";
            EXPECT_EQ(d.GetDlgItem(IDOK)->isEnabled(), c.ok) << name;
            EXPECT_EQ(d.GetDlgItem(IDC_CONFIGURE_PORT)->isEnabled(), c.configure) << name;
            for (std::uint32_t id : {IDC_MODE_GROUP, IDC_MODE_LABEL, IDC_MODE_LIST})
                EXPECT_EQ(d.GetDlgItem(id)->isEnabled(), c.mode) << name << " " << id;
            for (std::uint32_t id : {IDC_BAUD_GROUP, IDC_BAUD_LABEL, IDC_BAUD_LIST})
                EXPECT_EQ(d.GetDlgItem(id)->isEnabled(), c.baud) << name << " " << id;
            for (std::uint32_t id : locationControls)
                EXPECT_EQ(d.GetDlgItem(id)->isEnabled(), c.location) << name << " " << id;
            // A modem brings its own icon, whose number is not fixed here; the test only asks that
            // it differs from the serial port's.
            const auto icon = d.Item<afx::CStaticIcon>(IDC_PORT_ICON)->GetIcon();
            if (c.icon)
                EXPECT_EQ(icon, c.icon) << name;
            else
                EXPECT_NE(icon, IDI_SERIAL_PORT) << name;
        });
    }
}

TEST_F(LinkSettings, OpeningShowsTheDocumentsModeAndRateAndMendsUnlistedCodes)
{
    MapPorts(1);
    SetSetting("MaxComPortNumber", 1);
    Start();
    doc.tapi = tapiInstance.get();
    // Mode 7 becomes 0, and the rate codes 8, 11 and 99, which the list does not offer, become 3,
    // shown as 1200. Code 0 is a proper rate, 110, and must not be taken for a missing one.
    struct Case {
        std::uint32_t mode, baudCode;
        const char* modeText;
        std::uint32_t modeIcon;
        const char* rate;
        std::uint32_t modeAfter, codeAfter;
    } cases[] = {
        {0, 3, "Point-to-Point", IDI_POINT_TO_POINT, "1200", 0, 3},
        {1, 13, "Multidrop", IDI_MULTIDROP, "115200", 1, 13},
        {1, 0, "Multidrop", IDI_MULTIDROP, "110", 1, 0},
        {7, 8, "Point-to-Point", IDI_POINT_TO_POINT, "1200", 0, 3},
        {0, 11, "Point-to-Point", IDI_POINT_TO_POINT, "1200", 0, 3},
        {0, 99, "Point-to-Point", IDI_POINT_TO_POINT, "1200", 0, 3},
    };
    for (const auto& c : cases) {
        doc.fields.mode = c.mode;
        doc.fields.baudCode = c.baudCode;
        Run([&](CNetOptions& d) {
            auto* modes = d.Item<afx::CComboBox>(IDC_MODE_LIST);
            auto* bauds = d.Item<afx::CComboBox>(IDC_BAUD_LIST);
            EXPECT_EQ(modes->GetLBText(modes->GetCurSel()), c.modeText) << c.baudCode;
            EXPECT_EQ(d.Item<afx::CStaticIcon>(IDC_MODE_ICON)->GetIcon(), c.modeIcon) << c.mode;
            EXPECT_EQ(bauds->GetLBText(bauds->GetCurSel()), c.rate) << c.baudCode;
            // The rates codes 8, 11, 14 and 15 stand for are never offered.
            EXPECT_THAT(Items(bauds), ElementsAre("110", "300", "600", "1200", "1800", "2400", "4800", "9600", "19200",
                                                  "38400", "57600", "115200"));
        });
        // Run pressed Cancel, so the mended values reach the document as the dialog opens and not
        // through OK.
        EXPECT_EQ(doc.fields.mode, c.modeAfter) << c.mode;
        EXPECT_EQ(doc.fields.baudCode, c.codeAfter) << c.baudCode;
    }
}

TEST_F(LinkSettings, OkStoresTheChoiceAndTheDefaultsAreWrittenBack)
{
    MapPorts(3);
    SetSetting("MaxComPortNumber", 3);
    Start();
    doc.tapi = tapiInstance.get();
    // The scratch profile holds no mode or rate yet, so these are the built-in defaults: mode 0
    // and code 3, which is 1200.
    ReadLinkDefaults(doc.fields);
    EXPECT_EQ(doc.fields.mode, 0u);
    EXPECT_EQ(doc.fields.baudCode, 3u);
    const int result = Run(
        [&](CNetOptions& d) {
            auto* ports = d.Item<afx::CComboBox>(IDC_PORT_LIST);
            ports->setCurrentIndex(ports->FindStringExact(-1, "Communications Port COM2"));
            auto* modes = d.Item<afx::CComboBox>(IDC_MODE_LIST);
            modes->setCurrentIndex(modes->FindStringExact(-1, "Multidrop"));
            EXPECT_EQ(d.Item<afx::CStaticIcon>(IDC_MODE_ICON)->GetIcon(), IDI_MULTIDROP);
            auto* bauds = d.Item<afx::CComboBox>(IDC_BAUD_LIST);
            bauds->setCurrentIndex(bauds->FindStringExact(-1, "9600"));
        },
        IDOK);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(doc.fields.port.GetNumber(), 2);
    EXPECT_EQ(doc.fields.mode, 1u);
    // The document keeps the code and not the list position. For 9600 both are 7, but they part
    // after that because code 8 is not offered: 115200 is item 11 with code 13.
    EXPECT_EQ(doc.fields.baudCode, 7u);
    // The marker passed in by Run must have been replaced by null, which tells the caller that no
    // modem is used.
    EXPECT_EQ(chosen, nullptr) << "a serial port chose a modem";
    // Called by the test itself, so the checks below cover what this function stores from the
    // document's fields.
    WriteLinkDefaults(doc.fields);
    EXPECT_EQ(Setting("Mode"), 1);
    EXPECT_EQ(Setting("BaudRate"), 7);

    // Cancel changes nothing in the document.
    doc.fields.port = ComPort(3);
    EXPECT_EQ(Run([](CNetOptions&) {}), IDCANCEL);
    EXPECT_EQ(doc.fields.port.GetNumber(), 3);
}

TEST_F(LinkSettings, AModemTakesTheNumberAndShowsWhatWillBeDialed)
{
    // Without serial ports the modem is the first item and is selected on opening, so the script
    // need not choose it.
    SetSetting("MaxComPortNumber", 0);
    dir.Write("telephony.ini", kLocations);
    StartTapi({linktapitest::Modem("Office Modem")});
    doc.fields.countryCode = 1;
    doc.fields.areaCode = "206";
    doc.fields.number = "5550100";
    const int result = Run(
        [&](CNetOptions& d) {
            EXPECT_FALSE(d.GetDlgItem(IDC_TAPI_WARNING)->isVisible());
            EXPECT_GT(d.Item<afx::CComboBox>(IDC_LOCATION_LIST)->GetCount(), 0);
            EXPECT_GE(d.Item<afx::CComboBox>(IDC_LOCATION_LIST)->GetCurSel(), 0);
            EXPECT_GE(d.Item<afx::CComboBox>(IDC_COUNTRY_LIST)->GetCurSel(), 0);
            auto* countries = d.Item<afx::CComboBox>(IDC_COUNTRY_LIST);
            EXPECT_EQ(countries->GetLBText(countries->GetCurSel()), "United States of America (1)");
            // The area code comes from the current location, the number from the document.
            EXPECT_EQ(Text(d.GetDlgItem(IDC_AREA_CODE)), "425");
            EXPECT_EQ(Text(d.GetDlgItem(IDC_PHONE_NUMBER)), "5550100");
            const std::string before = Text(d.GetDlgItem(IDC_NUMBER_DIALED));

            EXPECT_NE(before.find("5550100"), std::string::npos) << before;
            auto* phone = d.Item<QLineEdit>(IDC_PHONE_NUMBER);
            // Typing replaces the selected text, and the number to be dialed must follow while the
            // field still has the focus.
            phone->selectAll();
            QTest::keyClicks(phone, "5550199");
            const std::string after = Text(d.GetDlgItem(IDC_NUMBER_DIALED));
            EXPECT_NE(after.find("5550199"), std::string::npos) << after;
            // Guards the next line, which uses the address; only a selected modem is sure to have
            // one here.
            ASSERT_NE(d.GetAddress(), nullptr);
            EXPECT_EQ(after, d.GetAddress()->GetDisplayable());
        },
        IDOK);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(doc.fields.port.IsModem());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetName(), "Office Modem");
    EXPECT_EQ(doc.fields.number, "5550199");
}

TEST_F(LinkSettings, DisabledTelephonyShowsTheWarningAndNoModem)
{
    MapPorts(1);
    SetSetting("MaxComPortNumber", 1);
    fake->AddDevice(linktapitest::Modem("Office Modem"));
    // Set before Start, which is where initialization fails. A modem is added all the same, so its
    // absence from the list comes from the failure and not from a lack of devices.
    fake->Fail(tapi::Op::Initialize, tapi::LINEERR_NOMEM);
    Start();
    doc.tapi = tapiInstance.get();
    ASSERT_TRUE(tapiInstance->IsDisabled());
    Run([&](CNetOptions& d) {
        EXPECT_TRUE(d.GetDlgItem(IDC_TAPI_WARNING)->isVisible());
        EXPECT_THAT(Items(d.Item<afx::CComboBox>(IDC_PORT_LIST)), ElementsAre("Communications Port COM1"));
    });
}

TEST_F(LinkSettings, TheTelephonyButtonsReportTheirFailuresAndKeepTheDialogOpen)
{
    SetSetting("MaxComPortNumber", 0);
    dir.Write("telephony.ini", kLocations);
    StartTapi({linktapitest::Modem("Office Modem")});
    int configured = 0, translated = 0;
    // Each button is tried with a system dialog that succeeds and without one. Only the second
    // case may show a message, and in neither may the settings dialog close.
    struct Case {
        std::uint32_t button;
        bool withDialog; // else the system has no such dialog
    } cases[] = {{IDC_CONFIGURE_PORT, true},
                 {IDC_CONFIGURE_PORT, false},
                 {IDC_DIALING_PROPERTIES, true},
                 {IDC_DIALING_PROPERTIES, false}};
    for (const auto& c : cases) {
        boxes.texts.clear();
        // An empty hook stands for a system that lacks the dialog. The other one hands the
        // configuration back unchanged and returns 0 for success.
        tapi::SetConfigDialogHook(
            c.withDialog ? tapi::ConfigDialogHook([&](tapi::DWORD, tapi::HWND, const std::vector<std::uint8_t>& in,
                                                      std::vector<std::uint8_t>& out) {
                ++configured;
                out = in;
                return tapi::LONG{0};
            })
                         : tapi::ConfigDialogHook());
        tapi::SetTranslateDialogHook(c.withDialog
                                         ? tapi::TranslateDialogHook([&](tapi::DWORD, tapi::HWND, const char*) {
                                               ++translated;
                                               return tapi::LONG{0};
                                           })
                                         : tapi::TranslateDialogHook());
        Run([&](CNetOptions& d) {
            QTest::mouseClick(d.Item<QPushButton>(c.button), Qt::LeftButton);
            EXPECT_TRUE(d.isVisible());
            // The location list is whole again after the dialing properties.
            auto* locations = d.Item<afx::CComboBox>(IDC_LOCATION_LIST);
            // kLocations has two locations. A list filled again without being emptied first would
            // hold more than that.
            EXPECT_EQ(locations->GetCount(), 2);
            EXPECT_EQ(locations->GetLBText(locations->GetCurSel()), "Redmond");
        });
        EXPECT_EQ(boxes.texts.size(), c.withDialog ? 0u : 1u) << c.button << c.withDialog;
        if (!c.withDialog && !boxes.texts.empty()) {
            EXPECT_THAT(boxes.texts[0], ::testing::HasSubstr("TAPI error:"));
        }
    }
    // The hooks are global and refer to this test's local counters, so they must be gone before
    // the function returns.
    tapi::SetConfigDialogHook({});
    tapi::SetTranslateDialogHook({});
    // Both hooks are installed together in the rows with a dialog, so a count of 1 each shows that
    // a button opens its own dialog and not the other one.
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(translated, 1);
}
