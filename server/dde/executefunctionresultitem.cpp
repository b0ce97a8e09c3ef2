/*
 * Answers for a command's result byte: data requests wait until SetResult supplies it, while the
 * descriptor format is ready at once because it does not depend on the result.
 */
#include "server/dde/executefunctionresultitem.h"

#include "platform/win/dde.h"
#include "server/dde/ddecontrolitemsupport.h"
#include "server/model/types/datatypes.h"

int ExecuteFunctionResultItem::OnRequest(int format)
{
    if (format == kDdeDescriptorFormat) {
        return kReady;
    }
    return OnAdvise(format);
}

int ExecuteFunctionResultItem::OnAdvise(int format)
{
    if (format != static_cast<int>(win::CF_TEXT)) {
        return kRefuse;
    }
    return m_hasResult ? kReady : kLater;
}

bool ExecuteFunctionResultItem::Render(int format, std::ostream& os)
{
    if (format == static_cast<int>(win::CF_TEXT)) {
        // Without the cast the byte would be streamed as a character: 65 must give "65", not "A".
        os << static_cast<unsigned>(m_result) << '\0';
        return true;
    }
    if (format == kDdeDescriptorFormat) {
        WriteReadOnlyDescriptor(os, QBTypeCode::Char);
        return true;
    }
    return false;
}

void ExecuteFunctionResultItem::SetResult(std::uint8_t result)
{
    // Both members are set before NotifyChanged, so whatever renders during the notification sees
    // the new result.
    m_result = result;
    m_hasResult = true;
    NotifyChanged();
}
