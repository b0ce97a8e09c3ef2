/*
 * Stores and loads polymorphic objects through an archive, writing an object's body at its first
 * reference and only its id after that. Factories enter themselves in one registry, by type name
 * for storing and by number for loading. WriteObject finds the class by name and hands out ids;
 * the read functions find the factory by number and let it build the object from the archive. The
 * objects met so far live in a map attached to the archive. Factories must therefore exist before
 * the first object passes and until the last has.
 */
#include "server/model/types/dynamic.h"

#include <string>
#include <unordered_map>

namespace Dynamic {

namespace {

struct Registry {
    std::uint16_t counter = 0;
    std::unordered_map<std::string, CFactoryBase*> byName;
    std::unordered_map<std::uint16_t, CFactoryBase*> byNumber;
    std::uint64_t generation = 1; // bumped by ResetObjectMap
};

// Built on first use, so a factory that is itself a static object finds the registry ready and is
// destroyed before it.
Registry& TheRegistry()
{
    static Registry r;
    return r;
}

// The objects written or read so far in one archive.
struct ObjectMap : afx::CArchive::State {
    std::uint64_t generation = 0;
    std::uint32_t lastId = 0;
    std::unordered_map<const CBase*, std::uint32_t> written;
    struct Loaded {
        CBase* object;
        std::uint16_t number;
    };
    std::unordered_map<std::uint32_t, Loaded> read;
    int depth = 0; // bodies being read inside one another
};

// Far deeper than any stored object graph; keeps a crafted file from exhausting the stack.
constexpr int kMaxDepth = 256;

// Only the address matters: it is the key under which an archive holds its map.
const int g_stateKey = 0;

// A missing map and one from an older generation are treated alike: a fresh one is attached, and
// its ids start at 1 again.
ObjectMap& MapOf(afx::CArchive& ar)
{
    auto* map = static_cast<ObjectMap*>(ar.GetState(&g_stateKey));
    std::uint64_t generation = TheRegistry().generation;
    if (!map || map->generation != generation) {
        auto fresh = std::make_unique<ObjectMap>();
        fresh->generation = generation;
        map = fresh.get();
        ar.SetState(&g_stateKey, std::move(fresh));
    }
    return *map;
}

[[noreturn]] void Fail() { throw afx::CArchiveException(afx::CArchiveException::genericException); }

struct Reference {
    bool null = true;
    std::uint16_t number = 0;
    std::uint32_t id = 0;
};

Reference ReadReference(afx::CArchive& ar)
{
    Reference r;
    std::uint8_t flag;
    ar >> flag;
    if (flag != 0)
        return r;
    r.null = false;
    ar >> r.number >> r.id;
    return r;
}

CBase* CreateFromFactory(afx::CArchive& ar, ObjectMap& map, const Reference& r)
{
    auto it = TheRegistry().byNumber.find(r.number);
    if (it == TheRegistry().byNumber.end())
        Fail();
    // Create may read further objects through the same archive, so the count goes up around it:
    // 256 nested bodies pass, the next one fails. It also goes down on an exception, which keeps
    // it right for a caller that catches one.
    if (map.depth >= kMaxDepth)
        Fail();
    ++map.depth;
    CBase* object = nullptr;
    try {
        object = it->second->Create(ar);
    } catch (...) {
        --map.depth;
        throw;
    }
    --map.depth;
    if (!object)
        Fail();
    map.read.emplace(r.id, ObjectMap::Loaded{object, r.number});
    return object;
}

} // namespace

CFactoryBase::CFactoryBase() : m_number(static_cast<std::uint16_t>(TheRegistry().counter + 1))
{
    TheRegistry().counter = m_number;
}

// Takes back the highest number, whichever factory goes, so factories must be destroyed in reverse
// order of construction for numbers to stay unique.
CFactoryBase::~CFactoryBase() { --TheRegistry().counter; }

void CFactoryBase::Enter(const char* name)
{
    Registry& r = TheRegistry();
    r.byName[name] = this;
    r.byNumber[m_number] = this;
}

void CFactoryBase::Leave(const char* name)
{
    Registry& r = TheRegistry();
    auto n = r.byName.find(name);
    // A later factory may have replaced this one in Enter; its entry has to stay.
    if (n != r.byName.end() && n->second == this)
        r.byName.erase(n);
    auto k = r.byNumber.find(m_number);
    if (k != r.byNumber.end() && k->second == this)
        r.byNumber.erase(k);
}

void ResetObjectMap() { ++TheRegistry().generation; }

void WriteObject(afx::CArchive& ar, const CBase* object)
{
    if (!ar.IsStoring())
        throw afx::CArchiveException(afx::CArchiveException::writeOnly);
    if (!object) {
        ar << std::uint8_t{1};
        return;
    }
    // A class without a factory could never be read back: refuse it before writing anything.
    auto f = TheRegistry().byName.find(typeid(*object).name());
    if (f == TheRegistry().byName.end())
        Fail();
    ObjectMap& map = MapOf(ar);
    auto known = map.written.find(object);
    if (known != map.written.end()) {
        ar << std::uint8_t{0} << f->second->GetNumber() << known->second;
        return;
    }
    std::uint32_t id = map.lastId + 1;
    // After id 4294967295 the sum wraps to 0, and the store fails instead of reusing ids.
    if (id == 0)
        Fail();
    map.lastId = id;
    // Entered before Store runs, so an object that reaches itself through its body writes a short
    // reference instead of recursing. Keys are addresses: a stored object must stay alive until
    // the archive is done, or another at the same address would pass for it.
    map.written.emplace(object, id);
    ar << std::uint8_t{0} << f->second->GetNumber() << id;
    object->Store(ar);
}

CBase* ReadObject(afx::CArchive& ar)
{
    if (!ar.IsLoading())
        throw afx::CArchiveException(afx::CArchiveException::readOnly);
    Reference r = ReadReference(ar);
    if (r.null)
        return nullptr;
    ObjectMap& map = MapOf(ar);
    auto known = map.read.find(r.id);
    if (known != map.read.end()) {
        // The same id under another class would hand out an object of the wrong type.
        if (known->second.number != r.number)
            Fail();
        return known->second.object;
    }
    return CreateFromFactory(ar, map, r);
}

std::unique_ptr<CBase> ReadOwnedObject(afx::CArchive& ar)
{
    if (!ar.IsLoading())
        throw afx::CArchiveException(afx::CArchiveException::readOnly);
    Reference r = ReadReference(ar);
    if (r.null)
        Fail();
    ObjectMap& map = MapOf(ar);
    if (map.read.count(r.id))
        Fail();
    return std::unique_ptr<CBase>(CreateFromFactory(ar, map, r));
}

CFactoryBase* FindFactory(std::uint16_t number)
{
    auto it = TheRegistry().byNumber.find(number);
    return it == TheRegistry().byNumber.end() ? nullptr : it->second;
}

CFactoryBase* FindFactory(const char* typeName)
{
    auto it = TheRegistry().byName.find(typeName);
    return it == TheRegistry().byName.end() ? nullptr : it->second;
}

std::uint16_t LastFactoryNumber() { return TheRegistry().counter; }

} // namespace Dynamic
