/*
 * Turns telephony result codes into exceptions and builds their text, taking strings from the
 * server's table first and from built-in ones otherwise.
 */
#include "server/link/tapi/tapiexception.h"

#include "server/app/msg/stringtable.h"

#include <algorithm>
#include <cstring>

AFX_IMPLEMENT_DYNAMIC(CTAPIException, afx::CException)

std::string TapiText(std::uint32_t id)
{
    std::string text;
    if (LoadServerString(id, text))
        return text;
    // An id without a built-in text, such as AppTitle, yields an empty string.
    switch (id) {
    case TapiMsg::ErrorPrefix: return "TAPI error:\n";
    case TapiMsg::UnnamedDevice: return "<unnamed device>";
    case TapiMsg::Disabled: return "\nTAPI subsystem disabled. Use serial connection only.";
    default: return {};
    }
}

std::string CTAPIException::GetErrorMessage() const
{
    std::string text = TapiText(TapiMsg::ErrorPrefix);
    if (const char* name = tapi::LineErrorName(m_result)) {
        text += ": ";
        text += name;
    }
    if (m_file) {
        text += "\n";
        text += m_file;
        text += "(" + std::to_string(m_line) + ")";
    }
    return text;
}

bool CTAPIException::GetErrorMessage(char* buf, unsigned size, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = TapiMsg::ErrorPrefix;
    if (buf && size > 0) {
        std::string text = GetErrorMessage();
        // One byte is kept for the NUL: size 5 copies "TAPI" from the built-in prefix. Size 0 is
        // excluded above, as size - 1 would wrap.
        std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return true;
}

void ThrowIfTapiError(tapi::LONG result)
{
    // Positive values throw too, so a request id must not be passed in.
    if (result != 0)
        throw CTAPIException(result);
}
