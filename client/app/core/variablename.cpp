/*
 * Splits a dotted variable name into category, block and field, and joins captions back into such
 * a name. SetName stores and parses; Build composes a name and passes it through SetName, so the
 * parts reflect the result.
 */
#include "client/app/core/variablename.h"

namespace client {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

} // namespace

void TVariableName::SetName(const std::string& name)
{
    m_name = name;
    Parse();
}

void TVariableName::Parse()
{
    m_kind = kPlain;
    m_category.clear();
    m_block.clear();
    m_field.clear();
    m_hasCategory = false;
    m_hasBlock = false;

    // Splitting runs from the right, so extra dots stay in the category: "a.b.c.d" gives field
    // "d", block "c" and category "a.b". A name without a dot is all field.
    const std::size_t lastDot = m_name.rfind('.');
    if (lastDot == std::string::npos) {
        m_field = m_name;
        return;
    }
    m_field = m_name.substr(lastDot + 1);
    const std::string rest = m_name.substr(0, lastDot);
    const std::size_t blockDot = rest.rfind('.');
    if (blockDot != std::string::npos) {
        m_hasCategory = true;
        m_hasBlock = true;
        m_category = rest.substr(0, blockDot);
        m_block = rest.substr(blockDot + 1);
        return;
    }
    m_hasBlock = true;
    // Reached only with exactly one dot. The prefix is cut from the block and kept as the kind, so
    // m_hasCategory stays false although GetCategory returns a caption.
    if (StartsWith(rest, kServicePrefix)) {
        m_kind = kService;
        m_block = rest.substr(std::string(kServicePrefix).size());
    } else if (StartsWith(rest, kConfigurePrefix)) {
        m_kind = kConfigure;
        m_block = rest.substr(std::string(kConfigurePrefix).size());
    } else {
        m_block = rest;
    }
}

std::string TVariableName::GetCategory() const
{
    switch (m_kind) {
    case kService: return kServiceCaption;
    case kConfigure: return kConfigureCaption;
    case kPlain: break;
    }
    return m_category;
}

std::string TVariableName::Build(const std::string& categoryCaption, const std::string& blockCaption,
                                 const std::string& field)
{
    std::string name;
    if (categoryCaption == kServiceCaption) {
        name = kServicePrefix + blockCaption + "." + field;
    } else if (categoryCaption == kConfigureCaption) {
        name = kConfigurePrefix + blockCaption + "." + field;
    } else {
        if (categoryCaption != kNoCategoryCaption) {
            name += categoryCaption + ".";
        }
        if (blockCaption != kNoBlockCaption) {
            name += blockCaption + ".";
        }
        name += field;
    }
    SetName(name);
    return name;
}

TVariableName& VariableName()
{
    // One instance is shared, so its parts hold only until the next SetName or Build by any
    // caller.
    static TVariableName instance;
    return instance;
}

} // namespace client
