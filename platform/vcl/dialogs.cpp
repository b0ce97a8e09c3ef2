#include "platform/vcl/dialogs.h"

#include <cctype>
#include <climits>
#include <unistd.h>

namespace vcl {

namespace {

class HeadlessDialogs final : public DialogService {
public:
    int Run(const DialogRequest&) override { return mrNone; }
};

HeadlessDialogs g_headless;
// Null selects the headless service. The pointer is not owned, so an installed service must stay
// alive until it is replaced.
DialogService* g_current = nullptr;

class HeadlessFileDialogs final : public FileDialogService {
public:
    bool Run(FileDialogRequest&) override { return false; }
};

HeadlessFileDialogs g_headlessFiles;
FileDialogService* g_currentFiles = nullptr;

// Keeps empty pieces, which the filter parser needs to pair texts with patterns: "a||b" gives "a",
// "" and "b", and empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// tolower needs a value in the unsigned char range; a negative char would be undefined behaviour.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Must cover the whole name and ignores letter case. With "*.cpp" and "a.b.cpp", the first dot
// matches but c then fails against b, so the star takes in one more character and the match
// resumes until the second dot fits.
bool Match(const char* p, const char* n)
{
    // Iterative glob with one back-track point for the latest '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || (*p && Lower(*p) == Lower(*n))) {
            ++p;
            ++n;
        } else if (star) {
            // Only the latest star needs retrying, since letting an earlier one take more
            // characters could not make a failed match succeed.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the name match nothing, so "a*" accepts "a".
    while (*p == '*')
        ++p;
    return *p == 0;
}

} // namespace

// Help has no result of its own and shares mrNone with values outside the enumeration.
int ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

const char* ButtonCaption(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return "&Yes";
    case mbNo: return "&No";
    case mbOK: return "OK";
    case mbCancel: return "Cancel";
    case mbAbort: return "&Abort";
    case mbRetry: return "&Retry";
    case mbIgnore: return "&Ignore";
    case mbAll: return "&All";
    case mbNoToAll: return "N&o to All";
    case mbYesToAll: return "Yes to &All";
    case mbHelp: return "&Help";
    }
    return "";
}

const char* KindCaption(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    case TMsgDlgType::mtCustom: return "";
    }
    return "";
}

DialogService& DialogService::Current() { return g_current ? *g_current : static_cast<DialogService&>(g_headless); }

// Returns null when the headless service was in use. Passing the returned value back later
// restores the earlier state in either case.
DialogService* DialogService::SetCurrent(DialogService* service)
{
    DialogService* previous = g_current;
    g_current = service;
    return previous;
}

// Without an installed service the result is mrNone, so callers must be ready for an answer that
// matches no button.
int MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    return DialogService::Current().Run(DialogRequest{kind, text, buttons});
}

// Pieces are taken in pairs: "Text|*.txt; *.log|All|*" gives two entries, the first with patterns
// "*.txt" and "*.log". A last text without a pattern piece is dropped, and blank patterns are left
// out.
std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter)
{
    std::vector<FileFilterEntry> entries;
    if (filter.empty())
        return entries;
    const std::vector<std::string> parts = Split(filter, '|');
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilterEntry entry;
        entry.text = parts[i];
        for (std::string& pattern : Split(parts[i + 1], ';')) {
            std::size_t b = pattern.find_first_not_of(' ');
            std::size_t e = pattern.find_last_not_of(' ');
            if (b != std::string::npos)
                entry.patterns.push_back(pattern.substr(b, e - b + 1));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool MatchesFilePattern(const std::string& pattern, const std::string& name)
{
    return Match(pattern.c_str(), name.c_str());
}

bool MatchesFileFilter(const std::string& filter, int filterIndex, const std::string& name)
{
    const std::vector<FileFilterEntry> entries = ParseFileFilter(filter);
    if (entries.empty())
        return true;
    // The index counts from 1, and one outside the list falls back to the first entry: with two
    // entries, 2 selects the second while 0 and 3 select the first.
    const std::size_t index = filterIndex >= 1 && static_cast<std::size_t>(filterIndex) <= entries.size()
                                  ? static_cast<std::size_t>(filterIndex - 1)
                                  : 0u;
    // Patterns see only the part after the last slash, so a folder name cannot affect the match.
    const std::size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    for (const std::string& pattern : entries[index].patterns)
        if (MatchesFilePattern(pattern, base))
            return true;
    return false;
}

// A leading "/" becomes a part of its own, which is how ResolveFolder recognises an absolute path.
// Repeated and trailing slashes vanish: "/a//b/" gives "/", "a" and "b".
std::vector<std::string> SplitFolder(const std::string& path)
{
    std::vector<std::string> parts;
    if (!path.empty() && path[0] == '/')
        parts.emplace_back("/");
    for (std::string& part : Split(path, '/'))
        if (!part.empty())
            parts.push_back(std::move(part));
    return parts;
}

// Works on the text alone, without checking that folders exist or following symbolic links. From
// working directory /home/u, "../x" gives /home/x.
std::string ResolveFolder(const std::string& path)
{
    std::vector<std::string> parts = SplitFolder(path);
    std::vector<std::string> base;
    if (parts.empty() || parts[0] != "/") {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            base = SplitFolder(cwd);
    } else {
        // The root marker is removed from both lists, because the result puts a slash before each
        // part and would otherwise gain extra ones.
        parts.erase(parts.begin());
    }
    if (!base.empty() && base[0] == "/")
        base.erase(base.begin());
    for (const std::string& part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            // At the root there is nothing to remove, so "/../a" resolves to /a.
            if (!base.empty())
                base.pop_back();
            continue;
        }
        base.push_back(part);
    }
    std::string out;
    for (const std::string& part : base)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

std::string WithDefaultExt(const std::string& name, const std::string& ext)
{
    if (ext.empty() || name.empty())
        return name;
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    // The dot counts only after the last slash: "v1.2/notes" with "txt" becomes "v1.2/notes.txt",
    // while "notes.old" stays as it is. The extension may be given with or without its dot.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return name;
    return name + "." + (ext[0] == '.' ? ext.substr(1) : ext);
}

FileDialogService& FileDialogService::Current()
{
    return g_currentFiles ? *g_currentFiles : static_cast<FileDialogService&>(g_headlessFiles);
}

FileDialogService* FileDialogService::SetCurrent(FileDialogService* service)
{
    FileDialogService* previous = g_currentFiles;
    g_currentFiles = service;
    return previous;
}

bool TOpenDialog::Execute()
{
    FileDialogRequest request;
    request.save = IsSave();
    request.title = Title;
    request.filter = Filter;
    request.filterIndex = FilterIndex;
    request.defaultExt = DefaultExt;
    request.initialDir = InitialDir;
    request.fileName = FileName;
    // Cleared before the dialog runs, so that a flag left from an earlier run is not taken for an
    // answer from this one.
    request.options = Options & ~static_cast<TOpenOptions>(ofExtensionDifferent);
    // The service works on a copy, so a refused dialog leaves FileName and Options untouched.
    if (!FileDialogService::Current().Run(request))
        return false;
    FileName = request.fileName;
    Options = request.options;
    return true;
}

} // namespace vcl
