// The stored forms of the document, the network map and its entries.

#include "platform/afx/archive.h"
#include "platform/afx/exception.h"
#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/view/chint.h"

void CQuorbusDoc::Serialize(afx::CArchive&) { throw afx::CArchiveException(afx::CArchiveException::genericException); }

void CNetworkMap::Serialize(afx::CArchive&) { throw afx::CArchiveException(afx::CArchiveException::genericException); }

void CControlProperties::Serialize(afx::CArchive&)
{
    throw afx::CArchiveException(afx::CArchiveException::genericException);
}

bool CQuorbusDoc::OnOpenDocument(const std::string& path)
{
    Hint(CHint::Busy);
    const bool loaded = afx::CDocument::OnOpenDocument(path);
    if (loaded)
        FinishOpen();
    else
        Hint(CHint::Idle);
    return loaded;
}

bool CQuorbusDoc::OnSaveDocument(const std::string& path)
{
    if (!afx::CDocument::OnSaveDocument(path))
        return false;
    RenameTopicsForPath(path);
    return true;
}
