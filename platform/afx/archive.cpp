/*
 * Turns values and object graphs into bytes and back through one buffer, which collects output
 * when storing and holds bytes read ahead when loading. The operators and the count, tag and class
 * methods all end in Write or Read, which check the mode. Storing numbers classes and objects with
 * m_nextNumber, while loading takes the number from the position in m_loaded. Both sides must
 * therefore add entries in the same order: a new class first, then the object, then whatever its
 * Serialize reaches. An object's fields must likewise be read in the order they were written.
 */
#include "platform/afx/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace afx {

namespace {
// Serves as the limit for buffered output, the least amount asked of the file in one read, and the
// slice size for long strings.
constexpr std::size_t kBufferSize = 64 * 1024;
// How a reference's first WORD is read: 0 is null, 0xFFFF starts a class record, 0x7FFF says that
// a DWORD with the number follows, a set top bit marks a class number, and anything else is an
// object number.
constexpr std::uint16_t kNullTag = 0x0000;
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kBigTag = 0x7FFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint32_t kBigClassTag = 0x80000000u;
// Numbers stop at 31 bits because the top bit of the DWORD form marks a class.
constexpr std::uint32_t kMaxNumber = 0x7FFFFFFFu;
constexpr std::size_t kMaxClassName = 255;
// Far deeper than any real object graph; keeps a crafted file from exhausting the stack.
constexpr int kMaxDepth = 256;

[[noreturn]] void Fail(CArchiveException::Cause cause) { throw CArchiveException(cause); }

// Shifting instead of copying memory makes the result independent of the host's byte order: 0x1234
// becomes 34 12.
template <class U>
void PutLE(std::uint8_t* out, U v)
{
    for (std::size_t i = 0; i < sizeof(U); ++i)
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <class U>
U GetLE(const std::uint8_t* in)
{
    U v = 0;
    // Each byte is widened to U before the shift; as a plain int it could not be shifted by the up
    // to 56 bits that a 64-bit value needs.
    for (std::size_t i = 0; i < sizeof(U); ++i)
        v = static_cast<U>(v | (static_cast<U>(in[i]) << (8 * i)));
    return v;
}
} // namespace

CArchive::CArchive(CFile* file, Mode mode) : m_file(file), m_mode(mode)
{
    if (IsStoring())
        m_buffer.reserve(kBufferSize);
}

CArchive::~CArchive()
{
    if (IsStoring() && m_file) {
        // An exception leaving a destructor would end the program, so a failed last flush is
        // dropped here.
        try {
            Flush();
        } catch (...) {
        }
    }
    // Objects still in the load table belong to their readers; nothing to free here.
}

void CArchive::CheckStoring() const
{
    // The file is null after Close, so use of a closed archive gives genericException whatever its
    // mode.
    if (!m_file)
        Fail(CArchiveException::genericException);
    if (!IsStoring())
        Fail(CArchiveException::readOnly);
}

void CArchive::CheckLoading() const
{
    if (!m_file)
        Fail(CArchiveException::genericException);
    if (!IsLoading())
        Fail(CArchiveException::writeOnly);
}

void CArchive::Flush()
{
    if (IsStoring() && m_file && !m_buffer.empty()) {
        m_file->Write(m_buffer.data(), m_buffer.size());
        // Cleared only after Write has returned; if it throws, the bytes are still in the buffer.
        m_buffer.clear();
        m_file->Flush();
    }
}

void CArchive::Close()
{
    Flush();
    m_file = nullptr;
}

void CArchive::Write(const void* data, std::size_t count)
{
    CheckStoring();
    const auto* p = static_cast<const std::uint8_t*>(data);
    // With 60000 bytes waiting, 10000 more would pass 65536, so the old bytes go out first and the
    // new ones are buffered. A block of 65536 or more that doesn't fit skips the buffer; the flush
    // before it keeps the bytes in order.
    if (m_buffer.size() + count > kBufferSize) {
        Flush();
        if (count >= kBufferSize) {
            m_file->Write(p, count);
            return;
        }
    }
    m_buffer.insert(m_buffer.end(), p, p + count);
}

void CArchive::FillBuffer(std::size_t needed)
{
    // Keeps the unread tail and reads more until `needed` bytes are available or the file ends.
    if (m_bufferPos > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_bufferPos));
        m_bufferPos = 0;
    }
    while (m_buffer.size() < needed && !m_atEnd) {
        std::size_t old = m_buffer.size();
        // Even a two-byte request asks for 64 KiB, so the small reads that follow are served from
        // memory.
        std::size_t want = std::max(needed - old, kBufferSize);
        m_buffer.resize(old + want);
        std::size_t got = m_file->Read(m_buffer.data() + old, want);
        // A short read is not the end of the file: the buffer is trimmed to what arrived and the
        // loop asks again. Only a read of zero bytes sets m_atEnd.
        m_buffer.resize(old + got);
        if (got == 0)
            m_atEnd = true;
    }
}

// Takes what is buffered and refills when that runs out: for 100 bytes with 30 at hand it copies
// 30, refills, then copies 70. If the file ends midway, the caller's memory has already been
// partly overwritten when endOfFile is thrown.
void CArchive::Read(void* data, std::size_t count)
{
    CheckLoading();
    auto* p = static_cast<std::uint8_t*>(data);
    while (count > 0) {
        std::size_t available = m_buffer.size() - m_bufferPos;
        if (available == 0) {
            FillBuffer(std::min(count, kBufferSize));
            available = m_buffer.size() - m_bufferPos;
            if (available == 0)
                Fail(CArchiveException::endOfFile);
        }
        std::size_t n = std::min(available, count);
        std::memcpy(p, m_buffer.data() + m_bufferPos, n);
        m_bufferPos += n;
        p += n;
        count -= n;
    }
}

CArchive& CArchive::operator<<(std::uint8_t v)
{
    Write(&v, 1);
    return *this;
}

CArchive& CArchive::operator<<(std::uint16_t v)
{
    std::uint8_t b[2];
    PutLE(b, v);
    Write(b, sizeof b);
    return *this;
}

CArchive& CArchive::operator<<(std::uint32_t v)
{
    std::uint8_t b[4];
    PutLE(b, v);
    Write(b, sizeof b);
    return *this;
}

CArchive& CArchive::operator<<(std::uint64_t v)
{
    std::uint8_t b[8];
    PutLE(b, v);
    Write(b, sizeof b);
    return *this;
}

CArchive& CArchive::operator<<(float v) { return *this << std::bit_cast<std::uint32_t>(v); }
CArchive& CArchive::operator<<(double v) { return *this << std::bit_cast<std::uint64_t>(v); }

CArchive& CArchive::operator<<(const CString& s)
{
    CheckStoring();
    std::size_t n = s.size();
    // 254 characters take the one-byte prefix, 255 the three-byte one. 65534 already needs the
    // seven-byte form, because 0xFFFE in the WORD is the wide-character marker that loading
    // refuses.
    if (n < 0xFF) {
        *this << static_cast<std::uint8_t>(n);
    } else if (n < 0xFFFE) {
        *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(n);
    } else {
        if (n > std::numeric_limits<std::uint32_t>::max())
            Fail(CArchiveException::genericException);
        *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(0xFFFF) << static_cast<std::uint32_t>(n);
    }
    Write(s.data(), n);
    return *this;
}

CArchive& CArchive::operator>>(std::uint8_t& v)
{
    Read(&v, 1);
    return *this;
}

// Signed, character and floating types are read as the unsigned type of the same width and their
// bits reinterpreted, so 0xFF becomes -1 here.
CArchive& CArchive::operator>>(std::int8_t& v)
{
    std::uint8_t u;
    *this >> u;
    v = static_cast<std::int8_t>(u);
    return *this;
}

CArchive& CArchive::operator>>(char& v)
{
    std::uint8_t u;
    *this >> u;
    v = static_cast<char>(u);
    return *this;
}

CArchive& CArchive::operator>>(std::uint16_t& v)
{
    std::uint8_t b[2];
    Read(b, sizeof b);
    v = GetLE<std::uint16_t>(b);
    return *this;
}

CArchive& CArchive::operator>>(std::int16_t& v)
{
    std::uint16_t u;
    *this >> u;
    v = static_cast<std::int16_t>(u);
    return *this;
}

CArchive& CArchive::operator>>(std::uint32_t& v)
{
    std::uint8_t b[4];
    Read(b, sizeof b);
    v = GetLE<std::uint32_t>(b);
    return *this;
}

CArchive& CArchive::operator>>(std::int32_t& v)
{
    std::uint32_t u;
    *this >> u;
    v = static_cast<std::int32_t>(u);
    return *this;
}

CArchive& CArchive::operator>>(std::uint64_t& v)
{
    std::uint8_t b[8];
    Read(b, sizeof b);
    v = GetLE<std::uint64_t>(b);
    return *this;
}

CArchive& CArchive::operator>>(std::int64_t& v)
{
    std::uint64_t u;
    *this >> u;
    v = static_cast<std::int64_t>(u);
    return *this;
}

CArchive& CArchive::operator>>(float& v)
{
    std::uint32_t u;
    *this >> u;
    v = std::bit_cast<float>(u);
    return *this;
}

CArchive& CArchive::operator>>(double& v)
{
    std::uint64_t u;
    *this >> u;
    v = std::bit_cast<double>(u);
    return *this;
}

CArchive& CArchive::operator>>(CString& s)
{
    CheckLoading();
    std::uint8_t b;
    *this >> b;
    std::uint32_t n = b;
    if (b == 0xFF) {
        std::uint16_t w;
        *this >> w;
        n = w;
        if (w == 0xFFFE)
            Fail(CArchiveException::genericException); // wide-character marker
        if (w == 0xFFFF)
            *this >> n;
    }
    // Read in slices so that a bogus length in a short file fails without a huge allocation.
    std::string text;
    while (text.size() < n) {
        std::size_t slice = std::min<std::size_t>(n - text.size(), kBufferSize);
        std::size_t old = text.size();
        text.resize(old + slice);
        Read(text.data() + old, slice);
    }
    // Assigned only once every character has arrived, so a failed load leaves s as it was.
    s.assign(std::move(text));
    return *this;
}

void CArchive::WriteCount(std::uint32_t count)
{
    // 65534 takes two bytes; 65535 takes six, since 0xFFFF as a WORD announces the DWORD.
    if (count < 0xFFFF) {
        *this << static_cast<std::uint16_t>(count);
    } else {
        *this << static_cast<std::uint16_t>(0xFFFF) << count;
    }
}

std::uint32_t CArchive::ReadCount()
{
    std::uint16_t w;
    *this >> w;
    if (w != 0xFFFF)
        return w;
    std::uint32_t n;
    *this >> n;
    return n;
}

void CArchive::WriteTag(std::uint32_t number, bool isClass)
{
    // Class 5 becomes 0x8005 and object 5 becomes 0x0005. The largest short number, 0x7FFE, gives
    // 0xFFFE for a class, so a short tag can't be mistaken for 0xFFFF or 0x7FFF.
    if (number < kBigTag) {
        *this << static_cast<std::uint16_t>(isClass ? (kClassTag | number) : number);
    } else {
        *this << kBigTag << (isClass ? (kBigClassTag | number) : number);
    }
}

void CArchive::WriteClass(const CRuntimeClass* rtc)
{
    CheckStoring();
    if (!rtc || rtc->m_wSchema == kNoSchema)
        Fail(CArchiveException::badClass);
    // The full record is written once per archive; later uses of the class cost only a tag.
    auto it = m_storedClasses.find(rtc);
    if (it != m_storedClasses.end()) {
        WriteTag(it->second, true);
        return;
    }
    if (m_nextNumber > kMaxNumber)
        Fail(CArchiveException::genericException);
    std::size_t len = std::strlen(rtc->m_lpszClassName);
    *this << kNewClassTag << rtc->m_wSchema << static_cast<std::uint16_t>(len);
    Write(rtc->m_lpszClassName, len);
    // The record takes a number of its own, matching the entry that ReadClassRecord adds when
    // loading.
    m_storedClasses.emplace(rtc, m_nextNumber++);
}

// For two objects of one new class, the first writes a class record (number 1) and is object 2;
// the second writes tag 0x8001 and is object 3. Storing the first again writes just 0x0002.
void CArchive::WriteObject(const CObject* object)
{
    CheckStoring();
    if (!object) {
        *this << kNullTag;
        return;
    }
    auto it = m_storedObjects.find(object);
    if (it != m_storedObjects.end()) {
        WriteTag(it->second, false);
        return;
    }
    WriteClass(object->GetRuntimeClass());
    if (m_nextNumber > kMaxNumber)
        Fail(CArchiveException::genericException);
    // Numbered before its fields, so a reference back to it from inside finds it.
    m_storedObjects.emplace(object, m_nextNumber++);
    // Serialize works in both directions and so isn't const; the cast lets callers store const
    // objects.
    const_cast<CObject*>(object)->Serialize(*this);
}

const CRuntimeClass* CArchive::ReadClassRecord(std::uint16_t* schema)
{
    std::uint16_t fileSchema, len;
    *this >> fileSchema >> len;
    // Checked before the read because the name goes into a fixed array. It has no terminator,
    // hence the string_view with a length.
    if (len == 0 || len > kMaxClassName)
        Fail(CArchiveException::badClass);
    char name[kMaxClassName];
    Read(name, len);
    const CRuntimeClass* rtc = CRuntimeClass::FromName(std::string_view(name, len));
    if (!rtc || rtc->m_wSchema == kNoSchema)
        Fail(CArchiveException::badClass);
    // The schema must match exactly; neither an older nor a newer one is accepted.
    if (rtc->m_wSchema != fileSchema)
        Fail(CArchiveException::badSchema);
    if (schema)
        *schema = fileSchema;
    m_loaded.push_back({rtc, nullptr});
    return rtc;
}

const CRuntimeClass* CArchive::LoadedClass(std::uint32_t index) const
{
    // Entries for objects have a null cls, so a class tag that carries an object's number is
    // refused as well as one out of range.
    if (index == 0 || index > m_loaded.size() || !m_loaded[index - 1].cls)
        Fail(CArchiveException::badIndex);
    return m_loaded[index - 1].cls;
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* expected, std::uint16_t* schema)
{
    CheckLoading();
    std::uint16_t tag;
    *this >> tag;
    const CRuntimeClass* rtc = nullptr;
    if (tag == kNewClassTag) {
        rtc = ReadClassRecord(schema);
    } else if (tag == kBigTag) {
        std::uint32_t big;
        *this >> big;
        if (!(big & kBigClassTag))
            Fail(CArchiveException::badIndex);
        rtc = LoadedClass(big & ~kBigClassTag);
    } else if (tag & kClassTag) {
        rtc = LoadedClass(tag & ~kClassTag);
    } else {
        // Null and object numbers end up here, since only a class may stand in this place.
        Fail(CArchiveException::badIndex);
    }
    if (schema)
        *schema = rtc->m_wSchema;
    if (expected && !rtc->IsDerivedFrom(expected))
        Fail(CArchiveException::badClass);
    return rtc;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected)
{
    CheckLoading();
    std::uint16_t tag;
    *this >> tag;
    if (tag == kNullTag)
        return nullptr;

    std::uint32_t objectIndex = 0;
    const CRuntimeClass* rtc = nullptr;
    if (tag == kNewClassTag) {
        rtc = ReadClassRecord(nullptr);
    } else if (tag == kBigTag) {
        std::uint32_t big;
        *this >> big;
        if (big & kBigClassTag)
            rtc = LoadedClass(big & ~kBigClassTag);
        else
            objectIndex = big;
    } else if (tag & kClassTag) {
        rtc = LoadedClass(tag & ~kClassTag);
    } else {
        objectIndex = tag;
    }

    // No class means a back-reference. The entry's object is null when the number belongs to a
    // class record or to an object whose load failed.
    if (!rtc) {
        if (objectIndex == 0 || objectIndex > m_loaded.size())
            Fail(CArchiveException::badIndex);
        CObject* known = m_loaded[objectIndex - 1].object;
        if (!known)
            Fail(CArchiveException::badIndex);
        if (expected && !known->IsKindOf(expected))
            Fail(CArchiveException::badClass);
        return known;
    }

    // Tested before anything is created, so a wrong class leaves no object to delete.
    if (expected && !rtc->IsDerivedFrom(expected))
        Fail(CArchiveException::badClass);
    if (m_loaded.size() >= kMaxNumber || m_depth >= kMaxDepth)
        Fail(CArchiveException::genericException);
    CObject* object = rtc->CreateObject();
    if (!object)
        Fail(CArchiveException::badClass);
    // Kept as an index, not a reference, because nested ReadObject calls grow m_loaded and may
    // move its entries.
    std::size_t slot = m_loaded.size();
    // Entered before Serialize, as in WriteObject, so the numbers agree and a field that refers
    // back to this object finds it.
    m_loaded.push_back({nullptr, object});
    m_loadedIndex[object] = slot;
    ++m_depth;
    try {
        object->Serialize(*this);
    } catch (...) {
        --m_depth;
        // Clearing the entry before the delete keeps Abort from deleting the object a second time;
        // a claimed one is left to its owner.
        if (!m_loaded[slot].claimed) {
            m_loaded[slot].object = nullptr;
            m_loadedIndex.erase(object);
            delete object;
        }
        throw;
    }
    --m_depth;
    return object;
}

bool CArchive::ClaimObject(const CObject* object)
{
    // Null and objects that did not come from this archive both end at the false return.
    auto it = object ? m_loadedIndex.find(object) : m_loadedIndex.end();
    if (it == m_loadedIndex.end())
        return false;
    LoadedEntry& e = m_loaded[it->second];
    if (e.claimed)
        return false;
    e.claimed = true;
    return true;
}

void CArchive::Abort()
{
    std::vector<CObject*> orphans;
    for (LoadedEntry& e : m_loaded) {
        if (e.object && !e.claimed)
            orphans.push_back(e.object);
        // Claimed entries are cleared too, and all of this happens before the first delete, so no
        // destructor runs while the table still holds pointers and a second Abort finds nothing to
        // do.
        e.object = nullptr;
    }
    m_loadedIndex.clear();
    for (CObject* o : orphans)
        delete o;
}

// The archive keeps ownership; the pointer is good until SetState replaces or erases the key or
// the archive is destroyed.
CArchive::State* CArchive::GetState(const void* key) const
{
    auto it = m_states.find(key);
    return it == m_states.end() ? nullptr : it->second.get();
}

// A null state removes the slot; a new one destroys the state stored there before.
void CArchive::SetState(const void* key, std::unique_ptr<State> state)
{
    if (state)
        m_states[key] = std::move(state);
    else
        m_states.erase(key);
}

} // namespace afx
