#pragma once

// Splits a variable (DDE item) name into category, block and field, and builds one back from the
// captions the Explorer tree shows. One instance for the program (VariableName()); each call
// replaces the previous name, so read the parts before the next SetName or Build. Names of any
// length. User-interface thread only.

#include <cstdint>
#include <string>

namespace client {

inline constexpr const char* kServicePrefix = "Service: ";
inline constexpr const char* kConfigurePrefix = "Configure: ";
inline constexpr const char* kServiceCaption = "<<Service>>";
inline constexpr const char* kConfigureCaption = "<<Configure>>";
inline constexpr const char* kNoCategoryCaption = "<<no category>>";
inline constexpr const char* kNoBlockCaption = "<<no block>>";

class TVariableName {
public:
    enum Kind : std::uint8_t { kService = 0, kConfigure = 1, kPlain = 2 };

    void SetName(const std::string& name);
    void Parse();

    const std::string& Name() const { return m_name; }
    Kind GetKind() const { return m_kind; }
    // "<<Service>>" / "<<Configure>>" for prefixed names, else the category (empty when none).
    std::string GetCategory() const;
    std::string GetBlock() const { return m_block; }
    std::string GetField() const { return m_field; }
    bool HasCategory() const { return m_hasCategory; }
    bool HasBlock() const { return m_hasBlock; }

    // The full name for these captions; it also becomes the current name (parsed).
    std::string Build(const std::string& categoryCaption, const std::string& blockCaption, const std::string& field);

private:
    std::string m_name;
    std::string m_category;
    std::string m_block;
    std::string m_field;
    bool m_hasCategory = false;
    bool m_hasBlock = false;
    Kind m_kind = kPlain;
};

// The program's instance.
TVariableName& VariableName();

} // namespace client
