/*
 * Implements the registry calls over two line-based text files. The open and create calls turn a
 * handle and a sub-key into a root and a path, and store that pair under a new handle in a
 * process-wide table; no file contents are kept between calls. Reads load the file's lines into a
 * temporary Store and look the key up there. Writes go through ChangeFile, which hands the raw
 * lines to an edit such as AddKey or PutValue under the file lock, so lines the edit does not
 * touch survive in their order. Reading and editing share ParseLine, which makes both agree on
 * what a line means.
 */
#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace win {

namespace {

// Applies to each part of a path, not to the whole: a part of 255 bytes passes, one of 256 makes
// SplitPath fail.
constexpr std::size_t kMaxKeyNameLength = 255;

using Path = std::vector<std::string>;

std::string Lower(std::string_view s)
{
    std::string out(s);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can have for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The folded path is a key's identity: Store indexes by it and SamePath compares it. The parts
// SOFTWARE and Brenmar give software\brenmar; an empty path gives the empty string, which stands
// for the root.
std::string Folded(const Path& path)
{
    std::string out;
    for (const auto& part : path) {
        if (!out.empty())
            out += '\\';
        out += Lower(part);
    }
    return out;
}

std::string Joined(const Path& path)
{
    std::string out;
    for (const auto& part : path) {
        if (!out.empty())
            out += '\\';
        out += part;
    }
    return out;
}

// Empty parts (doubled, leading or trailing backslashes) are dropped; nullopt for a name too long.
std::optional<Path> SplitPath(std::string_view text)
{
    Path path;
    std::size_t start = 0;
    // A doubled backslash, as in A\\B (size 4), runs so: 0 to 1 adds A, 2 to 2 adds nothing, 3 to
    // 4 adds B, then start becomes 5 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\\', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start) {
            if (end - start > kMaxKeyNameLength)
                return std::nullopt;
            path.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return path;
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Inverse of ReadQuoted. Line feeds and carriage returns must be escaped because ReadLines splits
// at the first and strips a trailing second, so a raw one would break the value's line apart.
std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + '"';
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view s, std::size_t& pos)
{
    if (pos >= s.size() || s[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        // Only a known escape is decoded. Any other backslash is added as it stands and the next
        // character is read normally, so \t stays two characters.
        if (c == '\\' && pos + 1 < s.size()) {
            char n = s[pos + 1];
            switch (n) {
            case '\\':
                out += '\\';
                // Steps onto the escaped character; the loop's own ++pos then passes it, so an
                // escaped quote cannot close the text. The continue acts on the for loop, not on
                // the switch.
                ++pos;
                continue;
            case '"':
                out += '"';
                ++pos;
                continue;
            case 'n':
                out += '\n';
                ++pos;
                continue;
            case 'r':
                out += '\r';
                ++pos;
                continue;
            default: break; // kept as written
            }
        }
        out += c;
    }
    return std::nullopt;
}

// The type decides which member counts: text for REG_SZ, number for REG_DWORD.
struct Value {
    std::string name; // empty: the default value
    DWORD type = REG_NONE;
    std::string text;
    DWORD number = 0;
};

// Every type but REG_DWORD is written as quoted text, which relies on RegSetValueEx letting only
// REG_SZ and REG_DWORD through. The number 117 becomes dword:00000075.
std::string ValueLine(const Value& v)
{
    std::string out = v.name.empty() ? "@" : Quoted(v.name);
    out += '=';
    if (v.type == REG_DWORD) {
        // Needs 15 bytes at most: six for the prefix, eight digits and the NUL.
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x", static_cast<unsigned>(v.number));
        out += hex;
    } else {
        out += Quoted(v.text);
    }
    return out;
}

// path is filled only for section and value only for valueLine. The kind starts as other, so an
// early return from ParseLine yields a line that readers skip.
struct ParsedLine {
    enum Kind { other, section, badSection, valueLine } kind = other;
    Path path;
    Value value;
};

ParsedLine ParseLine(std::string_view raw)
{
    ParsedLine line;
    std::string_view s = Trimmed(raw);
    if (s.empty() || s[0] == ';' || s[0] == '#')
        return line;
    if (s.front() == '[') {
        // A lone [ ends here too, since its last character is not ]. Past this check s has at
        // least two characters, so size() - 2 cannot wrap; [] gives the empty path, the root.
        if (s.back() != ']') {
            line.kind = ParsedLine::badSection;
            return line;
        }
        auto path = SplitPath(s.substr(1, s.size() - 2));
        // A header with an overlong part is badSection rather than other, because the values below
        // it must not fall to the key of the section before.
        line.kind = path ? ParsedLine::section : ParsedLine::badSection;
        if (path)
            line.path = std::move(*path);
        return line;
    }
    std::size_t pos = 0;
    // Filled apart from line and moved in only after the whole line has matched, so a half-valid
    // line stays of kind other.
    Value v;
    if (s[0] == '@') {
        pos = 1;
    } else {
        auto name = ReadQuoted(s, pos);
        if (!name)
            return line;
        v.name = std::move(*name);
    }
    while (pos < s.size() && s[pos] == ' ')
        ++pos;
    if (pos >= s.size() || s[pos] != '=')
        return line;
    ++pos;
    std::string_view rest = Trimmed(s.substr(pos));
    if (!rest.empty() && rest[0] == '"') {
        std::size_t p = 0;
        auto text = ReadQuoted(rest, p);
        // Anything but white space after the closing quote, even a comment, disqualifies the line.
        if (!text || !Trimmed(rest.substr(p)).empty())
            return line;
        v.type = REG_SZ;
        v.text = std::move(*text);
    } else if (rest.substr(0, 6) == "dword:") {
        std::string_view digits = rest.substr(6);
        // Eight hex digits are the most a 32-bit number holds; fewer are accepted, so dword:75
        // reads as 117. The digit check is needed because strtoul would also take a sign, leading
        // spaces or an 0x prefix.
        if (digits.empty() || digits.size() > 8 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return line;
        v.type = REG_DWORD;
        v.number = static_cast<DWORD>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
    } else {
        return line;
    }
    line.kind = ParsedLine::valueLine;
    line.value = std::move(v);
    return line;
}

// What a file says: every key (by folded path) with its spelling, sub-keys and values.
struct Key {
    // Only the key's own part, as first spelled in the file; empty for the root.
    std::string name;
    std::vector<std::string> children;   // folded paths, in order of first appearance
    std::map<std::string, Value> values; // by folded name
};

// A snapshot of the lines, built in one pass and only queried afterwards; changes are made to the
// lines, never here.
class Store {
public:
    explicit Store(const std::vector<std::string>& lines)
    {
        // The root exists even when the file has no lines, so looking up an empty path succeeds on
        // a missing file.
        m_keys[""];
        Key* current = nullptr; // null: lines before any section or after a broken header
        for (const auto& raw : lines) {
            ParsedLine line = ParseLine(raw);
            switch (line.kind) {
            case ParsedLine::section: current = &Make(line.path); break;
            case ParsedLine::badSection: current = nullptr; break;
            case ParsedLine::valueLine:
                // current stays valid while later sections add keys, since inserting into a
                // std::map does not move its elements.
                if (current)
                    current->values[Lower(line.value.name)] = line.value;
                break;
            case ParsedLine::other: break;
            }
        }
    }

    // The result points into this store and is valid only while the store lives; on a temporary
    // Store it may serve only as a null test within the same expression.
    const Key* Find(const Path& path) const { return FindFolded(Folded(path)); }

    const Key* FindFolded(const std::string& folded) const
    {
        auto it = m_keys.find(folded);
        return it == m_keys.end() ? nullptr : &it->second;
    }

    // The path as the file first spelled it, for the parts that exist.
    Path Spelled(const Path& path) const
    {
        Path out;
        Path prefix;
        for (const auto& part : path) {
            // Looks up each longer prefix in turn. With [Software\Brenmar] in the file,
            // SOFTWARE\New becomes Software\New.
            prefix.push_back(part);
            const Key* k = Find(prefix);
            out.push_back(k ? k->name : part);
        }
        return out;
    }

private:
    // Walks down from the root and adds what is missing. A first [A\B] adds a to the root's
    // children, then a\b to those of a. A child is listed only when its entry is new, so it
    // appears once, at its first mention.
    Key& Make(const Path& path)
    {
        Key* parent = &m_keys[""];
        Path prefix;
        for (const auto& part : path) {
            prefix.push_back(part);
            std::string folded = Folded(prefix);
            auto [it, added] = m_keys.try_emplace(folded);
            if (added) {
                it->second.name = part;
                parent->children.push_back(folded);
            }
            parent = &it->second;
        }
        return *parent;
    }

    std::map<std::string, Key> m_keys;
};

// A missing or unreadable file is an empty store.
std::vector<std::string> ReadLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Lets files with CRLF line ends parse the same; ChangeFile writes every line back with a
        // plain line feed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Lack of permission and a read-only file system count as denied access; any other error, such as
// a full disk, is a write fault.
LSTATUS StatusOf(int error)
{
    return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
}

LSTATUS MakeFolders(const std::string& file)
{
    std::size_t pos = 0;
    // Starting at pos + 1 skips the leading slash of an absolute path. For
    // /etc/xdg/quorbus/machine.reg this tries /etc, /etc/xdg and /etc/xdg/quorbus, but not the
    // file name, which no slash follows.
    while ((pos = file.find('/', pos + 1)) != std::string::npos) {
        std::string dir = file.substr(0, pos);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return StatusOf(errno);
    }
    return ERROR_SUCCESS;
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data, so each round goes on from done. A result of 0
        // counts as failure, or the loop could spin forever.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Runs edit over the file's current lines under the file's lock and puts the result in place
// atomically. edit returns false to leave the file as it is.
template <class Edit>
LSTATUS ChangeFile(const std::string& file, Edit edit)
{
    // RegistryFilePath gives an empty name for a handle that is not a root.
    if (file.empty())
        return ERROR_INVALID_HANDLE;
    if (LSTATUS s = MakeFolders(file); s != ERROR_SUCCESS)
        return s;
    // The lock sits on a file of its own because rename replaces the data file: a lock on that
    // would stay with the old inode and not hold off someone opening the new one. Each call opens
    // its own description, so flock also keeps threads of one process apart. O_CLOEXEC stops a
    // program started meanwhile from inheriting the lock.
    int lock = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return StatusOf(errno);
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    LSTATUS status = ERROR_SUCCESS;
    // Must come after the lock is taken, so that the edit sees the lines of the writer before it.
    std::vector<std::string> lines = ReadLines(file);
    if (edit(lines)) {
        // Process id and serial keep temporary names of concurrent processes and threads apart.
        // The file lies beside its target, as rename is atomic only within one file system.
        static std::atomic<unsigned> serial{0};
        std::string temp = file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
        struct stat st {};
        mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            status = StatusOf(errno);
        } else {
            std::string data;
            for (const auto& l : lines)
                data += l + '\n';
            // Synced before the rename, so a crash should not leave the file's name on data that
            // never reached the disk.
            bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
            // Saved now because close and unlink may overwrite errno.
            int err = errno;
            // close stands first in the expression so that it runs even when writing failed.
            ok = (::close(fd) == 0) && ok;
            if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
                err = errno;
                ok = false;
            }
            if (!ok) {
                ::unlink(temp.c_str());
                status = StatusOf(err);
            }
        }
    }
    ::close(lock);
    // An edit that declined to change anything still ends as ERROR_SUCCESS.
    return status;
}

bool SamePath(const ParsedLine& line, const std::string& folded)
{
    return line.kind == ParsedLine::section && Folded(line.path) == folded;
}

// Adds a section for path at the end unless the key is already in the file.
bool AddKey(std::vector<std::string>& lines, const Path& path)
{
    // Runs on the lines read under the lock, so a key another process has just added is noticed. A
    // key that is only an ancestor counts as present: with [A\B] in the file, no [A] is added.
    if (Store(lines).Find(path))
        return false;
    if (!lines.empty() && !Trimmed(lines.back()).empty())
        lines.emplace_back();
    lines.push_back("[" + Joined(path) + "]");
    return true;
}

// Replaces the value's last definition in the key's sections, or adds it to the key's last
// section, or adds a section for it at the end.
bool PutValue(std::vector<std::string>& lines, const Path& path, const Value& v)
{
    const std::string folded = Folded(path);
    const std::string name = Lower(v.name);
    bool inKey = false;
    std::optional<std::size_t> lastDefinition;
    std::optional<std::size_t> endOfLastSection;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ParsedLine line = ParseLine(lines[i]);
        if (line.kind == ParsedLine::section || line.kind == ParsedLine::badSection) {
            // A broken header never matches, so it ends the key's section just as it does in
            // Store.
            inKey = SamePath(line, folded);
            if (inKey)
                endOfLastSection = i + 1;
            continue;
        }
        if (!inKey)
            continue;
        if (line.kind == ParsedLine::valueLine) {
            if (Lower(line.value.name) == name)
                lastDefinition = i;
        }
        // Blank lines do not move the insertion point, so a new value lands above the gap before
        // the next section. With [A], a value, a blank line and [B] at 0 to 3, the header sets 1,
        // the value sets 2, and the insertion goes to 2.
        if (!Trimmed(lines[i]).empty())
            endOfLastSection = i + 1;
    }
    Value written = v;
    if (lastDefinition) {
        // Keeps the file's spelling: setting left over an existing Left leaves the name as Left.
        // The last definition is the one to replace because Store lets the later one win.
        written.name = ParseLine(lines[*lastDefinition]).value.name;
        lines[*lastDefinition] = ValueLine(written);
    } else if (endOfLastSection) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*endOfLastSection), ValueLine(v));
    } else {
        if (!lines.empty() && !Trimmed(lines.back()).empty())
            lines.emplace_back();
        // Reached when the key has no section of its own: it is only an ancestor of others, or it
        // left the file after the handle was opened, in which case setting a value brings it back.
        lines.push_back("[" + Joined(Store(lines).Spelled(path)) + "]");
        lines.push_back(ValueLine(v));
    }
    return true;
}

// What a handle stands for: the path counts from the root, and access is the mask the query, set
// and enumerate calls test.
struct OpenKey {
    HKEY root;
    Path path;
    DWORD access;
};

// The mutex guards both other members. NewHandle only increments next, so closing a handle does
// not free its number for the next key.
struct HandleTable {
    std::mutex mutex;
    std::map<HKEY, OpenKey> keys;
    HKEY next = 1;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

bool IsRoot(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

std::optional<OpenKey> Lookup(HKEY key)
{
    // The roots have no table entry, so they work without being opened and allow every access.
    if (IsRoot(key))
        return OpenKey{key, {}, KEY_ALL_ACCESS};
    auto& t = Handles();
    std::lock_guard lock(t.mutex);
    auto it = t.keys.find(key);
    if (it == t.keys.end())
        return std::nullopt;
    // A copy, so the caller can go on after the lock is released even if another thread closes the
    // handle.
    return it->second;
}

HKEY NewHandle(OpenKey key)
{
    auto& t = Handles();
    std::lock_guard lock(t.mutex);
    HKEY h = t.next++;
    t.keys.emplace(h, std::move(key));
    return h;
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    // An unset variable and an empty one look the same to callers, so both fall back to the
    // default.
    return v ? v : "";
}

// Base key plus sub-key, or nullopt with the failure in status.
std::optional<OpenKey> Resolve(HKEY key, const char* subKey, LSTATUS& status)
{
    auto base = Lookup(key);
    if (!base) {
        status = ERROR_INVALID_HANDLE;
        return std::nullopt;
    }
    auto rest = SplitPath(subKey ? subKey : "");
    if (!rest) {
        status = ERROR_INVALID_PARAMETER;
        return std::nullopt;
    }
    // Extends the copy from Lookup, not the table entry. Its access is still that of the base key
    // until the caller sets the requested one.
    base->path.insert(base->path.end(), rest->begin(), rest->end());
    return base;
}

} // namespace

std::string RegistryFilePath(HKEY root)
{
    if (root == HKEY_CURRENT_USER) {
        std::string file = Env("QB_REGISTRY_USER");
        if (!file.empty())
            return file;
        std::string config = Env("XDG_CONFIG_HOME");
        if (config.empty())
            config = Env("HOME") + "/.config";
        return config + "/quorbus/user.reg";
    }
    if (root == HKEY_LOCAL_MACHINE) {
        std::string file = Env("QB_REGISTRY_MACHINE");
        return file.empty() ? "/etc/xdg/quorbus/machine.reg" : file;
    }
    return {};
}

LSTATUS RegConnectRegistry(const char* machine, HKEY root, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (machine && *machine)
        return ERROR_BAD_NETPATH;
    if (!IsRoot(root))
        return ERROR_INVALID_HANDLE;
    *result = NewHandle({root, {}, KEY_ALL_ACCESS});
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD, DWORD access, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    LSTATUS status = ERROR_SUCCESS;
    auto target = Resolve(key, subKey, status);
    if (!target)
        return status;
    Store store(ReadLines(RegistryFilePath(target->root)));
    if (!store.Find(target->path))
        return ERROR_FILE_NOT_FOUND;
    target->path = store.Spelled(target->path);
    target->access = access;
    *result = NewHandle(std::move(*target));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD, const char*, DWORD, DWORD access, void*, HKEY* result,
                       DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    LSTATUS status = ERROR_SUCCESS;
    auto target = Resolve(key, subKey, status);
    if (!target)
        return status;
    const std::string file = RegistryFilePath(target->root);
    bool created = false;
    // This first look takes no lock and writes nothing, so an existing key opens even in a store
    // the user may not write.
    if (!Store(ReadLines(file)).Find(target->path)) {
        status = ChangeFile(file, [&](std::vector<std::string>& lines) {
            // Stays false when another process made the key after the look above; the disposition
            // then says it was opened, not created.
            created = AddKey(lines, target->path);
            return created;
        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    target->access = access;
    *result = NewHandle(std::move(*target));
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char* keyClass, DWORD* classSize,
                     void*)
{
    auto open = Lookup(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    if (!(open->access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    Store store(ReadLines(RegistryFilePath(open->root)));
    const Key* k = store.Find(open->path);
    // A key that has vanished from the file reads as one without sub-keys. As the file is read
    // anew for each index, changes between calls can shift the enumeration.
    if (!k || index >= k->children.size())
        return ERROR_NO_MORE_ITEMS;
    // Cannot be null: Make lists a child only together with its entry in the map.
    const std::string& spelled = store.FindFolded(k->children[index])->name;
    // A name of 7 characters needs room for 8. On failure *nameSize is left as it was, so it does
    // not tell the size needed.
    if (spelled.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, spelled.c_str(), spelled.size() + 1);
    *nameSize = static_cast<DWORD>(spelled.size());
    if (keyClass && classSize && *classSize > 0)
        keyClass[0] = '\0';
    if (classSize)
        *classSize = 0;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    auto open = Lookup(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    if (!(open->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Store store(ReadLines(RegistryFilePath(open->root)));
    const Key* k = store.Find(open->path);
    if (!k)
        return ERROR_FILE_NOT_FOUND;
    auto it = k->values.find(Lower(valueName ? valueName : ""));
    if (it == k->values.end())
        return ERROR_FILE_NOT_FOUND;
    const Value& v = it->second;
    // The value as the caller gets it: the number's bytes in memory order, or the text with its
    // NUL, so abc counts 4.
    std::string bytes;
    if (v.type == REG_DWORD) {
        bytes.assign(reinterpret_cast<const char*>(&v.number), sizeof v.number);
    } else {
        bytes = v.text;
        bytes += '\0';
    }
    if (type)
        *type = v.type;
    LSTATUS status = ERROR_SUCCESS;
    if (data) {
        // Too little room leaves data untouched, but the size is still stored below, so the caller
        // can retry with a larger buffer. With data null, the call just reports type and size.
        if (*dataSize < bytes.size())
            status = ERROR_MORE_DATA;
        else
            std::memcpy(data, bytes.data(), bytes.size());
    }
    if (dataSize)
        *dataSize = static_cast<DWORD>(bytes.size());
    return status;
}

LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    auto open = Lookup(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if (!(open->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    Value v;
    v.name = valueName ? valueName : "";
    v.type = type;
    if (type == REG_SZ) {
        if (!data && dataSize)
            return ERROR_INVALID_PARAMETER;
        const char* text = reinterpret_cast<const char*>(data);
        // strnlen stops at the first NUL or at dataSize, so an unterminated buffer is not read
        // past its end; abc with its NUL and size 4 stores 3 characters. Null data with size 0
        // stores an empty text.
        v.text.assign(text ? text : "", text ? ::strnlen(text, dataSize) : 0);
    } else if (type == REG_DWORD) {
        if (!data || dataSize != sizeof(DWORD))
            return ERROR_INVALID_PARAMETER;
        std::memcpy(&v.number, data, sizeof v.number);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    return ChangeFile(RegistryFilePath(open->root),
                      [&](std::vector<std::string>& lines) { return PutValue(lines, open->path, v); });
}

LSTATUS RegCloseKey(HKEY key)
{
    // Roots are not in the table, so closing one does nothing and succeeds. Closing any other
    // handle a second time finds no entry and gives ERROR_INVALID_HANDLE.
    if (IsRoot(key))
        return ERROR_SUCCESS;
    auto& t = Handles();
    std::lock_guard lock(t.mutex);
    return t.keys.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

} // namespace win
