/*
 * Ties the application's commands to its document templates, profile and recent-file list. File
 * Open, a recent file and a shell command end in OpenDocumentFile, which lets the templates
 * compete for the path, while File New goes straight to the first template. The recent-file list
 * refers to the current profile object, so SetRegistryKey comes before LoadStdProfileSettings;
 * changing the key later drops the list. RegisterShellFileTypes uses the templates and the shell
 * service name, so both are set up before it.
 */
#include "platform/afx/winapp.h"

#include "platform/afx/commandids.h"
#include "platform/afx/docframe.h"
#include "platform/afx/doctemplate.h"
#include "platform/afx/document.h"
#include "platform/afx/filedialogservice.h"
#include "platform/afx/framehost.h"
#include "platform/afx/modalloop.h"
#include "platform/afx/msgboxpresenter.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/view.h"
#include "platform/win/registry.h"

#include <sys/resource.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace afx {

namespace {

// The application constructed last; not owned.
CWinApp* g_app = nullptr;

constexpr int kShowHide = 0;
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kHighPriorityNice = -10;

// Makes the path absolute and tidies it as text: "docs/../a.txt" in /home/u becomes
// "/home/u/a.txt". Links are not resolved and the file need not exist. If the current folder
// cannot be found, the path comes back as given.
std::string FullPath(const std::string& path)
{
    std::error_code ec;
    auto full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

} // namespace

std::string FormatMessageText(const std::string& text, const std::string& arg)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The inserted argument is not scanned again, so a file name that itself contains "%1"
        // stays intact. A "%" at the very end is copied as it is.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '1') {
            out += arg;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// m_profile is built from m_appName, which works because m_appName is declared before it in the
// class. Until SetRegistryKey is called, the application name also serves as the company.
CWinApp::CWinApp(std::string appName)
    : m_nCmdShow(ShowCommandFromEnvironment()), m_appName(std::move(appName)),
      m_profile(std::make_unique<CProfileStore>(m_appName, m_appName))
{
    g_app = this;
    OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    // Sixteen consecutive ids, 57616 to 57631; the offset from the first is the index in the list,
    // so 57618 means index 2.
    OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 15, [this](std::uint32_t id) { OnOpenRecentFile(id); });
    OnUpdateCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 15, [this](CCmdUI& ui) {
        const std::size_t index = ui.m_nID - ID_FILE_MRU_FILE1;
        // Disables menu items beyond the current list, and the whole range while no list is
        // loaded.
        ui.Enable(m_recent && index < m_recent->GetSize());
    });
    OnCommand(ID_APP_EXIT, [this] { OnAppExit(); });
}

CWinApp::~CWinApp()
{
    // Documents reach the application while they close.
    m_templates.clear();
    // A newer application object may have taken the place; it must stay current.
    if (g_app == this)
        g_app = nullptr;
}

CWinApp* CWinApp::Current() { return g_app; }

int CWinApp::ExitInstance()
{
    CloseAllDocuments();
    return 0;
}

void CWinApp::SetRegistryKey(const std::string& company)
{
    m_profile = std::make_unique<CProfileStore>(company, m_appName);
    // The list keeps a reference to the profile just replaced, so it cannot be used any more.
    // LoadStdProfileSettings has to run again to get a list under the new key.
    m_recent.reset();
}

void CWinApp::LoadStdProfileSettings(std::size_t recentFiles)
{
    m_recent.reset();
    if (recentFiles == 0)
        return;
    m_recent = std::make_unique<CRecentFileList>(*m_profile, recentFiles);
    m_recent->ReadList();
}

int CWinApp::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    return m_profile->GetProfileInt(section, entry, defaultValue);
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& defaultValue) const
{
    return m_profile->GetProfileString(section, entry, defaultValue);
}

bool CWinApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) const
{
    return m_profile->WriteProfileInt(section, entry, value);
}

bool CWinApp::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) const
{
    return m_profile->WriteProfileString(section, entry, value);
}

void CWinApp::AddToRecentFileList(const std::string& path)
{
    if (!m_recent)
        return;
    m_recent->Add(path);
    m_recent->WriteList();
}

void CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate)
{
    m_templates.push_back(std::move(docTemplate));
}

// Asks each template how well it fits the full path, then either returns the document already open
// or lets the best template open the file.
CDocument* CWinApp::OpenDocumentFile(const std::string& path)
{
    const std::string full = FullPath(path);
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestConfidence = CDocTemplate::noAttempt;
    CDocument* open = nullptr;
    for (const auto& t : m_templates) {
        CDocument* match = nullptr;
        const auto confidence = t->MatchDocType(full, match);
        // Strictly greater, so on a tie the template added first wins, and one that answers
        // noAttempt is not chosen.
        if (confidence > bestConfidence) {
            bestConfidence = confidence;
            best = t.get();
            if (confidence == CDocTemplate::yesAlreadyOpen)
                open = match;
        }
    }
    if (open) {
        // The frame is reached through the first view; a document without views is returned
        // without activating anything.
        if (!open->GetViews().empty()) {
            if (CDocFrame* frame = open->GetViews().front()->GetParentFrame())
                frame->ActivateFrame();
        }
        return open;
    }
    if (!best) {
        DoMessageBox(FormatMessageText(LoadString(AFX_IDP_FAILED_TO_OPEN_DOC), full), MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    return best->OpenDocumentFile(full);
}

bool CWinApp::SaveAllModified()
{
    // Stops at the first template that refuses, so later ones are not asked.
    for (const auto& t : m_templates) {
        if (!t->SaveAllModified())
            return false;
    }
    return true;
}

void CWinApp::CloseAllDocuments()
{
    for (const auto& t : m_templates)
        t->CloseAllDocuments();
}

// Walks the text once with a shared position i; each step either moves past what it accepts or
// ends the parse. For example, ` [ Open ( "/a b.txt" ) ] ` gives "/a b.txt".
std::optional<std::string> CWinApp::ParseOpenCommand(const std::string& command)
{
    // [open("path")], the verb in any case, blanks allowed around the parts.
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < command.size() && std::isspace(static_cast<unsigned char>(command[i])))
            ++i;
    };
    // Skips blanks, then moves past c if it is next; otherwise i stays on the character that did
    // not match.
    auto take = [&](char c) {
        blanks();
        if (i < command.size() && command[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    if (!take('['))
        return std::nullopt;
    blanks();
    std::string verb;
    // The casts matter: the character functions are undefined for negative char values, which
    // bytes above 127 can be.
    while (i < command.size() && std::isalpha(static_cast<unsigned char>(command[i])))
        verb += static_cast<char>(std::tolower(static_cast<unsigned char>(command[i++])));
    if (verb != "open" || !take('(') || !take('"'))
        return std::nullopt;
    // The path is copied verbatim up to the next quote, so blanks inside it are kept and it cannot
    // contain a quote.
    const std::size_t end = command.find('"', i);
    if (end == std::string::npos)
        return std::nullopt;
    std::string path = command.substr(i, end - i);
    i = end + 1;
    if (path.empty() || !take(')') || !take(']'))
        return std::nullopt;
    blanks();
    // Text after the closing bracket, such as a second command, refuses the whole string.
    if (i != command.size())
        return std::nullopt;
    return path;
}

// Follows the /proc link to the running program; an empty string means the link could not be read.
std::string CWinApp::ProgramPath()
{
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// Only the last extension is dropped: "/opt/x/tool.bin" gives "tool".
void CWinApp::EnableShellOpen() { m_shellOpenService = std::filesystem::path(ProgramPath()).stem().string(); }

bool CWinApp::RegisterShellFileTypes() const
{
    // Creates the key if needed and writes one text value, counting its ending zero; an empty name
    // addresses the key's default value.
    auto set = [](const std::string& key, const std::string& name, const std::string& value) {
        win::HKEY h = 0;
        if (win::RegCreateKeyEx(win::HKEY_CURRENT_USER, ("Software\\Classes\\" + key).c_str(), 0, nullptr,
                                win::REG_OPTION_NON_VOLATILE, win::KEY_WRITE, nullptr, &h,
                                nullptr) != win::ERROR_SUCCESS)
            return false;
        const bool ok = win::RegSetValueEx(h, name.c_str(), 0, win::REG_SZ,
                                           reinterpret_cast<const win::BYTE*>(value.c_str()),
                                           static_cast<win::DWORD>(value.size() + 1)) == win::ERROR_SUCCESS;
        win::RegCloseKey(h);
        return ok;
    };
    const std::string program = ProgramPath();
    bool ok = true;
    for (const auto& t : m_templates) {
        const std::string ext = t->GetDocString(CDocTemplate::filterExt);
        const std::string type = t->GetDocString(CDocTemplate::regFileTypeId);
        // A template without an extension or type id has nothing to register and does not count as
        // a failure.
        if (ext.empty() || type.empty())
            continue;
        // The call stands before "&& ok", so the remaining values are still written after one
        // fails, and the result remembers the failure.
        ok = set(ext, "", type) && ok;
        ok = set(type, "", t->GetDocString(CDocTemplate::regFileTypeName)) && ok;
        // Both parts are quoted so that blanks in the program's path or the file's path do not
        // split the command line.
        ok = set(type + "\\shell\\open\\command", "", "\"" + program + "\" \"%1\"") && ok;
        // The shell-execute keys are written only after EnableShellOpen has set a service name.
        if (!m_shellOpenService.empty()) {
            ok = set(type + "\\shell\\open\\ddeexec", "", "[open(\"%1\")]") && ok;
            ok = set(type + "\\shell\\open\\ddeexec\\Application", "", m_shellOpenService) && ok;
            ok = set(type + "\\shell\\open\\ddeexec\\Topic", "", "System") && ok;
        }
    }
    return ok;
}

bool CWinApp::OnDDECommand(const std::string& command)
{
    auto path = ParseOpenCommand(command);
    if (!path)
        return false;
    // Acknowledged first; opened from the outer loop, never inside a modal box's loop.
    PostWhenNotModal([path = *path] {
        // Looked up when the call runs instead of capturing this, because the application may have
        // ended since it was posted.
        if (CWinApp* app = CWinApp::Current())
            app->OpenDocumentFile(path);
    });
    return true;
}

int CWinApp::DoMessageBox(const std::string& text, std::uint32_t style, std::uint32_t helpId)
{
    MsgBoxPresenter& presenter = MsgBoxPresenter::Current();
    const MsgBoxButtonTexts captions{"OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&Yes", "&No", "&Help"};
    ModalMsgBox box;
    if (!MakeMsgBoxLayout(text, m_appName, style, false, helpId, presenter.DesktopRect(), captions, box.layout))
        return 0;
    box.style = style;
    // Stays alive until RunModal has returned.
    ModalLoopScope modal;
    return presenter.RunModal(box);
}

// Texts with "%1" are meant for FormatMessageText; an unknown id gives an empty text.
std::string CWinApp::LoadString(std::uint32_t id) const
{
    switch (id) {
    case AFX_IDS_APP_TITLE: return m_appName;
    case AFX_IDS_IDLEMESSAGE: return "Ready";
    case AFX_IDP_INVALID_FILENAME: return "Invalid file name: %1";
    case AFX_IDP_FAILED_TO_OPEN_DOC: return "Failed to open document %1.";
    case AFX_IDP_FAILED_TO_SAVE_DOC: return "Failed to save document %1.";
    case AFX_IDP_ASK_TO_SAVE: return "Save changes to %1?";
    case AFX_IDP_FAILED_TO_CREATE_DOC: return "Failed to create empty document.";
    default: return {};
    }
}

bool CWinApp::DoPromptFileName(std::string& fileName, bool open, CDocTemplate* docTemplate)
{
    FileDialogRequest request;
    request.open = open;
    request.title = open ? "Open" : "Save As";
    request.fileName = fileName;
    // Adds one template's file type to the request, with ";;" between filters. A template without
    // a filter name is left out entirely; the first non-empty extension, in lower case, becomes
    // the default.
    auto describe = [&request](const CDocTemplate& t) {
        const std::string filter = t.GetDocString(CDocTemplate::filterName);
        if (filter.empty())
            return;
        if (!request.filter.empty())
            request.filter += ";;";
        request.filter += filter;
        if (request.defaultExt.empty()) {
            std::string ext = t.GetDocString(CDocTemplate::filterExt);
            for (auto& c : ext)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.defaultExt = ext;
        }
    };
    // A given template limits the choice to its own type; null offers the types of all templates.
    if (docTemplate) {
        describe(*docTemplate);
    } else {
        for (const auto& t : m_templates)
            describe(*t);
    }
    auto answer = FileDialogService::Current().Ask(request);
    // On cancel or an empty answer the caller's fileName keeps its old value.
    if (!answer || answer->empty())
        return false;
    fileName = *answer;
    return true;
}

int CWinApp::ShowCommandFromEnvironment()
{
    const char* value = std::getenv("QB_SHOWWINDOW");
    const std::string text = value ? value : "";
    // Compared as exact text, so "02" or " 2" counts as normal.
    if (text == "0")
        return kShowHide;
    if (text == "2")
        return kShowMinimized;
    return kShowNormal;
}

// Process 0 means the calling one. A negative nice value raises priority, which Linux normally
// grants only with extra rights.
bool CWinApp::RaiseProcessPriority() { return ::setpriority(PRIO_PROCESS, 0, kHighPriorityNice) == 0; }

void CWinApp::OnFileNew()
{
    // The template added first serves File New; it gets an empty path in place of a file.
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile({});
}

void CWinApp::OnFileOpen()
{
    std::string name;
    if (DoPromptFileName(name, true, nullptr))
        OpenDocumentFile(name);
}

void CWinApp::OnOpenRecentFile(std::uint32_t id)
{
    const std::size_t index = id - ID_FILE_MRU_FILE1;
    if (!m_recent || index >= m_recent->GetSize())
        return;
    // A copy, because opening the file may reorder the list and a reference into it would then
    // name another path or dangle.
    const std::string path = (*m_recent)[index];
    // The list is tested again because opening runs other code, which may have dropped it.
    if (OpenDocumentFile(path) || !m_recent)
        return;
    // A file that cannot be opened leaves the list (it may have moved in it meanwhile).
    const auto& paths = m_recent->Paths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == path) {
            m_recent->Remove(i);
            m_recent->WriteList();
            // Remove shifts the entries behind it, and a path is listed once, so the search ends
            // here.
            break;
        }
    }
}

void CWinApp::OnAppExit()
{
    if (m_pMainWnd)
        m_pMainWnd->CloseFrame();
}

} // namespace afx
