/*
 * Handles both Enter keys itself and leaves other keys to the framework's tree.
 */
#include "server/app/view/ctree.h"

#include <QKeyEvent>

void CTree::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (afx::HTREEITEM item = GetSelectedItem())
            Expand(item, afx::TVE_TOGGLE);
        // Accepted even with nothing selected, so Enter goes no further.
        event->accept();
        return;
    }
    afx::CTreeCtrl::keyPressEvent(event);
}
