/*
 * Supplies the run-time class data and message texts of the framework's exceptions.
 */
#include "platform/afx/exception.h"

#include <cstring>

namespace afx {

AFX_IMPLEMENT_DYNAMIC(CException, CObject)
AFX_IMPLEMENT_DYNAMIC(CArchiveException, CException)
AFX_IMPLEMENT_DYNAMIC(CFileException, CException)
AFX_IMPLEMENT_DYNAMIC(CMemoryException, CException)
AFX_IMPLEMENT_DYNAMIC(CResourceException, CException)
AFX_IMPLEMENT_DYNAMIC(CUserException, CException)

const char* CArchiveException::what() const noexcept
{
    // The texts are literals, so what() allocates nothing and cannot throw. The return after the
    // switch serves values outside the enumeration.
    switch (m_cause) {
    case none: return "no archive error";
    case genericException: return "the archive is not valid";
    case readOnly: return "storing into an archive opened for loading";
    case endOfFile: return "the archive ends early";
    case writeOnly: return "loading from an archive opened for storing";
    case badIndex: return "the archive refers to an object or class it does not hold";
    case badClass: return "the archive holds an unknown or unexpected class";
    case badSchema: return "the archive holds a class of another version";
    }
    return "archive error";
}

// The text is built here because what() is noexcept and only hands out a pointer into m_text,
// valid as long as the exception lives. ENOENT on "a.txt" gives "file error on a.txt: " and the
// system's text; an osError of 0 leaves that tail out.
CFileException::CFileException(Cause cause, int osError, std::string fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName))
{
    m_text = "file error";
    if (!m_strFileName.empty())
        m_text += " on " + m_strFileName;
    if (osError)
        m_text += std::string(": ") + std::strerror(osError);
}

} // namespace afx
