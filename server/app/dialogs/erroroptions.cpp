/*
 * Edits a time-out and a retry count through the data exchange, then stores them as program
 * defaults if asked. The dialog works on the caller's values by reference: the load pass shows
 * them and only the save pass changes them. Run therefore writes the new values to the profile
 * after OK and the old ones after Cancel.
 */
#include "server/app/dialogs/erroroptions.h"

#include "platform/afx/commandids.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"

#include <QGroupBox>
#include <QLineEdit>

using namespace dlg;

// 1.5 is exact in single precision and gives 1500; 1.3 becomes about 1.29999995, so its product
// lies just under 1300 and the cast cuts it.
std::uint32_t TimeOutMilliseconds(double seconds)
{
    // The seconds are a float; the product is taken wider, so 1.3 s gives 1299 ms.
    return static_cast<std::uint32_t>(static_cast<double>(static_cast<float>(seconds)) * 1000.0);
}

CErrorOptions::CErrorOptions(ErrorOptionValues& values, QWidget* parent)
    : CDialog(IDD_ERROR_OPTIONS, parent), m_values(values)
{
    setWindowTitle("Error Options");
    resize(330, 150);
    auto* group = new QGroupBox("Error Detection", this);
    group->setGeometry(10, 5, 215, 135);
    group->lower();
    AddStatic(0xFFFF, "Time out (Seconds)", {20, 30, 130, 20});
    AddEdit(IDC_TIME_OUT, {155, 28, 60, 22});
    AddStatic(0xFFFE, "Retries", {20, 65, 110, 20});
    QLineEdit* retries = AddEdit(IDC_RETRIES, {155, 63, 44, 22});
    AddSpin(IDC_SPIN_RETRIES, {199, 63, 16, 22}, retries);
    AddCheckBox(IDC_SAVE_AS_DEFAULT, "Save as default setting", {20, 100, 175, 20});
    AddButton(IDOK, "OK", {240, 10, 80, 26}, true);
    AddButton(IDCANCEL, "Cancel", {240, 42, 80, 26});
    AddButton(afx::ID_HELP, "&Help", {240, 74, 80, 26});
}

bool CErrorOptions::OnInitDialog()
{
    Item<afx::CSpinButtonCtrl>(IDC_SPIN_RETRIES)->SetRange(0, 5);
    return CDialog::OnInitDialog();
}

void CErrorOptions::DoDataExchange(afx::CDataExchange& dx)
{
    double seconds = m_values.timeOutMs / 1000.0;
    int retries = static_cast<int>(m_values.retries);
    int save = m_values.saveAsDefault ? 1 : 0;
    afx::DDX_Text(dx, IDC_TIME_OUT, seconds);
    afx::DDV_MinMaxDouble(dx, seconds, 1.0, 20.0);
    afx::DDX_Text(dx, IDC_RETRIES, retries);
    afx::DDV_MinMaxInt(dx, retries, 0, 10);
    afx::DDX_Check(dx, IDC_SAVE_AS_DEFAULT, save);
    // Comes after both range checks, so a refused value does not reach m_values and the cast of
    // retries cannot meet a negative number.
    if (dx.m_bSaveAndValidate) {
        m_values.timeOutMs = TimeOutMilliseconds(seconds);
        m_values.retries = static_cast<std::uint32_t>(retries);
        m_values.saveAsDefault = save != 0;
    }
}

int CErrorOptions::Run(ErrorOptionValues& values, QWidget* parent)
{
    int answer;
    {
        CErrorOptions dialog(values, parent);
        answer = dialog.DoModal();
    }
    if (const afx::CWinApp* app = afx::CWinApp::Current()) {
        app->WriteProfileInt("Default Settings", "SaveAsDefault", values.saveAsDefault ? 1 : 0);
        // With the box clear, the time-out and retries already in the profile stay as they were.
        if (values.saveAsDefault) {
            app->WriteProfileInt("Default Settings", "TimeOut", static_cast<int>(values.timeOutMs));
            app->WriteProfileInt("Default Settings", "Retries", static_cast<int>(values.retries));
        }
    }
    return answer;
}
