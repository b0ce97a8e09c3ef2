#include "server/dde/itemlocale.h"

#include <memory>
#include <string>

namespace {

// The user's numeric punctuation without grouping.
class RemoveGrouping : public std::numpunct_byname<char> {
public:
    explicit RemoveGrouping(const std::string& name) : std::numpunct_byname<char>(name) {}

protected:
    std::string do_grouping() const override { return {}; }
};

} // namespace

std::locale MakeDdeItemLocale(const char* name)
{
    try {
        std::locale base(name);
        auto facet = std::make_unique<RemoveGrouping>(name);
        return std::locale(base, facet.release());
    } catch (const std::exception&) {
        // The environment names a locale that is not installed.
        return std::locale(std::locale::classic(), new RemoveGrouping("C"));
    }
}

const std::locale& DdeItemLocale()
{
    static const std::locale locale = MakeDdeItemLocale("");
    return locale;
}
