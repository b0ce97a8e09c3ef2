/*
 * Turns message ids into complete message boxes. Each call passes through Resolve, which starts
 * from the caller's caption, style and help id, lets the message table override them, and hands
 * the finished strings to CMessageBox. The forms that take no answer callback pass m_ownReturn to
 * the matching form that does.
 */
#include "server/app/msg/servermsgbox.h"

#include "server/app/msg/messagetable.h"
#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/stringtable.h"

AFX_IMPLEMENT_SERIAL(CServerMsgBox, CMessageBox, 2)

CServerMsgBox::CServerMsgBox() : m_ownReturn(this, &CServerMsgBox::OnOwnAnswer) {}

// Withdraws the callback while m_ownReturn still exists, since members are destroyed before the
// base class destructor runs.
CServerMsgBox::~CServerMsgBox() { WithdrawHere(&m_ownReturn); }

bool CServerMsgBox::LookupMessage(std::uint32_t messageId, std::string& caption, std::uint32_t& style,
                                  std::uint32_t& helpId)
{
    const MessageTableRow* row = FindMessageRow(messageId);
    if (!row)
        return false;
    // A row without a caption still replaces style and help id below. A caption id the string
    // table lacks empties `caption`.
    if (row->captionId != 0)
        LoadServerString(row->captionId, caption);
    style = row->style;
    helpId = row->helpId;
    return true;
}

CServerMsgBox::Resolved CServerMsgBox::Resolve(std::uint32_t messageId, std::uint32_t captionId, std::uint32_t style,
                                               std::uint32_t helpId)
{
    // The caller's values go in first, so they survive when the table has no row. Caption id 0
    // gives an empty caption.
    Resolved r{ServerText(messageId), ServerText(captionId), style, helpId};
    LookupMessage(messageId, r.caption, r.style, r.helpId);
    // Must follow the lookup, because the row may have replaced the help id.
    r.helpId = ResolveHelpId(r.helpId, messageId);
    return r;
}

int CServerMsgBox::ShowModal(std::uint32_t messageId, std::uint32_t captionId, std::uint32_t style,
                             std::uint32_t helpId)
{
    const Resolved r = Resolve(messageId, captionId, style, helpId);
    return CMessageBox::ShowModal(r.text, r.caption, r.style, r.helpId);
}

bool CServerMsgBox::ShowModeless(CMsgRtnBase* answer, std::uint32_t messageId, std::uint32_t captionId,
                                 std::uint32_t style, std::uint32_t helpId)
{
    const Resolved r = Resolve(messageId, captionId, style, helpId);
    return CMessageBox::ShowModeless(answer, r.text, r.caption, r.style, r.helpId);
}

bool CServerMsgBox::ShowModeless(std::uint32_t messageId, std::uint32_t captionId, std::uint32_t style,
                                 std::uint32_t helpId)
{
    return ShowModeless(&m_ownReturn, messageId, captionId, style, helpId);
}

bool CServerMsgBox::ShowModeless(CMsgRtnBase* answer, std::uint32_t messageId, const std::string& extra,
                                 std::uint32_t captionId, std::uint32_t style, std::uint32_t helpId)
{
    Resolved r = Resolve(messageId, captionId, style, helpId);
    // Added after Resolve, which may replace the caption: "Scan Error" with extra "Pump" becomes
    // "Scan Error: Pump".
    if (!extra.empty())
        r.caption = r.caption.empty() ? extra : r.caption + ": " + extra;
    return CMessageBox::ShowModeless(answer, r.text, r.caption, r.style, r.helpId);
}

bool CServerMsgBox::ShowModeless(std::uint32_t messageId, const std::string& extra, std::uint32_t captionId,
                                 std::uint32_t style, std::uint32_t helpId)
{
    return ShowModeless(&m_ownReturn, messageId, extra, captionId, style, helpId);
}

int CServerMsgBox::ReportNetException(const NetException& e) { return ShowModal(e.GetMessageId(), 0, MB_OK, 0); }

bool CServerMsgBox::ReportNetExceptionModeless(const NetException& e)
{
    return ShowModeless(e.GetMessageId(), 0, MB_OK, 0);
}

void CServerMsgBox::OnOwnAnswer(int) {}
