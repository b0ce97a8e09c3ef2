/*
 * Builds the document, frame and view of one document type and keeps the list of its open
 * documents. OpenDocumentFile drives this: it makes and lists the document, has CreateNewFrame
 * attach a view and frame, then fills the contents and runs the first update. The list holds plain
 * pointers; a document takes itself off in its destructor, so loops that ask or close documents
 * must expect the list to shrink meanwhile.
 */
#include "platform/afx/doctemplate.h"

#include "platform/afx/commandids.h"
#include "platform/afx/docframe.h"
#include "platform/afx/document.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/view.h"
#include "platform/afx/winapp.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace afx {

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    // The characters are taken as unsigned because std::tolower is undefined for negative values
    // other than EOF. The size check comes first, since std::equal reads b for the whole length of
    // a.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

CDocTemplate::CDocTemplate(std::uint32_t resourceId, std::string docString, DocumentFactory document,
                           FrameFactory frame, ViewFactory view)
    : m_resourceId(resourceId), m_makeDocument(std::move(document)), m_makeFrame(std::move(frame)),
      m_makeView(std::move(view))
{
    // Empty fields keep their place: "A\n\nB" gives "A", "" and "B", so the indexes of later
    // fields do not shift.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = docString.find('\n', start);
        m_fields.push_back(docString.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

CDocTemplate::~CDocTemplate()
{
    for (CDocument* d : m_documents)
        d->m_pDocTemplate = nullptr;
}

std::string CDocTemplate::GetDocString(DocStringIndex index) const
{
    const auto i = static_cast<std::size_t>(index);
    return i < m_fields.size() ? m_fields[i] : std::string();
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(const std::string& fullPath, CDocument*& match) const
{
    match = nullptr;
    for (CDocument* d : m_documents) {
        // Paths are compared as exact text with the absolute, normalised form that SetPathName
        // keeps, so fullPath has to come in that form to match.
        if (!d->GetPathName().empty() && d->GetPathName() == fullPath) {
            match = d;
            return yesAlreadyOpen;
        }
    }
    const std::string ext = GetDocString(filterExt);
    // extension() includes the dot, so the filterExt field needs one too: ".abc" matches "x.ABC".
    if (!ext.empty() && SameTextIgnoringCase(std::filesystem::path(fullPath).extension().string(), ext))
        return yesAttemptNative;
    return maybeAttemptForeign;
}

void CDocTemplate::AddDocument(CDocument* document)
{
    document->m_pDocTemplate = this;
    m_documents.push_back(document);
}

void CDocTemplate::RemoveDocument(CDocument* document)
{
    m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document), m_documents.end());
    document->m_pDocTemplate = nullptr;
}

CDocFrame* CDocTemplate::CreateNewFrame(CDocument* document)
{
    std::unique_ptr<CDocFrame> frame = m_makeFrame ? m_makeFrame() : std::make_unique<CHeadlessDocFrame>();
    std::unique_ptr<CView> view = m_makeView ? m_makeView() : nullptr;
    if (!frame || !view)
        return nullptr;
    CView* v = view.get();
    // The view joins before the frame exists so that the frame's window can reach its document.
    const bool autoDelete = document->m_bAutoDelete;
    // If LoadFrame fails, the view leaves again; with auto-delete on, that would delete the
    // document while the caller still uses it.
    document->m_bAutoDelete = false;
    document->AddView(v);
    const bool made = frame->LoadFrame(std::move(view));
    if (!made)
        frame.reset(); // takes the view with it, which leaves the document
    document->m_bAutoDelete = autoDelete;
    return made ? frame.release() : nullptr;
}

void CDocTemplate::SetDefaultTitle(CDocument* document)
{
    // With two untitled documents counted so far, a fileNewName of "Part" gives "Part3".
    document->SetTitle(GetDocString(fileNewName) + std::to_string(m_untitledCount + 1));
}

CDocument* CDocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible)
{
    CWinApp* app = CWinApp::Current();
    std::unique_ptr<CDocument> made = m_makeDocument ? m_makeDocument() : nullptr;
    if (!made) {
        if (app)
            app->DoMessageBox(app->LoadString(AFX_IDP_FAILED_TO_CREATE_DOC), MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    CDocument* doc = made.release(); // deletes itself from here on
    AddDocument(doc);
    CDocFrame* frame = CreateNewFrame(doc);
    if (!frame) {
        if (app)
            app->DoMessageBox(app->LoadString(AFX_IDP_FAILED_TO_CREATE_DOC), MB_OK | MB_ICONEXCLAMATION);
        // No view is attached at this point, so no leaving view will delete the document; its
        // destructor takes it off the list.
        delete doc;
        return nullptr;
    }
    if (path.empty()) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            frame->DestroyFrame(); // the last view leaves: OnCloseDocument, and the document goes
            return nullptr;
        }
        // Counted only after success, so a refused new document leaves its number for the next
        // one.
        ++m_untitledCount;
    } else {
        if (!doc->OnOpenDocument(path)) {
            frame->DestroyFrame();
            return nullptr;
        }
        doc->SetPathName(path);
    }
    frame->InitialUpdateFrame(doc, makeVisible);
    return doc;
}

bool CDocTemplate::SaveAllModified()
{
    const std::vector<CDocument*> docs = m_documents;
    for (CDocument* d : docs) {
        // Asking one document may close another, so each is looked up in the live list before it
        // is touched.
        if (std::find(m_documents.begin(), m_documents.end(), d) != m_documents.end() && !d->SaveModified())
            return false;
    }
    return true;
}

void CDocTemplate::CloseAllDocuments()
{
    while (!m_documents.empty()) {
        CDocument* d = m_documents.front();
        // This call may delete d. Afterwards the pointer is only compared, and used again only if
        // the list still holds it.
        d->OnCloseDocument();
        // A document that did not delete itself leaves the list here.
        if (!m_documents.empty() && m_documents.front() == d)
            RemoveDocument(d);
    }
}

} // namespace afx
