/*
 * Turns a download script into a list of checked statements. LoadText splits the text line by
 * line; ReadStatement picks the statement class from the first word, checks its place in the
 * sequence and lets it read its own parameters. NextParameter hands out tokens and, for a write,
 * moves on to further lines. m_pos and m_lineState carry the position within the line between
 * these calls. A failure goes through Fail to LoadText, which drops all statements and keeps the
 * line number and detail in m_error.
 */
#include "client/app/commands/bdownloadscript.h"

#include "platform/vcl/exception.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>

namespace client {

namespace {

const char* const kCorrupt = "Script File is corrupt";

bool IsCommandWord(const std::string& word)
{
    return word == "write" || word == "begin" || word == "product" || word == "end";
}

// 0-15 for 0-9 and A-F; -1 for anything else.
int HexDigit(char c)
{
    // Small letters are not accepted, so "ff" is no hex number here.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void TBDownloadScript::Load(const std::string& path)
{
    std::string text;
    int reason = 0;
    {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            reason = errno;
        } else {
            try {
                text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
                if (file.bad())
                    reason = errno;
            } catch (const std::exception&) {
                // A folder opens but cannot be read.
                reason = errno;
            }
        }
    }
    if (reason != 0) {
        Reset(path, {});
        m_error = std::make_unique<TBDownloadScriptError>(0, path, std::strerror(reason));
        throw vcl::Exception("Error in Script file read.");
    }
    LoadText(path, text);
}

void TBDownloadScript::LoadText(const std::string& fileName, const std::string& text)
{
    // Everything from an earlier load goes, including its statements, so pointers handed out
    // before are no longer valid.
    Reset(fileName, text);
    if (m_text.empty()) {
        m_error = std::make_unique<TBDownloadScriptError>(0, fileName, "Script file is empty.");
        throw vcl::Exception("Error in Script file read.");
    }
    try {
        while (m_offset < m_text.size())
            ReadStatement();
    } catch (...) {
        // A script is taken whole or not at all; no statements read before the error remain.
        m_statements.clear();
        // The line count stands at the line last read, which for a write may lie well below its
        // command word.
        m_error = std::make_unique<TBDownloadScriptError>(m_lineCount, fileName, m_detail);
        throw vcl::Exception("Error in Script file read.");
    }
}

void TBDownloadScript::Reset(const std::string& fileName, std::string text)
{
    m_fileName = fileName;
    m_text = std::move(text);
    m_offset = 0;
    m_line.clear();
    m_pos = 0;
    m_lineCount = 0;
    m_order = Order::Nothing;
    m_lineState = LineState::NoLine;
    m_statements.clear();
    m_next = 0;
    m_detail = "No Error";
    m_error.reset();
}

// Hands out the statements in file order and then null. The pointers belong to the script, and
// only a new load starts again from the first.
const TBStatement* TBDownloadScript::NextStatement()
{
    if (m_next >= m_statements.size())
        return nullptr;
    return m_statements[m_next++].get();
}

const TBStatement* TBDownloadScript::Statement(int index) const
{
    if (index < 0 || index >= StatementCount())
        return nullptr;
    return m_statements[static_cast<std::size_t>(index)].get();
}

// Keeps the detail for the error object, since LoadText catches the exception without looking at
// its text.
void TBDownloadScript::Fail(const std::string& detail)
{
    m_detail = detail;
    throw vcl::Exception(detail);
}

bool TBDownloadScript::ReadLine()
{
    if (m_offset >= m_text.size())
        return false;
    const std::size_t end = m_text.find('\n', m_offset);
    const std::size_t stop = end == std::string::npos ? m_text.size() : end;
    m_line.assign(m_text, m_offset, stop - m_offset);
    m_offset = end == std::string::npos ? m_text.size() : end + 1;
    if (!m_line.empty() && m_line.back() == '\r')
        m_line.pop_back();
    m_pos = 0;
    // Counts each line, also comments and empty ones, so the number matches what an editor shows.
    // It is raised before the length check, so that error names the right line.
    ++m_lineCount;
    if (m_line.size() > kMaxLine)
        Fail(kCorrupt);
    return true;
}

bool TBDownloadScript::LineIsComment() const
{
    // A line that begins with a blank has no command word; it is passed over like a comment.
    return m_line.empty() || m_line[0] == '/' || m_line[0] == ' ';
}

// With m_pos at the end of the line nothing is found, which counts as blank.
bool TBDownloadScript::RestIsBlank() const { return m_line.find_first_not_of(' ', m_pos) == std::string::npos; }

void TBDownloadScript::ReadStatement()
{
    // Comments at the end of the file lead to a return without a statement. All text is used up by
    // then, so the loop in LoadText ends too.
    do {
        if (!ReadLine())
            return;
    } while (LineIsComment());
    const std::string word = ReadCommand();
    std::unique_ptr<TBStatement> statement;
    TBStatement::Kind kind;
    if (word == "product") {
        kind = TBStatement::Kind::Product;
        statement = std::make_unique<TBProductStatement>(*this);
    } else if (word == "begin") {
        kind = TBStatement::Kind::Begin;
        statement = std::make_unique<TBBeginStatement>(*this);
    } else if (word == "write") {
        kind = TBStatement::Kind::Write;
        statement = std::make_unique<TBWriteStatement>(*this);
    } else if (word == "end") {
        kind = TBStatement::Kind::End;
        statement = std::make_unique<TBEndStatement>(*this);
    } else {
        Fail("Command is not a valid command.");
    }
    // Checked before the parameters are read, so a misplaced command is reported as such and not
    // as a bad parameter.
    CheckOrder(kind);
    statement->ReadParameters();
    // Whatever is left on the statement's last line would otherwise be taken for the next one.
    if (m_lineState != LineState::UsedUp && !RestIsBlank())
        Fail(kCorrupt);
    m_lineState = LineState::UsedUp;
    m_statements.push_back(std::move(statement));
    // The state moves on only after the statement was read completely.
    switch (kind) {
    case TBStatement::Kind::Product: m_order = Order::AfterProduct; break;
    case TBStatement::Kind::Begin: m_order = Order::AfterBegin; break;
    case TBStatement::Kind::Write: m_order = Order::AfterWrite; break;
    case TBStatement::Kind::End: m_order = Order::AfterEnd; break;
    }
}

std::string TBDownloadScript::ReadCommand()
{
    const std::size_t blank = m_line.find(' ');
    if (blank == std::string::npos) {
        m_lineState = LineState::UsedUp;
        m_pos = m_line.size();
        return m_line;
    }
    std::string word = m_line.substr(0, blank);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Skips just the one blank after the word; a second blank would make the first parameter an
    // empty token.
    m_pos = blank + 1;
    m_lineState = LineState::ParamsFollow;
    return word;
}

// After product a begin is needed before the first write. Further begins and writes may then
// follow in turn, as in product, begin, write, write, begin, write, end.
void TBDownloadScript::CheckOrder(TBStatement::Kind kind)
{
    switch (kind) {
    case TBStatement::Kind::Product:
        if (m_order != Order::Nothing)
            Fail("Product command is not the first command.");
        return;
    case TBStatement::Kind::Begin:
        if (m_order == Order::Nothing)
            Fail("Begin command is before product command.");
        if (m_order == Order::AfterEnd)
            Fail("Begin command is after end");
        return;
    case TBStatement::Kind::Write:
        if (m_order == Order::Nothing)
            Fail("Write command is before product command and begin command.");
        if (m_order == Order::AfterProduct)
            Fail("Write command is before begin command.");
        if (m_order == Order::AfterEnd)
            Fail("Write command is after end");
        return;
    case TBStatement::Kind::End:
        if (m_order == Order::AfterEnd)
            Fail("Duplicate end statements");
        return;
    }
}

std::string TBDownloadScript::NextParameter(TBStatement::Kind kind)
{
    // A write whose bytes fill the line asks for more here and goes on to the next line. For other
    // commands the line is all there is.
    if (m_lineState == LineState::UsedUp || m_lineState == LineState::NoLine) {
        if (kind != TBStatement::Kind::Write)
            Fail("Parameter missing from line.");
        // The bytes of a write go on over the following lines; comments may come between.
        do {
            // The text ended while a write still wanted bytes.
            if (!ReadLine())
                Fail(kCorrupt);
        } while (!m_line.empty() && (m_line[0] == ' ' || m_line[0] == '/'));
        // An empty line is skipped between statements but not inside a write.
        if (m_line.empty())
            Fail(kCorrupt);
        m_lineState = LineState::ParamsFollow;
    }
    // A product takes the whole rest of the line as one parameter, blanks included: "product A B"
    // gives "A B".
    if (kind == TBStatement::Kind::Product) {
        std::string rest = m_line.substr(m_pos);
        m_pos = m_line.size();
        m_lineState = LineState::UsedUp;
        return rest;
    }
    const std::size_t blank = m_line.find(' ', m_pos);
    if (blank == std::string::npos) {
        std::string token = m_line.substr(m_pos);
        m_pos = m_line.size();
        m_lineState = LineState::UsedUp;
        return token;
    }
    std::string token = m_line.substr(m_pos, blank - m_pos);
    // Leaves the position behind the blank, so "01 02 03" gives "01", then "02", then "03".
    m_pos = blank + 1;
    // A command word where a parameter should be means that parameters are missing. The empty
    // token is refused by ReadAddress, ReadByte and ReadCount alike.
    if (IsCommandWord(token)) {
        m_lineState = LineState::ParamsFollow;
        return {};
    }
    // Blanks at the end of a line do not count as a further parameter. Without this test a write
    // would get an empty token instead of going on to the next line.
    m_lineState = RestIsBlank() ? LineState::UsedUp : LineState::MoreParams;
    return token;
}

// Eight hex digits fill 32 bits exactly, so the sum cannot overflow: "0000FF10" gives 65296.
std::uint32_t TBDownloadScript::ReadAddress(TBDownloadScript& script, const std::string& token)
{
    if (token.size() != 8)
        script.Fail("Length of address incorrect");
    std::uint32_t value = 0;
    for (char c : token) {
        const int digit = HexDigit(c);
        if (digit < 0)
            script.Fail(kCorrupt);
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::uint8_t TBDownloadScript::ReadByte(TBDownloadScript& script, const std::string& token)
{
    // Stored scripts may carry longer tokens; only the first two characters count.
    if (token.size() < 2)
        script.Fail(kCorrupt);
    // The first character is the high half: "7F" gives 7 * 16 + 15 = 127.
    const int high = HexDigit(token[0]);
    const int low = HexDigit(token[1]);
    if (high < 0 || low < 0)
        script.Fail(kCorrupt);
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::int32_t TBDownloadScript::ReadCount(TBDownloadScript& script, const std::string& token)
{
    if (token.empty())
        script.Fail(kCorrupt);
    // Wider than the result, so the test after each digit sees the overflow: "2147483648" fails at
    // its last digit, while "2147483647" passes.
    std::int64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            script.Fail(kCorrupt);
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            script.Fail(kCorrupt);
    }
    // Zero is refused, so a count returned from here is at least 1. Leading zeros do no harm:
    // "007" gives 7.
    if (value < 1)
        script.Fail(kCorrupt);
    return static_cast<std::int32_t>(value);
}

} // namespace client
