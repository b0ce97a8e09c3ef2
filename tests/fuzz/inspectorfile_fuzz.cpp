// Feeds arbitrary bytes to the inspector file reader as a whole file. The reader must end (end or
// format error) within one record per line, and what it gives must keep the record rules: a sheet
// name holds no TAB or LF, a variable has a non-empty control and item without TAB or LF.
// The sanitizers report crashes, leaks and undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/app/core/inspectorfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using client::TInspectorFile;
    TInspectorFile file;
    file.OpenText(std::string(reinterpret_cast<const char*>(data), size));
    client::TInspectorWindowSettings placement;
    if (!file.ReadWindowSettings(placement)) {
        if (file.ReadNext() != TInspectorFile::kBadFormat)
            std::abort();
        return 0;
    }
    std::size_t lines = 1;
    for (std::size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    for (std::size_t records = 0;; ++records) {
        if (records > lines)
            std::abort();
        switch (file.ReadNext()) {
        case TInspectorFile::kSheetName:
            if (file.SheetName().find_first_of("\t\n") != std::string::npos)
                std::abort();
            break;
        case TInspectorFile::kVariable:
            if (file.ControlId().empty() || file.ItemName().empty())
                std::abort();
            if ((file.ControlId() + file.ItemName()).find_first_of("\t\n") != std::string::npos)
                std::abort();
            if (file.Description().find('\n') != std::string::npos)
                std::abort();
            break;
        case TInspectorFile::kBadFormat:
            if (file.ReadNext() != TInspectorFile::kBadFormat)
                std::abort();
            return 0;
        case TInspectorFile::kEnd:
            if (file.ReadNext() != TInspectorFile::kEnd)
                std::abort();
            return 0;
        }
    }
}
