#pragma once

// Where an application script could not be read: the line (0 for the file as a whole), the file
// and what was wrong with it.

#include <string>

namespace client {

class TBDownloadScriptError {
public:
    TBDownloadScriptError(int line, std::string fileName, std::string detail)
        : m_line(line), m_fileName(std::move(fileName)), m_detail(std::move(detail))
    {
    }

    int LineNumber() const { return m_line; }
    const std::string& FileName() const { return m_fileName; }
    const std::string& Detail() const { return m_detail; }
    // "Error in file: F on line N.  Error: D"
    std::string Message() const
    {
        return "Error in file: " + m_fileName + " on line " + std::to_string(m_line) + ".  Error: " + m_detail;
    }

private:
    int m_line;
    std::string m_fileName;
    std::string m_detail;
};

} // namespace client
