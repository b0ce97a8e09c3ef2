#pragma once

// A framework dialog on QDialog: modal (DoModal, a counted modal loop, see afx/modalloop.h) or
// modeless (Create); controls are made by the dialog and named by their resource id ("id<n>"),
// data exchange in DoDataExchange with the DDX_ and DDV_ functions below, run by UpdateData.
// Buttons made with AddButton send their id as a command through OnCmdMsg; IDOK runs OnOK
// (exchange and validation, then EndDialog(IDOK)), IDCANCEL and Escape run OnCancel, and
// ID_HELP asks the application's help. A failed validation shows the framework's message, puts
// the focus on the control and keeps the dialog open. User-interface thread only.

#include "platform/afx/cmdtarget.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace afx {

class CAnimateCtrl;
class CComboBox;
class CDialog;
class CSpinButtonCtrl;
class CStaticIcon;
class CTabCtrl;

// One run of data exchange: to the controls (!m_bSaveAndValidate) or from them with validation.
class CDataExchange {
public:
    CDataExchange(CDialog& dialog, bool saveAndValidate) : m_pDlgWnd(&dialog), m_bSaveAndValidate(saveAndValidate) {}
    // Shows nothing itself: marks the failure on the last control exchanged and ends the run.
    [[noreturn]] void Fail();
    QWidget* PrepareCtrl(std::uint32_t id);

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
    QWidget* m_lastControl = nullptr;
};

class CDialog : public QDialog, public CCmdTarget {
public:
    explicit CDialog(std::uint32_t resourceId, QWidget* parent = nullptr);
    ~CDialog() override;

    std::uint32_t GetResourceId() const { return m_resourceId; }

    // Runs the dialog in a modal loop; IDOK, IDCANCEL or the value given to EndDialog.
    int DoModal();
    // Shows the dialog modeless and returns at once; false when it refused to start.
    bool Create();
    void EndDialog(int result);
    bool IsModal() const { return m_modal; }

    // Runs DoDataExchange; false (dialog left open) when a validation failed.
    bool UpdateData(bool saveAndValidate = true);

    QWidget* GetDlgItem(std::uint32_t id) const;
    template <class T>
    T* Item(std::uint32_t id) const
    {
        return dynamic_cast<T*>(GetDlgItem(id));
    }

    bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) override;

protected:
    // Called before the dialog first shows; by default UpdateData(false). False ends a modal
    // dialog at once with IDCANCEL.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange& /*dx*/) {}
    virtual void OnOK();
    virtual void OnCancel();

    // Controls at a place of the dialog (pixels), named by id.
    QLabel* AddStatic(std::uint32_t id, const std::string& text, const QRect& place);
    QLineEdit* AddEdit(std::uint32_t id, const QRect& place, bool readOnly = false);
    QCheckBox* AddCheckBox(std::uint32_t id, const std::string& text, const QRect& place);
    QPushButton* AddButton(std::uint32_t id, const std::string& text, const QRect& place, bool isDefault = false);
    CComboBox* AddComboBox(std::uint32_t id, const QRect& place, bool sorted);
    CSpinButtonCtrl* AddSpin(std::uint32_t id, const QRect& place, QLineEdit* buddy);
    CTabCtrl* AddTab(std::uint32_t id, const QRect& place);
    CAnimateCtrl* AddAnimation(std::uint32_t id, const QRect& place);
    CStaticIcon* AddIcon(std::uint32_t id, const QRect& place);

    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Name(QWidget* control, std::uint32_t id);
    bool Init();

    std::uint32_t m_resourceId;
    bool m_modal = false;
    bool m_initialized = false;
    int m_result = 0;
};

// Exchange functions: to the control when loading, from it (checked) when saving.
void DDX_Text(CDataExchange& dx, std::uint32_t id, std::string& value);
void DDX_Text(CDataExchange& dx, std::uint32_t id, int& value);
void DDX_Text(CDataExchange& dx, std::uint32_t id, unsigned& value);
void DDX_Text(CDataExchange& dx, std::uint32_t id, double& value);
void DDX_Check(CDataExchange& dx, std::uint32_t id, int& value);
void DDX_CBIndex(CDataExchange& dx, std::uint32_t id, int& index);
// Validation after the exchange of the same control; only when saving.
void DDV_MinMaxInt(CDataExchange& dx, int value, int minimum, int maximum);
void DDV_MinMaxUInt(CDataExchange& dx, unsigned value, unsigned minimum, unsigned maximum);
void DDV_MinMaxDouble(CDataExchange& dx, double value, double minimum, double maximum);
void DDV_MaxChars(CDataExchange& dx, const std::string& value, int count);

} // namespace afx
