// Feeds arbitrary bytes to the archive readers and to the text readers of every data type. The
// first byte picks the reader. Any outcome but a clean load or an archive exception is a fault
// (the sanitizers report crashes, leaks and undefined behaviour).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/afx/archive.h"
#include "platform/afx/collections.h"
#include "server/model/types/datatypes.h"
#include "server/model/types/dynamic.h"
#include "server/model/types/textforms.h"
#include "server/model/types/typefactories.h"

namespace {

template <class T>
class FuzzReadable : public Dynamic::CBase {
public:
    explicit FuzzReadable(afx::CArchive& ar) : Dynamic::CBase(ar)
    {
        name.Serialize(ar);
        value.Serialize(ar);
    }
    QBString name;
    T value;
};

template <class T>
class FuzzModifiable : public FuzzReadable<T> {
public:
    explicit FuzzModifiable(afx::CArchive& ar) : FuzzReadable<T>(ar)
    {
        maximum.Serialize(ar);
        minimum.Serialize(ar);
    }
    T maximum, minimum;
};

void LoadValueSet(const std::uint8_t* data, std::size_t size)
{
    Dynamic::ResetObjectMap();
    Dynamic::TypeFactories<FuzzReadable, FuzzModifiable> factories;
    afx::CMemFile file(std::vector<std::uint8_t>(data, data + size));
    afx::CArchive ar(&file, afx::CArchive::load);
    std::vector<std::unique_ptr<Dynamic::CBase>> values;
    try {
        std::uint16_t n;
        ar >> n;
        for (std::uint16_t i = 0; i < n; ++i)
            values.push_back(Dynamic::ReadOwnedObject(ar));
    } catch (const afx::CArchiveException&) {
    }
}

// Any storable class of the program, nested through object lists; the list owns nothing, so the
// archive deletes every object it made.
void LoadObjects(const std::uint8_t* data, std::size_t size)
{
    afx::CMemFile file(std::vector<std::uint8_t>(data, data + size));
    afx::CArchive ar(&file, afx::CArchive::load);
    try {
        afx::CObList list;
        list.Serialize(ar);
        afx::CString s;
        ar >> s;
    } catch (const afx::CArchiveException&) {
    }
    ar.Abort();
}

template <class T>
void ReadText(const std::string& text)
{
    std::istringstream is(text);
    T v;
    is >> v;
    std::ostringstream os;
    os << v;
}

void ReadTexts(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ReadText<QBBoolean>(text);
    ReadText<QBChar>(text);
    ReadText<QBShort>(text);
    ReadText<QBUnsignedShort>(text);
    ReadText<QBInt>(text);
    ReadText<QBUnsignedInt>(text);
    ReadText<QBFloat>(text);
    ReadText<QBDouble>(text);
    ReadText<QBFixed>(text);
    ReadText<QBLongFixed>(text);
    ReadText<QBTimer>(text);
    ReadText<QBString>(text);
    ReadText<QBBmTime>(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0: LoadValueSet(data + 1, size - 1); break;
    case 1: LoadObjects(data + 1, size - 1); break;
    default: ReadTexts(data + 1, size - 1); break;
    }
    return 0;
}
