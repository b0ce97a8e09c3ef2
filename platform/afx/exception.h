#pragma once

#include <exception>
#include <string>

#include "platform/afx/object.h"

namespace afx {

// Root of the framework's exceptions; also a std::exception so generic handlers see a text.
class CException : public CObject, public std::exception {
public:
    AFX_DECLARE_DYNAMIC(CException)
    const char* what() const noexcept override { return "framework exception"; }
};

// Raised by CArchive for a broken or truncated archive and for misuse (storing into a loading one).
class CArchiveException : public CException {
public:
    AFX_DECLARE_DYNAMIC(CArchiveException)
    enum Cause { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };

    explicit CArchiveException(Cause cause = genericException, std::string fileName = {})
        : m_cause(cause), m_strFileName(std::move(fileName))
    {
    }
    const char* what() const noexcept override;

    Cause m_cause;
    std::string m_strFileName;
};

// Raised by CFile when the operating system refuses a read, write or seek.
class CFileException : public CException {
public:
    AFX_DECLARE_DYNAMIC(CFileException)
    enum Cause { none, genericException, fileNotFound, accessDenied, diskFull, endOfFile };

    CFileException(Cause cause, int osError, std::string fileName = {});
    const char* what() const noexcept override { return m_text.c_str(); }

    Cause m_cause;
    int m_lOsError;
    std::string m_strFileName;

private:
    std::string m_text;
};

// Raised when memory, or a shareable memory block, cannot be allocated, locked or freed.
class CMemoryException : public CException {
public:
    AFX_DECLARE_DYNAMIC(CMemoryException)
    const char* what() const noexcept override { return "out of memory, or a memory block could not be used"; }
};

// Raised when a system resource (a window, an atom's name) cannot be created or read.
class CResourceException : public CException {
public:
    AFX_DECLARE_DYNAMIC(CResourceException)
    const char* what() const noexcept override { return "a system resource could not be created or read"; }
};

// Ends an operation the user (or a parser on the user's input) has already dealt with; the
// framework reports it nowhere.
class CUserException : public CException {
public:
    AFX_DECLARE_DYNAMIC(CUserException)
    const char* what() const noexcept override { return "operation ended by the user"; }
};

} // namespace afx
