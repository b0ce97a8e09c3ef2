/*
 * Splits a DDE execute command such as "Run(5,7)" into a name and typed arguments, taken from one
 * string stream. ParseFunctionName must come first; each argument reader then consumes its value
 * and, through ExpectArgSeparator, the mark after it. The stream's bits carry the state between
 * calls: a set failbit makes later arguments fail, while eofbit alone counts as a closing mark.
 */
#include "server/dde/ddecommandparser.h"

#include "platform/afx/exception.h"
#include "server/model/types/textforms.h"

#include <cctype>
#include <locale>

namespace {

bool IsSeparator(int c) { return c == ')' || c == ',' || c == ';'; }

[[noreturn]] void Fail() { throw afx::CUserException(); }

// Runs one argument's reading: required readers pass the syntax error on, optional ones drop it.
template <class F>
void Guarded(bool required, F&& read)
{
    try {
        read();
    } catch (const afx::CUserException&) {
        if (required) {
            throw;
        }
    }
}

} // namespace

DdeCommandParser::DdeCommandParser(std::string_view command) : m_stream(std::string(command))
{
    m_stream.imbue(std::locale::classic());
}

const std::string& DdeCommandParser::ParseFunctionName()
{
    m_name.clear();
    for (;;) {
        int c = m_stream.get();
        if (c == std::char_traits<char>::eof()) {
            if (!m_name.empty()) {
                // get() at the end sets failbit too; dropping it lets ParseIntArg see a plain end
                // of text and yield 0, even for a required argument.
                m_stream.clear(std::ios::eofbit); // the end of a bare name is a separator
            }
            break;
        }
        if (c == '(') {
            break;
        }
        if (m_name.size() == kMaxName) {
            m_stream.setstate(std::ios::failbit);
            break;
        }
        m_name.push_back(static_cast<char>(c));
    }
    return m_name;
}

void DdeCommandParser::ExpectArgSeparator()
{
    if (m_stream.fail()) {
        Fail();
    }
    if (m_stream.eof()) {
        return;
    }
    char c = 0;
    if (!(m_stream >> c) || !IsSeparator(c)) {
        Fail();
    }
}

void DdeCommandParser::ReadInt(std::int32_t& out)
{
    long long v = 0;
    // Reading into a long long first lets 2147483648 be parsed and then rejected, not narrowed.
    if (!(m_stream >> v) || v < INT32_MIN || v > INT32_MAX) {
        m_stream.setstate(std::ios::failbit);
        Fail();
    }
    out = static_cast<std::int32_t>(v);
}

void DdeCommandParser::ParseIntArg(std::int32_t& out, bool required)
{
    Guarded(required, [&] {
        try {
            if (m_stream.eof()) {
                out = 0;
            } else {
                ReadInt(out);
            }
            ExpectArgSeparator();
        } catch (const afx::CUserException&) {
            // Zeroed even when the number was good but the mark after it was not, so "5x" gives 0.
            out = 0;
            throw;
        }
    });
}

void DdeCommandParser::ParseAddressArg(QBAddress& out, bool required)
{
    Guarded(required, [&] {
        QBUnsignedInt v;
        if (!(m_stream >> v)) {
            Fail();
        }
        out.m_value = v.m_value;
        ExpectArgSeparator();
    });
}

void DdeCommandParser::ParseByteListArg(std::vector<std::uint8_t>& bytes, bool required)
{
    Guarded(required, [&] {
        std::int32_t v = 0;
        ReadInt(v);
        // Narrowing keeps the low byte, so 300 becomes 44; bytes added before a later error stay
        // in the list.
        bytes.push_back(static_cast<std::uint8_t>(v));
        for (;;) {
            int c = m_stream.peek();
            if (c == std::char_traits<char>::eof() || IsSeparator(c)) {
                if (c == std::char_traits<char>::eof()) {
                    // peek() on a stream already at its end sets failbit, which ExpectArgSeparator
                    // would take for a syntax error.
                    m_stream.clear(std::ios::eofbit);
                }
                break;
            }
            ReadInt(v);
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
        ExpectArgSeparator();
    });
}
