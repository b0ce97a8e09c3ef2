/*
 * Shows what is about to be dialed and lets the user change the location or the settings before
 * confirming. DoDataExchange loads all controls from the document and rebuilds the address when
 * needed; the handlers change the device, location or fields and then call UpdateData(false) or
 * ShowNumber to bring the display up to date. The CTAPIAddress held here turns country, area and
 * number into the text shown, so it has to follow both the current device and the current
 * location.
 */
#include "server/app/dialogs/dialdialog.h"

#include "platform/afx/errorbox.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/app/dialogs/locationlist.h"
#include "server/app/dialogs/netoptions.h"
#include "server/app/msg/stringtable.h"
#include "server/link/tapi/ctapi.h"
#include "server/link/tapi/ctapiaddress.h"
#include "server/link/tapi/ctapidevice.h"
#include "server/link/tapi/tapiexception.h"

#include <QLineEdit>
#include <QPushButton>

using namespace dlg;

CDialDialog::CDialDialog(CLinkDocument& document, CTAPIDevice* device, bool changeOption, QWidget* parent)
    : CDialog(IDD_DIAL, parent), m_document(document), m_device(device), m_changeOption(changeOption)
{
    setWindowTitle("Dial");
    resize(420, 220);
    AddIcon(IDC_DIAL_ICON, {10, 10, 32, 32})->SetIcon(IDI_TELEPHONE);
    AddIcon(IDC_MODE_ICON, {10, 60, 32, 32});
    // Labels take ids counting down from 0xFFFF, which keeps them distinct from one another.
    AddStatic(0xFFFF, "Device:", {50, 12, 100, 20});
    AddEdit(IDC_DIAL_DEVICE, {155, 10, 255, 22}, true);
    AddStatic(0xFFFE, "Mode:", {50, 40, 100, 20});
    AddEdit(IDC_DIAL_MODE, {155, 38, 255, 22}, true);
    AddStatic(0xFFFD, "Baud Rate:", {50, 68, 100, 20});
    AddEdit(IDC_DIAL_BAUD, {155, 66, 255, 22}, true);
    AddStatic(0xFFFC, "Phone Number:", {50, 96, 100, 20});
    AddEdit(IDC_DIAL_NUMBER, {155, 94, 255, 22}, true);
    AddStatic(0xFFFB, "Location:", {50, 126, 100, 20});
    AddComboBox(IDC_LOCATION_LIST, {155, 122, 255, 24}, true)->onSelChange = [this] { OnLocationChanged(); };
    AddButton(IDOK, "Dial", {10, 180, 80, 26}, true);
    AddButton(IDCANCEL, "Cancel", {95, 180, 80, 26});
    AddButton(IDC_DIALING_PROPERTIES, "Dialing Properties ...", {180, 180, 145, 26});
    AddButton(IDC_DIAL_CHANGE, "Change ...", {330, 180, 80, 26});
    OnCommand(IDC_DIALING_PROPERTIES, [this] { OnDialingProperties(); });
    OnCommand(IDC_DIAL_CHANGE, [this] { OnChange(); });
}

CDialDialog::~CDialDialog() = default;

void CDialDialog::DoDataExchange(afx::CDataExchange& dx)
{
    // Nothing is saved on OK: the edit fields are read-only, and a new location is applied as soon
    // as it is selected.
    if (dx.m_bSaveAndValidate)
        return;
    CTAPI* tapi = m_document.GetTapi();
    LinkFields& fields = m_document.GetLinkFields();
    CLocationList locations(*Item<afx::CComboBox>(IDC_LOCATION_LIST), tapi);
    locations.Fill(); // reloads the locations

    auto* change = Item<QPushButton>(IDC_DIAL_CHANGE);
    change->setEnabled(m_changeOption);
    change->setVisible(m_changeOption);

    Item<QLineEdit>(IDC_DIAL_DEVICE)->setText(m_device ? QString::fromStdString(m_device->GetName()) : QString());
    // Corrects the document's own field, so a mode of 2 becomes 0 and both text and icon show
    // point to point.
    if (fields.mode > 1)
        fields.mode = 0;
    Item<QLineEdit>(IDC_DIAL_MODE)
        ->setText(QString::fromStdString(ServerText(fields.mode == 0 ? IDS_POINT_TO_POINT : IDS_MULTIDROP)));
    Item<afx::CStaticIcon>(IDC_MODE_ICON)->SetIcon(fields.mode == 0 ? IDI_POINT_TO_POINT : IDI_MULTIDROP);
    Item<QLineEdit>(IDC_DIAL_BAUD)->setText(QString::fromStdString(BaudRateText(fields.baudCode)));

    // An address belongs to one device, so it is replaced after OnChange has picked another.
    // Without a device there may be no address, and the number stays blank.
    if (m_device && (!m_address || m_address->GetDevice() != m_device))
        m_address = std::make_unique<CTAPIAddress>(m_device);
    if (m_address) {
        try {
            m_address->SetCountryCode(fields.countryCode);
            m_address->SetAreaCode(fields.areaCode);
            m_address->SetNumber(fields.number);
        } catch (const CTAPIException& e) {
            afx::ErrorBox::Report(e.GetErrorMessage());
        }
    }
    ShowNumber();
    // Selects an entry in the list, so it has to come after Fill.
    locations.Load();
}

void CDialDialog::ShowNumber()
{
    Item<QLineEdit>(IDC_DIAL_NUMBER)
        ->setText(m_address ? QString::fromStdString(m_address->GetDisplayable()) : QString());
}

// Makes the selected location current before translating, because the translation depends on it.
// With nothing selected the current location stays. The number is shown again even after an error.
void CDialDialog::OnLocationChanged()
{
    CTAPI* tapi = m_document.GetTapi();
    CLocationList locations(*Item<afx::CComboBox>(IDC_LOCATION_LIST), tapi);
    try {
        if (CTAPILocation* location = locations.GetSelected())
            tapi->SetCurrentLocation(*location);
        if (m_address)
            m_address->Translate();
    } catch (const CTAPIException& e) {
        afx::ErrorBox::Report(e.GetErrorMessage());
    }
    ShowNumber();
}

void CDialDialog::OnDialingProperties()
{
    if (!m_device)
        return;
    try {
        m_device->ShowTranslateDialog(0, nullptr);
    } catch (const CTAPIException& e) {
        afx::ErrorBox::Report(e.GetErrorMessage());
        return;
    }
    // The properties dialog may have edited the locations, so the list is reloaded first and the
    // selected one is then applied and the number translated again.
    UpdateData(false);
    OnLocationChanged();
}

void CDialDialog::OnChange()
{
    // Works on a copy, so cancelling the options leaves the dialog's device as it was.
    CTAPIDevice* chosen = m_device;
    CNetOptions options(m_document, chosen, true, this);
    if (options.DoModal() != IDOK)
        return;
    if (chosen)
        m_device = chosen;
    WriteLinkDefaults(m_document.GetLinkFields());
    m_document.SetModifiedFlag();
    // Refreshes every field and, if the device changed, builds a new address for it.
    UpdateData(false);
}
