/*
 * Loads a whole inspector file into memory and hands it out as records, cutting one line at a time
 * from a moving position. Open or OpenText resets the reader, ReadWindowSettings has to come next
 * because it looks at the first line, and ReadNext is then called until it returns the end or a
 * format error. A small line state decides whether a line names a sheet or holds a variable.
 */
#include "client/app/core/inspectorfile.h"

#include "platform/vcl/dialogs.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace client {

namespace {

bool ParseInt32(const std::string& line, std::int32_t& value)
{
    // Surrounding blanks are tolerated, as the library's conversion does.
    std::size_t begin = line.find_first_not_of(" \t");
    std::size_t end = line.find_last_not_of(" \t");
    if (begin == std::string::npos) {
        return false;
    }
    const char* first = line.data() + begin;
    const char* last = line.data() + end + 1;
    // from_chars takes a minus but no plus, so one plus is stripped here; "+" alone and "+-5" are
    // refused.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') {
            return false;
        }
    }
    auto [ptr, ec] = std::from_chars(first, last, value);
    // "12x" stops before the end and "2147483648" overflows, so both fail.
    return ec == std::errc() && ptr == last && first != last;
}

void ErrorBox(const char* text) { vcl::MessageDlg(text, vcl::TMsgDlgType::mtError, vcl::mbOK); }

} // namespace

bool TInspectorFile::Open(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ErrorBox(kErrorOpeningFile);
        return false;
    }
    std::string contents;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        contents.append(buffer, n);
    }
    // The error flag has to be read before fclose, which ends the stream.
    const bool readFailed = std::ferror(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    if (readFailed) {
        // A folder, or a device that failed: nothing usable was read.
        ErrorBox(kErrorOpeningFile);
        return false;
    }
    if (closeFailed) {
        ErrorBox(kErrorClosingFile);
    }
    OpenText(std::move(contents));
    return true;
}

void TInspectorFile::OpenText(std::string contents)
{
    m_text = std::move(contents);
    m_pos = 0;
    m_state = LineState::kStart;
    m_sheetName.clear();
    m_controlId.clear();
    m_itemName.clear();
    m_description.clear();
}

std::string TInspectorFile::ReadLine()
{
    std::size_t lf = m_text.find('\n', m_pos);
    std::size_t end = lf == std::string::npos ? m_text.size() : lf;
    std::string line = m_text.substr(m_pos, end - m_pos);
    m_pos = lf == std::string::npos ? m_text.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

TInspectorFile::Record TInspectorFile::FormatError()
{
    m_state = LineState::kBad;
    ErrorBox(kFileFormatIncorrect);
    return kBadFormat;
}

bool TInspectorFile::ReadWindowSettings(TInspectorWindowSettings& settings)
{
    settings = TInspectorWindowSettings{};
    if (ReadLine() != kWindowSettingsLine) {
        // The line belongs to the sheets, so the position is rewound for ReadNext to see it again.
        m_pos = 0;
        return true;
    }
    // Parsed into a local, so a bad line leaves the caller's values at -1 and not half filled.
    TInspectorWindowSettings read;
    for (std::int32_t* field : {&read.Top, &read.Width, &read.Left, &read.Height, &read.State}) {
        if (!ParseInt32(ReadLine(), *field)) {
            FormatError();
            return false;
        }
    }
    settings = read;
    return true;
}

TInspectorFile::Record TInspectorFile::ReadNext()
{
    if (m_state == LineState::kBad) {
        return kBadFormat;
    }
    if (AtEnd()) {
        return kEnd;
    }
    if (m_state == LineState::kStart) {
        m_state = LineState::kAfterBlank;
    }
    std::string line = ReadLine();
    // A blank line inside a sheet ends it: the next line with text is taken as a sheet name.
    while (line.empty() && !AtEnd()) {
        line = ReadLine();
        m_state = LineState::kAfterBlank;
    }
    if (line.empty()) {
        return kEnd;
    }
    if (m_state == LineState::kAfterBlank) {
        m_sheetName = line.substr(0, line.find('\t'));
        m_state = LineState::kInSheet;
        return kSheetName;
    }
    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos) {
        return FormatError();
    }
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    // Control and item must not be empty, but the description may be. Any further tab stays in the
    // description: "c\ti\td\te" gives "c", "i" and "d\te".
    if (tab2 == std::string::npos || tab1 == 0 || tab2 == tab1 + 1) {
        return FormatError();
    }
    m_controlId = line.substr(0, tab1);
    m_itemName = line.substr(tab1 + 1, tab2 - tab1 - 1);
    m_description = line.substr(tab2 + 1);
    return kVariable;
}

} // namespace client
