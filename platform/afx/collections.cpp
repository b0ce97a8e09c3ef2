/*
 * Writes an object list as a count followed by its elements from head to tail; loading appends in
 * that order, behind elements already in the list.
 */
#include "platform/afx/collections.h"

#include "platform/afx/archive.h"

namespace afx {

AFX_IMPLEMENT_SERIAL(CObList, CObject, 0)

void CObList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(GetCount()));
        for (CObject* o : *this)
            ar.WriteObject(o);
    } else {
        std::uint32_t n = ar.ReadCount();
        for (std::uint32_t i = 0; i < n; ++i)
            AddTail(ar.ReadObject(nullptr));
    }
}

} // namespace afx
