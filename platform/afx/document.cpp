/*
 * Carries a document through new, open, save and close, and keeps its views and frame titles in
 * step with it. The save commands meet in DoSave, which settles the file name, calls
 * OnSaveDocument and then takes the new path. Closing runs in both directions: OnCloseDocument
 * destroys the frames, and the last view to leave calls OnCloseDocument through RemoveView and
 * OnChangedViewList. m_bAutoDelete decides whether either way ends in deletion, and it is switched
 * off while the frames go so that the two do not nest.
 */
#include "platform/afx/document.h"

#include "platform/afx/archive.h"
#include "platform/afx/commandids.h"
#include "platform/afx/docframe.h"
#include "platform/afx/doctemplate.h"
#include "platform/afx/exception.h"
#include "platform/afx/file.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/view.h"
#include "platform/afx/winapp.h"

#include <algorithm>
#include <filesystem>

namespace afx {

namespace {

std::string FullPath(const std::string& path)
{
    // Normalising works on the text alone: "/a/b/../c.txt" becomes "/a/c.txt" without following
    // links. If no absolute path can be formed, the path stays as given.
    std::error_code ec;
    auto full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

} // namespace

CDocument::CDocument()
{
    OnCommand(ID_FILE_CLOSE, [this] {
        // A cancelled question or a failed save stops the close. OnCloseDocument comes last
        // because it may delete the document.
        if (SaveModified())
            OnCloseDocument();
    });
    OnCommand(ID_FILE_SAVE, [this] { DoFileSave(); });
    OnCommand(ID_FILE_SAVE_AS, [this] { DoSave({}); });
}

CDocument::~CDocument()
{
    // Views still attached (a document deleted without closing) must not call back.
    for (CView* v : m_views)
        v->m_pDocument = nullptr;
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(const std::string& title)
{
    m_strTitle = title;
    UpdateFrameTitles();
}

void CDocument::SetPathName(const std::string& path, bool addToRecentFiles)
{
    m_strPathName = FullPath(path);
    SetTitle(std::filesystem::path(m_strPathName).filename().string());
    if (addToRecentFiles) {
        if (CWinApp* app = CWinApp::Current())
            app->AddToRecentFileList(m_strPathName);
    }
}

void CDocument::SetModifiedFlag(bool modified)
{
    // Frames are told only of a real change, so setting the flag again at each edit costs no title
    // updates.
    const bool changed = m_bModified != modified;
    m_bModified = modified;
    if (changed)
        UpdateFrameTitles();
}

void CDocument::UpdateFrameTitles()
{
    for (CView* v : m_views) {
        if (CDocFrame* f = v->GetParentFrame())
            f->OnUpdateFrameTitle();
    }
}

void CDocument::AddView(CView* view)
{
    if (view->m_pDocument == this)
        return;
    // A view belongs to one document at a time. Leaving the old one may close and delete that
    // document if this was its last view.
    if (view->m_pDocument)
        view->m_pDocument->RemoveView(view);
    m_views.push_back(view);
    view->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* view)
{
    auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it == m_views.end())
        return;
    m_views.erase(it);
    view->m_pDocument = nullptr;
    OnChangedViewList(); // may delete this
}

void CDocument::OnChangedViewList()
{
    if (m_views.empty() && m_bAutoDelete) {
        // With m_bAutoDelete on, the document no longer exists after this call, hence the return
        // before the titles are updated.
        OnCloseDocument();
        return;
    }
    UpdateFrameTitles();
}

void CDocument::UpdateAllViews(CView* sender, std::intptr_t hint, CObject* hintObject)
{
    // An update may add or remove views, which would break iteration over m_views. The copy keeps
    // the loop steady, and the lookup skips views that have left since.
    const std::vector<CView*> views = m_views;
    for (CView* v : views) {
        if (v != sender && std::find(m_views.begin(), m_views.end(), v) != m_views.end())
            v->OnUpdate(sender, hint, hintObject);
    }
}

bool CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnOpenDocument(const std::string& path)
{
    CFile file;
    CFileException error(CFileException::none, 0, path);
    if (!file.Open(path, CFile::modeRead, &error)) {
        ReportSaveLoadException(path, &error, false, AFX_IDP_FAILED_TO_OPEN_DOC);
        return false;
    }
    // The old contents are cleared only once the file is open, so a file that cannot be opened
    // leaves them as they were.
    DeleteContents();
    SetModifiedFlag(true); // dirty while half loaded
    CArchive ar(&file, CArchive::load);
    try {
        Serialize(ar);
        ar.Close();
    } catch (const std::exception& e) {
        ar.Abort();
        file.Close();
        // Drops whatever Serialize had read before it failed. The modified flag stays set on this
        // path.
        DeleteContents();
        ReportSaveLoadException(path, &e, false, AFX_IDP_FAILED_TO_OPEN_DOC);
        return false;
    }
    file.Close();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnSaveDocument(const std::string& path)
{
    CFile file;
    CFileException error(CFileException::none, 0, path);
    if (!file.Open(path, CFile::modeCreate | CFile::modeReadWrite, &error)) {
        ReportSaveLoadException(path, &error, true, AFX_IDP_INVALID_FILENAME);
        return false;
    }
    try {
        CArchive ar(&file, CArchive::store);
        Serialize(ar);
        // The archive and then the file are closed inside the try block, so an error that shows up
        // only on closing still counts as a failed save and the modified flag is kept.
        ar.Close();
        file.Close();
    } catch (const std::exception& e) {
        file.Close();
        ReportSaveLoadException(path, &e, true, AFX_IDP_FAILED_TO_SAVE_DOC);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void CDocument::OnCloseDocument()
{
    // Frames go first; the document must survive its last view leaving.
    const bool autoDelete = m_bAutoDelete;
    // Otherwise the last view leaving in the loop below would enter OnCloseDocument again through
    // OnChangedViewList and delete the document while this call is still running.
    m_bAutoDelete = false;
    while (!m_views.empty()) {
        CView* v = m_views.front();
        if (CDocFrame* f = v->GetParentFrame()) {
            f->DestroyFrame();
        } else {
            RemoveView(v);
        }
        // A frame that kept its view would loop for ever.
        if (!m_views.empty() && m_views.front() == v)
            RemoveView(v);
    }
    m_bAutoDelete = autoDelete;
    DeleteContents();
    if (m_bAutoDelete)
        delete this;
}

bool CDocument::SaveModified()
{
    if (!IsModified())
        return true;
    CWinApp* app = CWinApp::Current();
    // With nobody to ask, the changes are not given up: the answer is that the document may not
    // close.
    if (!app)
        return false;
    const std::string name = m_strPathName.empty() ? m_strTitle : m_strPathName;
    switch (app->DoMessageBox(FormatMessageText(app->LoadString(AFX_IDP_ASK_TO_SAVE), name),
                              MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    // An untitled document asks for a name here; cancelling that prompt or failing to save also
    // keeps the document open.
    case IDYES: return DoFileSave();
    case IDNO: return true;
    default: return false;
    }
}

bool CDocument::DoFileSave() { return DoSave(m_strPathName); }

bool CDocument::DoSave(const std::string& path, bool replace)
{
    std::string newName = path;
    if (newName.empty()) {
        CWinApp* app = CWinApp::Current();
        // Save As proposes the current path; a document that has none yet proposes its title.
        newName = m_strPathName;
        if (newName.empty()) {
            newName = m_strTitle;
            const std::string ext = m_pDocTemplate ? m_pDocTemplate->GetDocString(CDocTemplate::filterExt) : "";
            // The type's extension is added in lower case, and only if the title has none: "Part1"
            // with ".ABC" gives "Part1.abc", while "Plan 1.2" stays, because ".2" counts as an
            // extension.
            if (!ext.empty() && std::filesystem::path(newName).extension().empty()) {
                std::string lower = ext;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                newName += lower;
            }
        }
        if (!app || !app->DoPromptFileName(newName, false, m_pDocTemplate))
            return false;
    }
    // The new path goes in only after the save: OnSaveDocument compares it with the old one.
    if (!OnSaveDocument(newName))
        return false;
    // With replace off, the file is written as a copy and the document keeps its own path and
    // title.
    if (replace)
        SetPathName(newName);
    return true;
}

void CDocument::ReportSaveLoadException(const std::string& path, const std::exception* e, bool,
                                        std::uint32_t defaultMessageId)
{
    // The user's own cancel has been answered already.
    if (dynamic_cast<const CUserException*>(e))
        return;
    if (CWinApp* app = CWinApp::Current())
        app->DoMessageBox(FormatMessageText(app->LoadString(defaultMessageId), path), MB_OK | MB_ICONEXCLAMATION);
}

bool CDocument::OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui)
{
    // The document's own handlers come first; the template sees only commands they leave
    // unhandled.
    if (HandleOwn(id, code, ui))
        return true;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, code, ui);
}

} // namespace afx
