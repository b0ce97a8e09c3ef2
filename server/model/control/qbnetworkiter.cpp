/*
 * Steps through a network's controls by index; construction already makes the first current, or
 * null when there are none.
 */
#include "server/model/control/qbnetworkiter.h"

#include "server/model/control/qbnetwork.h"

QBNetworkIter::QBNetworkIter(const QBNetwork& network) : m_network(network), m_current(nullptr), m_next(0) { Next(); }

QBControl* QBNetworkIter::Next()
{
    m_current = m_next < m_network.GetControlCount() ? m_network.GetControlAt(m_next++) : nullptr;
    return m_current;
}
