/*
 * Builds the link settings dialog and keeps its controls in step with the chosen port. The load
 * pass of DoDataExchange fills the lists, then runs the same handlers as a user's choice to set
 * icons, enabled states and the dialed number. When a modem is selected, OnPortChanged creates
 * m_address, which RecomputeNumber feeds from the country, area and phone controls and asks for
 * the displayed number. The save pass copies the lists and that address into the document's link
 * fields, and the device into the caller's pointer. Location changes go straight to TAPI without
 * waiting for OK.
 */
#include "server/app/dialogs/netoptions.h"

#include "platform/afx/commandids.h"
#include "platform/afx/errorbox.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/baudlist.h"
#include "server/app/dialogs/countrylist.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/app/dialogs/locationlist.h"
#include "server/app/dialogs/modelist.h"
#include "server/app/dialogs/portlist.h"
#include "server/link/tapi/ctapi.h"
#include "server/link/tapi/ctapiaddress.h"
#include "server/link/tapi/ctapidevice.h"
#include "server/link/tapi/tapiexception.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

using namespace dlg;

namespace {

constexpr std::uint32_t kHighestRate = 115200;

// The group is a sibling of the controls inside its frame, not their parent, so lower() keeps it
// from covering them. The object name, "id1300" for 1300, follows the naming of the other
// controls, so Enable can reach the group by id.
QGroupBox* AddGroup(QWidget* parent, std::uint32_t id, const char* title, const QRect& place)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QString("id%1").arg(id));
    group->setGeometry(place);
    group->lower();
    return group;
}

// The location and phone controls are enabled only for a device that has all three abilities.
bool HasAllAbilities(const CTAPIDevice& device)
{
    return device.SupportsVoice() && device.SupportsDataModem() && device.CanMakeCall();
}

} // namespace

// device refers to the caller's own pointer and is written only on the save pass, so that pointer
// and the document must outlive the dialog.
CNetOptions::CNetOptions(CLinkDocument& document, CTAPIDevice*& device, bool dialOption, QWidget* parent)
    : CDialog(IDD_NET_OPTIONS, parent), m_document(document), m_device(device), m_dialOption(dialOption)
{
    setWindowTitle("Network Options");
    resize(470, 400);
    AddGroup(this, IDC_PORT_GROUP, "Use this port", {10, 5, 450, 60});
    QLabel* portLabel = AddStatic(IDC_PORT_LABEL, "&Port:", {20, 30, 60, 20});
    auto* portList = AddComboBox(IDC_PORT_LIST, {85, 28, 220, 24}, true);
    portList->onSelChange = [this] { OnPortChanged(); };
    // The buddy gives the label's shortcut its target: Alt+P moves the focus to the port list.
    portLabel->setBuddy(portList);
    AddIcon(IDC_PORT_ICON, {312, 24, 32, 32});
    AddButton(IDC_CONFIGURE_PORT, "Configure Port ...", {350, 28, 105, 24});

    AddGroup(this, IDC_MODE_GROUP, "In this mode", {10, 70, 220, 60});
    QLabel* modeLabel = AddStatic(IDC_MODE_LABEL, "&Mode:", {20, 95, 50, 20});
    auto* modeList = AddComboBox(IDC_MODE_LIST, {70, 93, 115, 24}, true);
    modeList->onSelChange = [this] { OnModeChanged(); };
    modeLabel->setBuddy(modeList);
    AddIcon(IDC_MODE_ICON, {192, 88, 32, 32});

    AddGroup(this, IDC_BAUD_GROUP, "At this baud rate", {240, 70, 220, 60});
    AddStatic(IDC_BAUD_LABEL, "&Baud Rate:", {250, 95, 80, 20})
        ->setBuddy(AddComboBox(IDC_BAUD_LIST, {335, 93, 115, 24}, false));

    AddGroup(this, IDC_LOCATION_GROUP, "From this location", {10, 135, 450, 60});
    QLabel* locationLabel = AddStatic(IDC_LOCATION_LABEL, "&Location:", {20, 160, 65, 20});
    auto* locationList = AddComboBox(IDC_LOCATION_LIST, {85, 158, 220, 24}, true);
    locationList->onSelChange = [this] { OnLocationChanged(); };
    locationLabel->setBuddy(locationList);
    AddButton(IDC_DIALING_PROPERTIES, "Dialing Properties ...", {312, 158, 143, 24});

    AddGroup(this, IDC_PHONE_GROUP, "Using this phone number", {10, 200, 450, 125});
    QLabel* countryLabel = AddStatic(IDC_COUNTRY_LABEL, "&Country Code:", {20, 225, 100, 20});
    auto* countryList = AddComboBox(IDC_COUNTRY_LIST, {125, 223, 250, 24}, true);
    countryList->onSelChange = [this] { RecomputeNumber(); };
    countryLabel->setBuddy(countryList);
    QLineEdit* area = AddEdit(IDC_AREA_CODE, {125, 253, 60, 22});
    AddStatic(IDC_AREA_LABEL, "&Area Code:", {20, 255, 100, 20})->setBuddy(area);
    // textChanged also fires when code sets the text, which is why the load pass blocks it.
    QObject::connect(area, &QLineEdit::textChanged, this, [this] { RecomputeNumber(); });
    QLineEdit* phone = AddEdit(IDC_PHONE_NUMBER, {310, 253, 140, 22});
    AddStatic(IDC_PHONE_LABEL, "&Phone Number:", {195, 255, 112, 20})->setBuddy(phone);
    QObject::connect(phone, &QLineEdit::textChanged, this, [this] { RecomputeNumber(); });
    AddStatic(IDC_NUMBER_LABEL, "Number Being Dialed:", {20, 288, 140, 20});
    AddEdit(IDC_NUMBER_DIALED, {165, 286, 285, 22}, true);

    QLabel* warning = AddStatic(IDC_TAPI_WARNING,
                                "Dial up connections are disabled due to invalid Windows Phone Settings configuration.",
                                {10, 330, 450, 30});
    warning->setWordWrap(true);
    warning->hide();

    AddButton(IDOK, "OK", {200, 365, 80, 26}, true);
    AddButton(IDCANCEL, "Cancel", {290, 365, 80, 26});
    AddButton(afx::ID_HELP, "&Help", {380, 365, 80, 26});

    OnCommand(IDC_CONFIGURE_PORT, [this] { OnConfigurePort(); });
    OnCommand(IDC_DIALING_PROPERTIES, [this] { OnDialingProperties(); });
}

CNetOptions::~CNetOptions() = default;

// Makes a fresh wrapper for each use. What Fill puts in the list has to live in the combo box or
// the document, since a later Ports() call reads it through another wrapper.
CPortList CNetOptions::Ports() { return CPortList(*Item<afx::CComboBox>(IDC_PORT_LIST), m_document); }

void CNetOptions::DoDataExchange(afx::CDataExchange& dx)
{
    LinkFields& fields = m_document.GetLinkFields();
    CModeList modes(*Item<afx::CComboBox>(IDC_MODE_LIST));
    CBaudList bauds(*Item<afx::CComboBox>(IDC_BAUD_LIST));
    CTAPI* tapi = m_document.GetTapi();
    if (dx.m_bSaveAndValidate) {
        modes.Save(fields.mode);
        bauds.Save(fields.baudCode);
        CPortList ports = Ports();
        fields.port = ports.GetSelectedPort();
        m_device = ports.GetSelectedDevice();
        // m_address exists only once a modem has been selected; until then the stored number is
        // left alone.
        if (m_address) {
            fields.countryCode = m_address->GetCountryCode();
            fields.areaCode = m_address->GetAreaCode();
            fields.number = m_address->GetNumber();
        }
        return;
    }
    Ports().Fill(m_dialOption);
    modes.Fill();
    modes.Load(fields.mode);
    // Needs the port list filled, and must come before the phone block below because it creates
    // the m_address used there.
    OnPortChanged();
    OnModeChanged();
    if (Ports().FindModem()) {
        CLocationList locations(*Item<afx::CComboBox>(IDC_LOCATION_LIST), tapi);
        CCountryList countries(*Item<afx::CComboBox>(IDC_COUNTRY_LIST), tapi);
        locations.Fill();
        countries.Fill();
        locations.Load();
        auto* countryCombo = Item<afx::CComboBox>(IDC_COUNTRY_LIST);
        auto* area = Item<QLineEdit>(IDC_AREA_CODE);
        auto* phone = Item<QLineEdit>(IDC_PHONE_NUMBER);
        // Setting the area code would otherwise run RecomputeNumber while the phone field is not
        // yet filled, handing m_address an incomplete number. The blockers last to the end of this
        // block, so the recomputation is called explicitly.
        const QSignalBlocker blockArea(area), blockPhone(phone);
        if (CTAPILocation* current = tapi->GetCurrentLocation(false)) {
            if (current->GetCountry())
                countryCombo->SetCurSel(countryCombo->FindStringExact(-1, current->GetCountry()->GetDisplayName()));
            area->setText(QString::fromStdString(current->GetCityCode()));
        }
        if (m_address) {
            try {
                m_address->SetCountryCode(fields.countryCode);
                m_address->SetAreaCode(fields.areaCode);
                m_address->SetNumber(fields.number);
            } catch (const CTAPIException&) {
                // An incomplete stored number: the user types a new one.
            }
            // Taken from the stored fields, so the number is shown even when the address refused
            // it.
            phone->setText(QString::fromStdString(fields.number));
        }
        RecomputeNumber();
        OnLocationChanged();
    }
    Item<QLabel>(IDC_TAPI_WARNING)->setVisible(!tapi || tapi->IsDisabled());
}

// An id without a widget is passed over.
void CNetOptions::Enable(std::uint32_t id, bool enable)
{
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}

void CNetOptions::EnableLocationControls(bool enable)
{
    for (std::uint32_t id : {IDC_LOCATION_GROUP, IDC_LOCATION_LABEL, IDC_LOCATION_LIST, IDC_DIALING_PROPERTIES,
                             IDC_PHONE_GROUP, IDC_COUNTRY_LABEL, IDC_COUNTRY_LIST, IDC_AREA_LABEL, IDC_AREA_CODE,
                             IDC_PHONE_LABEL, IDC_PHONE_NUMBER, IDC_NUMBER_LABEL, IDC_NUMBER_DIALED})
        Enable(id, enable);
}

void CNetOptions::OnPortChanged()
{
    CPortList ports = Ports();
    CTAPIDevice* device = ports.GetSelectedDevice();
    const ComPort port = ports.GetSelectedPort();
    CBaudList bauds(*Item<afx::CComboBox>(IDC_BAUD_LIST));
    auto* icon = Item<afx::CStaticIcon>(IDC_PORT_ICON);
    bool capableModem = false;
    if (device) {
        try {
            icon->SetIcon(device->GetIcon("COMM"));
        } catch (const CTAPIException& e) {
            // A failed icon is reported but does not stop the rest of the setup.
            afx::ErrorBox::Report(e.GetErrorMessage());
        }
        bauds.Fill(kHighestRate);
        bauds.Load(m_document.GetLinkFields().baudCode);
        // An address is tied to one device: choosing another device builds a new address, choosing
        // the same one again keeps it.
        if (!m_address || m_address->GetDevice() != device)
            m_address = std::make_unique<CTAPIAddress>(device);
        capableModem = HasAllAbilities(*device);
        EnableLocationControls(capableModem);
    } else {
        icon->SetIcon(IDI_SERIAL_PORT);
        bauds.Fill(kHighestRate);
        bauds.Load(m_document.GetLinkFields().baudCode);
        EnableLocationControls(false);
    }
    // For a modem with all abilities, Configure Port, OK and the mode are enabled and the baud
    // rate is greyed. For a serial port, Configure Port is greyed while OK, the mode and the baud
    // rate are enabled. With no port, all four are greyed.
    const bool none = port.IsNone();
    Enable(IDC_CONFIGURE_PORT, device != nullptr && !none);
    Enable(IDOK, !none);
    for (std::uint32_t id : {IDC_MODE_GROUP, IDC_MODE_LABEL, IDC_MODE_LIST})
        Enable(id, !none);
    const bool baudEnabled = !none && !capableModem;
    for (std::uint32_t id : {IDC_BAUD_GROUP, IDC_BAUD_LABEL, IDC_BAUD_LIST})
        Enable(id, baudEnabled);
}

void CNetOptions::OnModeChanged()
{
    auto* combo = Item<afx::CComboBox>(IDC_MODE_LIST);
    const int index = combo->GetCurSel();
    // Item data 1 is multidrop, as CModeList::Fill stores it; without a selection the
    // point-to-point icon is shown.
    const bool multidrop = index != afx::CB_ERR && combo->GetItemData(index) == 1;
    Item<afx::CStaticIcon>(IDC_MODE_ICON)->SetIcon(multidrop ? IDI_MULTIDROP : IDI_POINT_TO_POINT);
}

void CNetOptions::OnLocationChanged()
{
    CTAPI* tapi = m_document.GetTapi();
    CLocationList locations(*Item<afx::CComboBox>(IDC_LOCATION_LIST), tapi);
    if (CTAPILocation* location = locations.GetSelected()) {
        try {
            // Takes effect in TAPI at once; Cancel does not bring the former location back.
            tapi->SetCurrentLocation(*location);
        } catch (const CTAPIException& e) {
            afx::ErrorBox::Report(e.GetErrorMessage());
        }
    }
    // Runs after a refused location as well, so the field is refreshed either way.
    RecomputeNumber();
}

void CNetOptions::RecomputeNumber()
{
    auto* dialed = Item<QLineEdit>(IDC_NUMBER_DIALED);
    if (!m_address) {
        dialed->clear();
        return;
    }
    CCountryList countries(*Item<afx::CComboBox>(IDC_COUNTRY_LIST), m_document.GetTapi());
    const CTAPICountry* country = countries.GetSelected();
    // The setters run in order and the first one that throws skips the others; the field is still
    // refreshed below from what m_address then holds.
    try {
        // No selected country is passed on as code 0.
        m_address->SetCountryCode(country ? country->GetCountryCode() : 0);
        m_address->SetAreaCode(Item<QLineEdit>(IDC_AREA_CODE)->text().toStdString());
        m_address->SetNumber(Item<QLineEdit>(IDC_PHONE_NUMBER)->text().toStdString());
    } catch (const CTAPIException&) {
        // A number TAPI cannot translate yet (still being typed) dials nothing.
    }
    dialed->setText(QString::fromStdString(m_address->GetDisplayable()));
}

void CNetOptions::OnConfigurePort()
{
    CTAPIDevice* device = Ports().GetSelectedDevice();
    if (!device)
        return;
    try {
        device->EditConfig(0);
    } catch (const CTAPIException& e) {
        afx::ErrorBox::Report(e.GetErrorMessage());
    }
}

void CNetOptions::OnDialingProperties()
{
    CTAPIDevice* device = Ports().GetSelectedDevice();
    if (!device)
        return;
    try {
        device->ShowTranslateDialog(0, nullptr);
    } catch (const CTAPIException& e) {
        afx::ErrorBox::Report(e.GetErrorMessage());
        return;
    }
    // The user may have added, renamed or switched locations in TAPI's dialog, so the list is
    // rebuilt and the current location selected again before OnLocationChanged recomputes the
    // number. After a failure the early return leaves the list as it was.
    CLocationList locations(*Item<afx::CComboBox>(IDC_LOCATION_LIST), m_document.GetTapi());
    locations.Fill();
    locations.Load();
    OnLocationChanged();
}
