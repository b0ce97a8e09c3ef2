#pragma once

#include "server/app/msg/messagebox.h"
#include "server/link/core/netexception.h"

#include <cstdint>
#include <string>

// The server's message box: shows messages by string id with the caption, button style and help
// id that the message table gives for the message (messagetable.h); ids outside the table keep
// what the caller passes. Each open document owns one (its owner window is the main frame);
// dialogs and views make short-lived ones for a single modal question.
//
// The forms without an answer callback use the box's own callback, which drops the button.
// Stored in network definition files as class "CServerMsgBox", schema 2, without fields.
class CServerMsgBox : public CMessageBox {
    AFX_DECLARE_SERIAL(CServerMsgBox)
public:
    CServerMsgBox();
    ~CServerMsgBox() override;

    using CMessageBox::ShowModal;
    using CMessageBox::ShowModeless;

    // Table lookup: on a hit, loads the row's caption into `caption` (a row without a caption
    // leaves it), sets `style` and `helpId` from the row and returns true; otherwise changes
    // nothing and returns false. `helpId` may come back as kHelpDefault.
    static bool LookupMessage(std::uint32_t messageId, std::string& caption, std::uint32_t& style,
                              std::uint32_t& helpId);

    // Modal box for `messageId`; returns the button (0 when no box could be shown).
    int ShowModal(std::uint32_t messageId, std::uint32_t captionId, std::uint32_t style, std::uint32_t helpId) override;
    bool ShowModeless(CMsgRtnBase* answer, std::uint32_t messageId, std::uint32_t captionId, std::uint32_t style,
                      std::uint32_t helpId) override;
    virtual bool ShowModeless(std::uint32_t messageId, std::uint32_t captionId, std::uint32_t style,
                              std::uint32_t helpId);
    // With the name of the control, connection or DDE item concerned: a non-empty `extra` is
    // appended to the caption as ": " + extra, or stands alone when the caption is empty.
    bool ShowModeless(CMsgRtnBase* answer, std::uint32_t messageId, const std::string& extra, std::uint32_t captionId,
                      std::uint32_t style, std::uint32_t helpId);
    bool ShowModeless(std::uint32_t messageId, const std::string& extra, std::uint32_t captionId, std::uint32_t style,
                      std::uint32_t helpId);

    // Shows the exception's message modally (table caption, style and help, else an empty caption,
    // OK and no help). Callers that offer a retry test the result for IDRETRY.
    int ReportNetException(const NetException& e);
    // The same message shown modeless; the answer is dropped.
    bool ReportNetExceptionModeless(const NetException& e);

private:
    struct Resolved {
        std::string text;
        std::string caption;
        std::uint32_t style;
        std::uint32_t helpId;
    };
    static Resolved Resolve(std::uint32_t messageId, std::uint32_t captionId, std::uint32_t style,
                            std::uint32_t helpId);
    void OnOwnAnswer(int button);

    CMsgBoxObjReturn<CServerMsgBox> m_ownReturn;
};
