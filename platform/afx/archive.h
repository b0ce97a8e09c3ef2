#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/afx/cstring.h"
#include "platform/afx/exception.h"
#include "platform/afx/file.h"
#include "platform/afx/object.h"

namespace afx {

class CDocument;

// A one-way stream of a file's bytes in the framework's layout: little-endian primitives without
// padding; strings as a length prefix (1, 3 or 7 bytes) and the characters; counts as a WORD or
// 0xFFFF and a DWORD; object references with class records, class tags 0x8000|n and back-references,
// numbered by one counter shared by classes and objects (0 is null).
//
// The archive does not own the file. Every failure throws CArchiveException: endOfFile when a load
// runs past the end, readOnly/writeOnly for storing into a loading archive and the reverse, badClass
// and badSchema for class records, badIndex for a reference to nothing; CFileException passes
// through from the file. Writes are buffered: Flush or Close before reading the file.
//
// Ownership of loaded objects: ReadObject makes each object once and hands back the same pointer
// for every further reference to it, so whoever owns an object it reads calls ClaimObject, which
// refuses a second owner. When an object's own Serialize throws, ReadObject deletes it unless it
// has been claimed, then passes the exception on. After a failed load, Abort deletes every object
// of this load that nobody claimed (their destructors delete what they claimed), so a load in which
// every owner claims what it owns leaks nothing.
class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    CArchive(CFile* file, Mode mode);
    ~CArchive(); // flushes a storing archive, swallowing errors: call Close to see them
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_mode == load; }
    bool IsStoring() const { return m_mode == store; }
    CFile* GetFile() const { return m_file; }
    void Flush();
    void Close();

    // Raw bytes. Read throws endOfFile unless all count bytes are there.
    void Write(const void* data, std::size_t count);
    void Read(void* data, std::size_t count);

    CArchive& operator<<(std::uint8_t v);
    CArchive& operator<<(std::int8_t v) { return *this << static_cast<std::uint8_t>(v); }
    CArchive& operator<<(char v) { return *this << static_cast<std::uint8_t>(v); }
    CArchive& operator<<(std::uint16_t v);
    CArchive& operator<<(std::int16_t v) { return *this << static_cast<std::uint16_t>(v); }
    CArchive& operator<<(std::uint32_t v);
    CArchive& operator<<(std::int32_t v) { return *this << static_cast<std::uint32_t>(v); }
    CArchive& operator<<(std::uint64_t v);
    CArchive& operator<<(std::int64_t v) { return *this << static_cast<std::uint64_t>(v); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const CString& s);

    CArchive& operator>>(std::uint8_t& v);
    CArchive& operator>>(std::int8_t& v);
    CArchive& operator>>(char& v);
    CArchive& operator>>(std::uint16_t& v);
    CArchive& operator>>(std::int16_t& v);
    CArchive& operator>>(std::uint32_t& v);
    CArchive& operator>>(std::int32_t& v);
    CArchive& operator>>(std::uint64_t& v);
    CArchive& operator>>(std::int64_t& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(CString& s);

    void WriteString(const CString& s) { *this << s; }
    void WriteCount(std::uint32_t count);
    std::uint32_t ReadCount();

    // Object references. ReadObject with a class checks that what it reads is of that class (or
    // derived from it); null accepts any storable class.
    void WriteObject(const CObject* object);
    CObject* ReadObject(const CRuntimeClass* expected);
    // Records that the caller owns object (read from this archive). False when it is null or
    // already claimed: the caller should then fail the load (badIndex).
    bool ClaimObject(const CObject* object);
    // Deletes the objects of this load that nobody claimed; for a load that has failed.
    void Abort();

    // A class tag on its own (as a reference writes it, without an object).
    void WriteClass(const CRuntimeClass* rtc);
    const CRuntimeClass* ReadClass(const CRuntimeClass* expected = nullptr, std::uint16_t* schema = nullptr);

    // The document being loaded or stored; set by whoever opens the archive.
    CDocument* m_pDocument = nullptr;

    // Per-archive state that a layer above keeps for the length of one load or store (the value
    // objects' id map, for example). The archive owns it; one slot per key.
    struct State {
        virtual ~State() = default;
    };
    State* GetState(const void* key) const;
    void SetState(const void* key, std::unique_ptr<State> state);

private:
    void CheckStoring() const;
    void CheckLoading() const;
    void FillBuffer(std::size_t needed);
    void WriteTag(std::uint32_t number, bool isClass);
    const CRuntimeClass* ReadClassRecord(std::uint16_t* schema);
    const CRuntimeClass* LoadedClass(std::uint32_t index) const;

    CFile* m_file;
    Mode m_mode;
    std::vector<std::uint8_t> m_buffer; // store: bytes not yet written; load: bytes read ahead
    std::size_t m_bufferPos = 0;
    bool m_atEnd = false;

    // One counter for classes and objects; number 0 stays null.
    std::uint32_t m_nextNumber = 1;
    std::unordered_map<const CObject*, std::uint32_t> m_storedObjects;
    std::unordered_map<const CRuntimeClass*, std::uint32_t> m_storedClasses;
    struct LoadedEntry {
        const CRuntimeClass* cls = nullptr; // set for a class record
        CObject* object = nullptr;          // set for an object
        bool claimed = false;
    };
    std::vector<LoadedEntry> m_loaded; // index = number - 1
    std::unordered_map<const CObject*, std::size_t> m_loadedIndex;
    int m_depth = 0; // objects being loaded inside one another
    std::unordered_map<const void*, std::unique_ptr<State>> m_states;
};

// Typed object references: ar << pObject; ar >> pDerived (fails the load when the object read is
// not a T).
inline CArchive& operator<<(CArchive& ar, const CObject* object)
{
    ar.WriteObject(object);
    return ar;
}

template <class T>
requires std::is_base_of_v<CObject, T> CArchive& operator>>(CArchive& ar, T*& object)
{
    object = static_cast<T*>(ar.ReadObject(T::GetThisClass()));
    return ar;
}

} // namespace afx
