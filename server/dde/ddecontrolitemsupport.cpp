/*
 * Gives DDE items their link test, a three-byte descriptor, a retry prompt that notices when its
 * caller is destroyed, and the mapping from write-result bytes to message numbers.
 */
#include "server/dde/ddecontrolitemsupport.h"

#include "platform/afx/msgboxstyle.h"
#include "server/link/net/connection.h"

bool IsConnected(const Connection* connection)
{
    return connection && connection->GetLinkState() == Connection::Connected;
}

void WriteReadOnlyDescriptor(std::ostream& os, std::uint8_t typeCode)
{
    os.put(1);
    os.put(static_cast<char>(typeCode));
    os.put('\0');
}

bool ReportAndAskRetry(CServerMsgBox& box, const NetException& e, const DdeLifeToken& owner, bool& gone)
{
    // Taken before the box opens; it holds only a weak reference, so it expires if the owner is
    // destroyed meanwhile.
    DdeLifeToken::Watch watch(owner);
    int button = box.ReportNetException(e);
    gone = !watch.Alive();
    return !gone && button == IDRETRY;
}

void ShowValueWriteResult(CServerMsgBox& box, std::uint8_t result, const std::string& itemName)
{
    std::uint32_t id = 0;
    // The signed cast makes 0xFF match -1 and 0xFE match -2; an unlisted byte such as 1 takes
    // 36920.
    switch (static_cast<std::int8_t>(result)) {
    case 0: return;
    case 2: id = 36917; break;
    case 3: id = 36918; break;
    case 4: id = 36919; break;
    case -1: id = 36921; break;
    case -2: id = 36922; break;
    default: id = 36920; break;
    }
    box.ShowModeless(id, itemName, 0, 0, 0);
}

void ShowIdentityWriteResult(CServerMsgBox& box, std::uint8_t result, const std::string& itemName)
{
    if (result == 1) {
        box.ShowModeless(36923, itemName, 0, 0, 0);
    } else if (result == 0xFE) {
        box.ShowModeless(36922, itemName, 0, 0, 0);
    }
}
