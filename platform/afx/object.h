#pragma once

#include <cstdint>
#include <string_view>

namespace afx {

class CObject;
class CArchive;

// Schema of a class that can be created dynamically but not stored.
inline constexpr std::uint16_t kNoSchema = 0xFFFF;

// One record per class that declares it (see the AFX_DECLARE_* macros below). Records are static
// constants; the serializable and creatable ones are entered in a process-wide table at start-up,
// so an archive can find a class by the name written in the file.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    std::uint16_t m_wSchema;           // kNoSchema: not storable
    CObject* (*m_pfnCreateObject)();   // null: not dynamically creatable
    const CRuntimeClass* m_pBaseClass; // null only for CObject

    // A new object of this class (the caller owns it), or null when the class cannot be created.
    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;

    // The creatable class registered under this name, or null.
    static const CRuntimeClass* FromName(std::string_view name);
    // Enters a record in the table; called by AFX_IMPLEMENT_DYNCREATE / AFX_IMPLEMENT_SERIAL.
    static void Register(const CRuntimeClass* rtc);
};

// Root of the framework's object hierarchy.
class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    // Stores into or loads from the archive; the root has no fields.
    virtual void Serialize(CArchive& ar);

    bool IsKindOf(const CRuntimeClass* rtc) const { return GetRuntimeClass()->IsDerivedFrom(rtc); }
    bool IsSerializable() const { return GetRuntimeClass()->m_wSchema != kNoSchema; }
    static constexpr const CRuntimeClass* GetThisClass() { return &classCObject; }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

namespace detail {
struct ClassRegistrar {
    explicit ClassRegistrar(const CRuntimeClass* rtc) { CRuntimeClass::Register(rtc); }
};
} // namespace detail

} // namespace afx

#define AFX_RUNTIME_CLASS(cls) (cls::GetThisClass())

// In the class body (public section follows):
#define AFX_DECLARE_DYNAMIC(cls)                                                        \
public:                                                                                 \
    static const ::afx::CRuntimeClass class##cls;                                       \
    static constexpr const ::afx::CRuntimeClass* GetThisClass() { return &class##cls; } \
    const ::afx::CRuntimeClass* GetRuntimeClass() const override { return &class##cls; }

#define AFX_DECLARE_DYNCREATE(cls) \
    AFX_DECLARE_DYNAMIC(cls)       \
    static ::afx::CObject* CreateObject();

#define AFX_DECLARE_SERIAL(cls) AFX_DECLARE_DYNCREATE(cls)

// In one source file, in the namespace of the class:
#define AFX_IMPLEMENT_RUNTIMECLASS_(cls, base, schema, create)                                             \
    const ::afx::CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), (schema), (create), \
                                                  base::GetThisClass()};

#define AFX_IMPLEMENT_DYNAMIC(cls, base) AFX_IMPLEMENT_RUNTIMECLASS_(cls, base, ::afx::kNoSchema, nullptr)

#define AFX_IMPLEMENT_DYNCREATE(cls, base)                                       \
    ::afx::CObject* cls::CreateObject() { return new cls; }                      \
    AFX_IMPLEMENT_RUNTIMECLASS_(cls, base, ::afx::kNoSchema, &cls::CreateObject) \
    namespace {                                                                  \
    const ::afx::detail::ClassRegistrar afxRegistrar##cls(&cls::class##cls);     \
    }

#define AFX_IMPLEMENT_SERIAL(cls, base, schema)                                                    \
    ::afx::CObject* cls::CreateObject() { return new cls; }                                        \
    AFX_IMPLEMENT_RUNTIMECLASS_(cls, base, static_cast<std::uint16_t>(schema), &cls::CreateObject) \
    namespace {                                                                                    \
    const ::afx::detail::ClassRegistrar afxRegistrar##cls(&cls::class##cls);                       \
    }
