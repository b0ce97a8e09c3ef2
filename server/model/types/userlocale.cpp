/*
 * Builds the numeric locale and the month names from environment variables, without changing the
 * process's global locale. Both functions choose a locale name through the same lookup, and each
 * has its own fallback when that name cannot be used.
 */
#include "server/model/types/userlocale.h"

#include <cstdlib>
#include <langinfo.h>
#include <stdexcept>

#include "platform/afx/datetime.h"

namespace {

std::string EnvLocaleName(const char* category)
{
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        const char* v = std::getenv(var);
        // A variable set to an empty string counts as unset, so an empty LC_ALL lets LANG=de_DE
        // through.
        if (v && *v)
            return v;
    }
    return "C";
}

class NoGrouping : public std::numpunct_byname<char> {
public:
    explicit NoGrouping(const std::string& name) : std::numpunct_byname<char>(name) {}

protected:
    std::string do_grouping() const override { return {}; }
};

} // namespace

std::locale UserTextLocale()
{
    std::string name = EnvLocaleName("LC_NUMERIC");
    try {
        // The new locale owns the facet and deletes it with its last reference.
        return std::locale(std::locale::classic(), new NoGrouping(name));
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

std::array<std::string, 12> UserMonthAbbreviations()
{
    std::array<std::string, 12> names;
    std::string name = EnvLocaleName("LC_TIME");
    locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
    for (int i = 0; i < 12; ++i) {
        const char* text = loc ? nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), loc) : nullptr;
        names[static_cast<std::size_t>(i)] = text && *text ? text : afx::kEnglishMonthAbbrev[i];
    }
    if (loc)
        freelocale(loc);
    return names;
}
