#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

#include "platform/afx/archive.h"

// Objects stored in an archive as references that name their class by a 16-bit factory number:
// null flag (BYTE, 1 = none), factory number (WORD), object id (DWORD), and the body at the first
// reference to that id within the archive. Ids are numbered 1, 2, ... per archive as objects are
// first written. Factories exist only for the length of one load or store; their numbers follow
// construction order (see typefactories.h for the numbered set). Used on one thread at a time.
//
// Failures throw afx::CArchiveException: a number with no factory, a factory that makes nothing,
// storing an object whose class has no factory, a null or repeated reference where an owned object
// is expected; endOfFile when the archive ends inside a reference. A body reader's own exception
// passes through unchanged.
namespace Dynamic {

class CBase {
public:
    CBase() = default;
    // The loading constructor of every stored class takes the archive; the base reads nothing.
    explicit CBase(afx::CArchive&) {}
    virtual ~CBase() = default;
    // Writes the object's body.
    virtual void Store(afx::CArchive&) const {}
};

class CFactoryBase {
public:
    CFactoryBase();          // takes the next number
    virtual ~CFactoryBase(); // gives the number back
    CFactoryBase(const CFactoryBase&) = delete;
    CFactoryBase& operator=(const CFactoryBase&) = delete;

    // A new object whose body has been read from the archive (the caller owns it), or null.
    virtual CBase* Create(afx::CArchive& ar) = 0;
    virtual const char* GetName() const = 0;
    virtual std::size_t GetObjectSize() const = 0;
    std::uint16_t GetNumber() const { return m_number; }

protected:
    // Enters this factory under the name and its number (replacing what was there), and removes it.
    void Enter(const char* name);
    void Leave(const char* name);

private:
    std::uint16_t m_number;
};

// The factory of one class T: T derives from CBase and has a constructor T(afx::CArchive&) that
// reads the body.
template <class T>
class CFactory : public CFactoryBase {
public:
    CFactory() { Enter(typeid(T).name()); }
    ~CFactory() override { Leave(typeid(T).name()); }
    CBase* Create(afx::CArchive& ar) override { return new T(ar); }
    const char* GetName() const override { return typeid(T).name(); }
    std::size_t GetObjectSize() const override { return sizeof(T); }
};

// Holds the place of a number whose class files no longer contain; in neither map, so a reference
// with its number fails the load.
class ObsoleteTypeFactory : public CFactoryBase {
public:
    CBase* Create(afx::CArchive&) override { return nullptr; }
    const char* GetName() const override { return "Obsolete"; }
    std::size_t GetObjectSize() const override { return 0; }
};

// Forgets the objects of earlier loads and stores; every archive also starts with an empty map.
void ResetObjectMap();

// Writes a reference to object (null allowed) and, the first time in this archive, its body.
void WriteObject(afx::CArchive& ar, const CBase* object);
// Reads a reference: null, an object read before in this archive, or a new one (owned by the
// caller).
CBase* ReadObject(afx::CArchive& ar);
// Reads a reference to an object that the caller will own: null and references to an object read
// before in this archive fail the load, so one object never ends up in two places.
std::unique_ptr<CBase> ReadOwnedObject(afx::CArchive& ar);

// The factory registered under a number or a class name, or null (for tests and diagnostics).
CFactoryBase* FindFactory(std::uint16_t number);
CFactoryBase* FindFactory(const char* typeName);
// The number the next factory will take minus one: 0 when none exists.
std::uint16_t LastFactoryNumber();

} // namespace Dynamic
