/*
 * Implements run-time class records: a chain of base pointers for kind tests and a table that
 * finds registered records by name.
 */
#include "platform/afx/object.h"

#include <map>
#include <string>

namespace afx {

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), kNoSchema, nullptr, nullptr};

namespace {
// Built on first use, because registrars in other source files may run before this file's own
// statics are initialised.
std::map<std::string, const CRuntimeClass*, std::less<>>& ClassTable()
{
    static std::map<std::string, const CRuntimeClass*, std::less<>> table;
    return table;
}
} // namespace

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Compares record addresses, not names; a class counts as derived from itself.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base)
            return true;
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name)
{
    auto& table = ClassTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

void CRuntimeClass::Register(const CRuntimeClass* rtc) { ClassTable()[rtc->m_lpszClassName] = rtc; }

void CObject::Serialize(CArchive&) {}

} // namespace afx
