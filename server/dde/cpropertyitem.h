#pragma once

// The identity items of a control topic: "Protocol ID", "System ID", "Application ID",
// "Product ID" and "Configuration ID" read the control's property on each text request or new
// advise; "Control ID" answers the name the control already holds. "Control ID" and
// "Configuration ID" take pokes that write a new identifier (first line, at most 99 characters).
//
// The control and the message box are not owned. Requests that no read will answer are refused:
// a reply without a value (status 0 or 2), and a read skipped because another caller's read of the
// same property is outstanding. A poke while that identifier's write is outstanding is refused.
// User-interface thread only.

#include "server/dde/ddecontrolitemsupport.h"
#include "server/dde/ddeitem.h"
#include "server/model/control/qbcontrol.h"

#include <string>

class CPropertyItem : public DdeItem {
public:
    static constexpr std::size_t kMaxIdentifier = 99;

    CPropertyItem(std::string name, CServerMsgBox* box, QBControl* control);

    std::string GetName() const override { return m_name; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, m_name); }
    bool IsModifiable() const override { return false; }
    int OnRequest(int format) override;
    int OnAdvise(int format) override;
    bool Render(int format, std::ostream& os) override;

    void OnReadDone(std::uint32_t status, std::uint8_t result, QBString& value);
    void OnWriteDone(std::uint32_t status, std::uint8_t result);

    const std::string& GetText() const { return m_text.m_value; }

protected:
    virtual ReadableProperty<QBString>* GetProperty() { return nullptr; }
    // The text answer: a read of the property (1), or 0.
    virtual int StartText();
    // Writes the poked identifier with `write`; false for a poke that cannot be taken.
    bool PokeIdentifier(DdePokeInfo& poke, bool writeBusy,
                        void (QBControl::*write)(const std::string&, FunctionReturnBase*, bool));

    QBString m_text;
    std::string m_name;
    CServerMsgBox* m_box;
    QBControl* m_control;
    bool m_reading = false; // our own read is outstanding
    DdeLifeToken m_token;
    ReadFnReturn<CPropertyItem, QBString> m_readDone{this, &CPropertyItem::OnReadDone};
    FunctionReturn<CPropertyItem> m_writeDone{this, &CPropertyItem::OnWriteDone};
};

class CProtocolIDPropItem : public CPropertyItem {
public:
    CProtocolIDPropItem(CServerMsgBox* box, QBControl* control) : CPropertyItem("Protocol ID", box, control) {}

protected:
    ReadableProperty<QBString>* GetProperty() override { return &m_control->GetProtocolID(); }
};

class CSystemIDPropItem : public CPropertyItem {
public:
    CSystemIDPropItem(CServerMsgBox* box, QBControl* control) : CPropertyItem("System ID", box, control) {}

protected:
    ReadableProperty<QBString>* GetProperty() override { return &m_control->GetSystemID(); }
};

class CApplicationIDPropItem : public CPropertyItem {
public:
    CApplicationIDPropItem(CServerMsgBox* box, QBControl* control) : CPropertyItem("Application ID", box, control) {}

protected:
    ReadableProperty<QBString>* GetProperty() override { return &m_control->GetApplicationID(); }
};

class CProductIDPropItem : public CPropertyItem {
public:
    CProductIDPropItem(CServerMsgBox* box, QBControl* control) : CPropertyItem("Product ID", box, control) {}

protected:
    ReadableProperty<QBString>* GetProperty() override { return &m_control->GetProductID(); }
};

class CControlIDPropItem : public CPropertyItem {
public:
    CControlIDPropItem(CServerMsgBox* box, QBControl* control) : CPropertyItem("Control ID", box, control) {}
    bool OnPoke(DdePokeInfo& poke) override;

protected:
    int StartText() override;
};

class CConfigIDPropItem : public CPropertyItem {
public:
    CConfigIDPropItem(CServerMsgBox* box, QBControl* control) : CPropertyItem("Configuration ID", box, control) {}
    bool IsModifiable() const override { return true; }
    bool OnPoke(DdePokeInfo& poke) override;

protected:
    ReadableProperty<QBString>* GetProperty() override { return &m_control->GetConfigurationID(); }
};
