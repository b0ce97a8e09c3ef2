/*
 * Turns button clicks, Escape and F1 into commands, which the handlers set in the constructor pass
 * to OnOK, OnCancel or the help. OnOK reads the controls through UpdateData, which runs
 * DoDataExchange; there the DDX_ functions move the values and the DDV_ functions check them. The
 * first failure throws out of the whole exchange back to UpdateData, which returns false so that
 * the dialog stays open. The CDataExchange they share remembers the last control, and that one
 * gets the focus.
 */
#include "platform/afxui/dialog.h"

#include "platform/afx/commandids.h"
#include "platform/afx/modalloop.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/afxui/dialogcontrols.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace afx {

namespace {

// Thrown by CDataExchange::Fail and caught in UpdateData; an exchange function called outside
// DoDataExchange would let it escape to the caller.
struct ValidationFailed {};

std::string Arg(std::string text, const std::string& first, const std::string& second = {})
{
    for (auto [marker, value] : {std::pair<const char*, const std::string*>{"%1", &first}, {"%2", &second}}) {
        // The search goes on behind the inserted text, so a value that contains its own marker
        // cannot loop forever.
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value->size()))
            text.replace(at, 2, *value);
    }
    return text;
}

void Warn(const std::string& text)
{
    if (CWinApp* app = CWinApp::Current())
        app->DoMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

std::string Trimmed(const QString& s) { return s.trimmed().toStdString(); }

std::string Number(double v)
{
    char text[64];
    // Fifteen digits show 0.1 as "0.1"; seventeen would show 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// Never returns null: a missing control or one of another type ends the run in Fail.
QLineEdit* EditOf(CDataExchange& dx, std::uint32_t id)
{
    auto* edit = dynamic_cast<QLineEdit*>(dx.PrepareCtrl(id));
    if (!edit)
        dx.Fail();
    return edit;
}

// Whole text as a number (blanks around allowed); false for anything else or out of range.
bool ParseLong(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it, so an old error would make a good
    // number look bad.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

} // namespace

void CDataExchange::Fail() { throw ValidationFailed{}; }

// Remembers the control before its type is checked, so that a failure can focus it; an unknown id
// records null.
QWidget* CDataExchange::PrepareCtrl(std::uint32_t id)
{
    m_lastControl = m_pDlgWnd->GetDlgItem(id);
    return m_lastControl;
}

CDialog::CDialog(std::uint32_t resourceId, QWidget* parent) : QDialog(parent), m_resourceId(resourceId)
{
    setObjectName(QString("dialog%1").arg(resourceId));
    OnCommand(IDOK, [this] { OnOK(); });
    OnCommand(IDCANCEL, [this] { OnCancel(); });
    OnCommand(ID_HELP, [this] {
        if (CWinApp* app = CWinApp::Current())
            app->WinHelp(ID_HELP, m_resourceId);
    });
}

CDialog::~CDialog() = default;

// Runs OnInitDialog once per object, so showing the dialog a second time does not load the
// controls again.
bool CDialog::Init()
{
    if (m_initialized)
        return true;
    m_initialized = true;
    return OnInitDialog();
}

int CDialog::DoModal()
{
    m_modal = true;
    // Stands as the answer if the loop ends without EndDialog.
    m_result = IDCANCEL;
    if (!Init()) {
        m_modal = false;
        return IDCANCEL;
    }
    {
        ModalLoopScope modal;
        exec();
    }
    m_modal = false;
    return m_result;
}

bool CDialog::Create()
{
    m_modal = false;
    if (!Init())
        return false;
    show();
    return true;
}

// Ends the exec() loop of a modal dialog but just hides a modeless one, which Create can then show
// again.
void CDialog::EndDialog(int result)
{
    m_result = result;
    if (m_modal)
        done(result);
    else
        hide();
}

// Variables exchanged before the failing control keep their new values, since nothing is rolled
// back.
bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange dx(*this, saveAndValidate);
    try {
        DoDataExchange(dx);
    } catch (const ValidationFailed&) {
        if (dx.m_lastControl) {
            dx.m_lastControl->setFocus();
            if (auto* edit = dynamic_cast<QLineEdit*>(dx.m_lastControl))
                edit->selectAll();
        }
        return false;
    }
    return true;
}

// Searches nested children too; the name format must match the one in Name.
QWidget* CDialog::GetDlgItem(std::uint32_t id) const { return findChild<QWidget*>(QString("id%1").arg(id)); }

bool CDialog::OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) { return HandleOwn(id, code, ui); }

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

// No exchange runs, so the bound variables keep their values.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Qt calls this for Escape and for closing the window; sending the command lets an OnCancel
// override run. OnCancel must not call reject(), which would come back here without end.
void CDialog::reject() { ExecuteCommand(IDCANCEL); }

void CDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        ExecuteCommand(ID_HELP);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDialog::Name(QWidget* control, std::uint32_t id) { control->setObjectName(QString("id%1").arg(id)); }

// The dialog is the Qt parent of the controls made here and deletes them, so callers must not
// delete them.
QLabel* CDialog::AddStatic(std::uint32_t id, const std::string& text, const QRect& place)
{
    auto* label = new QLabel(QString::fromStdString(text), this);
    Name(label, id);
    label->setGeometry(place);
    return label;
}

QLineEdit* CDialog::AddEdit(std::uint32_t id, const QRect& place, bool readOnly)
{
    auto* edit = new QLineEdit(this);
    Name(edit, id);
    edit->setGeometry(place);
    edit->setReadOnly(readOnly);
    return edit;
}

QCheckBox* CDialog::AddCheckBox(std::uint32_t id, const std::string& text, const QRect& place)
{
    auto* box = new QCheckBox(QString::fromStdString(text), this);
    Name(box, id);
    box->setGeometry(place);
    return box;
}

QPushButton* CDialog::AddButton(std::uint32_t id, const std::string& text, const QRect& place, bool isDefault)
{
    auto* button = new QPushButton(QString::fromStdString(text), this);
    Name(button, id);
    button->setGeometry(place);
    button->setDefault(isDefault);
    // Qt makes buttons in a dialog auto-default, so Enter would press the focused one; this limits
    // it to the chosen button.
    button->setAutoDefault(isDefault);
    QObject::connect(button, &QPushButton::clicked, this, [self = QPointer<CDialog>(this), id] {
        if (self)
            self->ExecuteCommand(id);
    });
    return button;
}

CComboBox* CDialog::AddComboBox(std::uint32_t id, const QRect& place, bool sorted)
{
    auto* combo = new CComboBox(sorted, this);
    Name(combo, id);
    combo->setGeometry(place);
    return combo;
}

// The spin keeps the bare pointer, so the buddy must live as long as the spin is used.
CSpinButtonCtrl* CDialog::AddSpin(std::uint32_t id, const QRect& place, QLineEdit* buddy)
{
    auto* spin = new CSpinButtonCtrl(this);
    Name(spin, id);
    spin->setGeometry(place);
    spin->SetBuddy(buddy);
    return spin;
}

CTabCtrl* CDialog::AddTab(std::uint32_t id, const QRect& place)
{
    auto* tab = new CTabCtrl(this);
    Name(tab, id);
    tab->setGeometry(place);
    return tab;
}

CAnimateCtrl* CDialog::AddAnimation(std::uint32_t id, const QRect& place)
{
    auto* animation = new CAnimateCtrl(this);
    Name(animation, id);
    animation->setGeometry(place);
    return animation;
}

CStaticIcon* CDialog::AddIcon(std::uint32_t id, const QRect& place)
{
    auto* icon = new CStaticIcon(this);
    Name(icon, id);
    icon->setGeometry(place);
    return icon;
}

// ---- data exchange

void DDX_Text(CDataExchange& dx, std::uint32_t id, std::string& value)
{
    // A static text exchanges its text as an edit does.
    if (auto* label = dynamic_cast<QLabel*>(dx.PrepareCtrl(id))) {
        if (dx.m_bSaveAndValidate)
            value = label->text().toStdString();
        else
            label->setText(QString::fromStdString(value));
        return;
    }
    QLineEdit* edit = EditOf(dx, id);
    if (dx.m_bSaveAndValidate)
        value = edit->text().toStdString();
    else
        edit->setText(QString::fromStdString(value));
}

void DDX_Text(CDataExchange& dx, std::uint32_t id, int& value)
{
    QLineEdit* edit = EditOf(dx, id);
    if (!dx.m_bSaveAndValidate) {
        edit->setText(QString::number(value));
        return;
    }
    long long n = 0;
    // The wider type lets 3000000000 be read and then refused by the range test; on failure value
    // stays untouched.
    if (!ParseLong(Trimmed(edit->text()), n) || n < INT_MIN || n > INT_MAX) {
        Warn("Please enter an integer.");
        dx.Fail();
    }
    value = static_cast<int>(n);
}

void DDX_Text(CDataExchange& dx, std::uint32_t id, unsigned& value)
{
    QLineEdit* edit = EditOf(dx, id);
    if (!dx.m_bSaveAndValidate) {
        edit->setText(QString::number(value));
        return;
    }
    long long n = 0;
    const std::string text = Trimmed(edit->text());
    // The first character is read after ParseLong has refused empty text. "-0" is refused for its
    // sign, "0" passes.
    if (!ParseLong(text, n) || text[0] == '-' || n > static_cast<long long>(UINT_MAX)) {
        Warn("Please enter a positive integer.");
        dx.Fail();
    }
    value = static_cast<unsigned>(n);
}

void DDX_Text(CDataExchange& dx, std::uint32_t id, double& value)
{
    QLineEdit* edit = EditOf(dx, id);
    if (!dx.m_bSaveAndValidate) {
        edit->setText(QString::fromStdString(Number(value)));
        return;
    }
    const std::string text = Trimmed(edit->text());
    char* end = nullptr;
    errno = 0;
    const double v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // Empty text leaves end null, so it is tested before *end. strtod accepts "inf" and "nan",
    // which isfinite refuses; "1e999" sets errno.
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(v)) {
        Warn("Please enter a number.");
        dx.Fail();
    }
    value = v;
}

// Any nonzero value loads as checked and is saved as 1, so 5 comes back as 1.
void DDX_Check(CDataExchange& dx, std::uint32_t id, int& value)
{
    auto* box = dynamic_cast<QCheckBox*>(dx.PrepareCtrl(id));
    if (!box)
        dx.Fail();
    if (dx.m_bSaveAndValidate)
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value != 0);
}

// No selection saves as -1; loading an index outside the list clears the selection, without a call
// to onSelChange.
void DDX_CBIndex(CDataExchange& dx, std::uint32_t id, int& index)
{
    auto* combo = dynamic_cast<CComboBox*>(dx.PrepareCtrl(id));
    if (!combo)
        dx.Fail();
    if (dx.m_bSaveAndValidate)
        index = combo->GetCurSel();
    else
        combo->SetCurSel(index);
}

// Both limits are allowed: with 1 to 10, 10 passes and 11 warns. Fail focuses the last control
// prepared, so this must come before the next control's exchange.
void DDV_MinMaxInt(CDataExchange& dx, int value, int minimum, int maximum)
{
    if (dx.m_bSaveAndValidate && (value < minimum || value > maximum)) {
        Warn(Arg("Please enter an integer between %1 and %2.", std::to_string(minimum), std::to_string(maximum)));
        dx.Fail();
    }
}

void DDV_MinMaxUInt(CDataExchange& dx, unsigned value, unsigned minimum, unsigned maximum)
{
    if (dx.m_bSaveAndValidate && (value < minimum || value > maximum)) {
        Warn(Arg("Please enter an integer between %1 and %2.", std::to_string(minimum), std::to_string(maximum)));
        dx.Fail();
    }
}

void DDV_MinMaxDouble(CDataExchange& dx, double value, double minimum, double maximum)
{
    if (dx.m_bSaveAndValidate && (value < minimum || value > maximum)) {
        // Number writes 0.5 as "0.5", where std::to_string would give "0.500000".
        Warn(Arg("Please enter a number between %1 and %2.", Number(minimum), Number(maximum)));
        dx.Fail();
    }
}

void DDV_MaxChars(CDataExchange& dx, const std::string& value, int count)
{
    if (dx.m_bSaveAndValidate && static_cast<int>(value.size()) > count) {
        Warn(Arg("Enter no more than %1 characters.", std::to_string(count)));
        dx.Fail();
    }
}

} // namespace afx
