/*
 * Supplies the default answers about a control by reading its value set and its connection
 * directly.
 */
#include "server/app/view/controltreedoc.h"

#include "server/link/net/connection.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/values/value.h"

std::string CControlTreeDoc::GetControlName(const QBControl& control) const { return control.GetName(); }

void CControlTreeDoc::ForEachValue(const QBControl& control,
                                   const std::function<void(const std::string&, std::uint8_t)>& fn) const
{
    // The set is fetched through a non-const control, hence the cast; it is only read here, and
    // null entries are passed over.
    ValueSet& values = const_cast<QBControl&>(control).GetValueSet();
    for (std::size_t i = 0; i < values.GetCount(); ++i)
        if (const Value* value = values.GetAt(i))
            fn(value->GetName().m_value, value->GetAccess());
}

bool CControlTreeDoc::HasValues(const QBControl& control) const
{
    return const_cast<QBControl&>(control).GetValueSet().GetCount() != 0;
}

bool CControlTreeDoc::IsConnected(const QBControl& control)
{
    const Connection* connection = control.GetConnection();
    // A control without a connection counts as not connected.
    return connection && connection->GetLinkState() == Connection::Connected;
}
