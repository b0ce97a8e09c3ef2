#pragma once

#include "platform/afx/object.h"

#include <cstddef>

class QBControl;
class QBNetwork;

// Walks a network's controls in the order they joined. The network must not change while an
// iterator is in use.
class QBNetworkIter : public afx::CObject {
public:
    explicit QBNetworkIter(const QBNetwork& network);

    QBControl* GetCurrent() const { return m_current; }
    // Makes the next control current, or null at the end; returns it.
    QBControl* Next();

private:
    const QBNetwork& m_network;
    QBControl* m_current;
    std::size_t m_next;
};
