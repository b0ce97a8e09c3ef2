#pragma once

// Reads an inspector file record by record. The file is read whole when opened (lines end with LF
// or CR LF; no length limit; bytes kept as they are), so nothing stays open or half-read. Every
// failure shows its box (MessageDlg, OK) once: a file that cannot be read, a placement line that
// is not a number, a malformed variable line. After a format error ReadNext keeps answering
// kBadFormat. User-interface thread only (the boxes).
//
// File layout (written by TInspectorDoc): "Window Settings", Top, Width, Left, Height, state, then
// per sheet an empty line, the sheet name, and one line per variable: control, TAB, item, TAB,
// description. The first non-empty line after blank lines (or at the start) names a sheet.

#include "client/app/core/inspectorwindowsettings.h"

#include <cstddef>
#include <string>

namespace client {

inline constexpr const char* kErrorOpeningFile = "Error opening file.  File could not be found";
inline constexpr const char* kFileFormatIncorrect = "The file format is incorrect and it cannot be opened.";
inline constexpr const char* kErrorClosingFile = "Error occured while closing file.";
inline constexpr const char* kWindowSettingsLine = "Window Settings";

class TInspectorFile {
public:
    enum Record { kSheetName = 0, kVariable = 1, kBadFormat = 2, kEnd = 3 };

    // False (after the box) when the file cannot be read.
    bool Open(const std::string& path);
    // Takes the file's bytes as they are, as if read from a file.
    void OpenText(std::string contents);

    // Without the placement block the values are -1 and reading starts over at the first line.
    // False (after the format box) when a placement line is not a 32-bit integer; the reader
    // then stands on a format error.
    bool ReadWindowSettings(TInspectorWindowSettings& settings);
    Record ReadNext();

    // The last record's fields.
    const std::string& SheetName() const { return m_sheetName; }
    const std::string& ControlId() const { return m_controlId; }
    const std::string& ItemName() const { return m_itemName; }
    const std::string& Description() const { return m_description; }

private:
    enum class LineState { kStart, kAfterBlank, kInSheet, kBad };

    bool AtEnd() const { return m_pos >= m_text.size(); }
    std::string ReadLine();
    Record FormatError();

    std::string m_text;
    std::size_t m_pos = 0;
    LineState m_state = LineState::kStart;
    std::string m_sheetName;
    std::string m_controlId;
    std::string m_itemName;
    std::string m_description;
};

} // namespace client
