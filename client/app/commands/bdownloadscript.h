#pragma once

// An application script, read and checked as a whole before anything is sent: a product line,
// begin lines with a program memory range, write lines with their bytes (which may go on over
// the following lines) and an end line. Lines end in LF or CR LF and hold at most 500
// characters; a blank is a space; empty lines and lines that begin with "/" or a blank are
// comments. Numbers: addresses are 8 hexadecimal digits (0-9, A-F), a byte is 2 of them (a longer
// token counts by its first two), a count is a decimal number of at least 1, and a statement ends
// with its line (trailing blanks aside).
//
// Load raises vcl::Exception("Error in Script file read.") on any fault and keeps the reason in
// Error() (the line, the file and a detail). Nothing is taken from a count before its bytes have
// been read. User-interface thread only (any one thread).

#include "client/app/commands/bdownloadscripterror.h"
#include "client/app/commands/bstatement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace client {

class TBDownloadScript {
public:
    static constexpr std::size_t kMaxLine = 500;

    TBDownloadScript() = default;
    TBDownloadScript(const TBDownloadScript&) = delete;
    TBDownloadScript& operator=(const TBDownloadScript&) = delete;

    void Load(const std::string& path);
    // The same over a file's contents already in memory.
    void LoadText(const std::string& fileName, const std::string& text);

    // The next statement in file order; null after the last.
    const TBStatement* NextStatement();
    int StatementCount() const { return static_cast<int>(m_statements.size()); }
    const TBStatement* Statement(int index) const;
    // The reason of the last failed Load; null when none failed.
    const TBDownloadScriptError* Error() const { return m_error.get(); }

    // For the statements' ReadParameters: the next parameter of the current statement.
    std::string NextParameter(TBStatement::Kind kind);
    // Raises with the detail (kept for the error).
    [[noreturn]] void Fail(const std::string& detail);

    static std::uint32_t ReadAddress(TBDownloadScript& script, const std::string& token);
    static std::uint8_t ReadByte(TBDownloadScript& script, const std::string& token);
    static std::int32_t ReadCount(TBDownloadScript& script, const std::string& token);

private:
    enum class LineState { NoLine, ParamsFollow, MoreParams, UsedUp };
    enum class Order { Nothing, AfterProduct, AfterBegin, AfterWrite, AfterEnd };

    void Reset(const std::string& fileName, std::string text);
    void ReadStatement();
    std::string ReadCommand();
    void CheckOrder(TBStatement::Kind kind);
    // The next line of the file into the current line; false at the end of the file.
    bool ReadLine();
    bool LineIsComment() const;
    bool RestIsBlank() const;
    [[noreturn]] void Raise();

    std::string m_fileName;
    std::string m_text;
    std::size_t m_offset = 0; // where the next line starts in m_text
    std::string m_line;
    std::size_t m_pos = 0; // in m_line
    int m_lineCount = 0;
    Order m_order = Order::Nothing;
    LineState m_lineState = LineState::NoLine;
    std::vector<std::unique_ptr<TBStatement>> m_statements;
    std::size_t m_next = 0;
    std::string m_detail = "No Error";
    std::unique_ptr<TBDownloadScriptError> m_error;
};

} // namespace client
