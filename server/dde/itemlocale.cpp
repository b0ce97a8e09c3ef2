#include "server/dde/itemlocale.h"

#include <string>

namespace {

// The user's numeric punctuation without grouping.
class RemoveGrouping : public std::numpunct_byname<char> {
public:
    explicit RemoveGrouping(const std::string& name) : std::numpunct_byname<char>(name) {}

protected:
    std::string do_grouping() const override { return {}; }
};

std::locale makeItemLocale()
{
    try {
        return std::locale(std::locale(""), new RemoveGrouping(""));
    } catch (const std::exception&) {
        // The environment names a locale that is not installed.
        return std::locale(std::locale::classic(), new RemoveGrouping("C"));
    }
}

} // namespace

const std::locale& DdeItemLocale()
{
    static const std::locale locale = makeItemLocale();
    return locale;
}
