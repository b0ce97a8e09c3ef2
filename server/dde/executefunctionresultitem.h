#pragma once

// "<command>.Result": the result byte of the command's last reply, as decimal text. A request
// while no result is held waits for the next one; the function refuses the waiting requests when
// its command is refused or ends without a reply. User-interface thread only.

#include "server/dde/ddeitem.h"

#include <cstdint>
#include <string>

class ExecuteFunctionResultItem : public DdeItem {
public:
    explicit ExecuteFunctionResultItem(std::string command) : m_name(std::move(command) + ".Result") {}

    std::string GetName() const override { return m_name; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, m_name); }
    bool IsModifiable() const override { return false; }
    int OnRequest(int format) override;
    int OnAdvise(int format) override;
    bool Render(int format, std::ostream& os) override;

    // Stores the byte and answers the waiting requests and the advise links.
    void SetResult(std::uint8_t result);
    // Without a result until the next reply; the advise links keep the last one.
    void ClearResult() { m_hasResult = false; }
    bool HasResult() const { return m_hasResult; }

private:
    std::string m_name;
    bool m_hasResult = false;
    std::uint8_t m_result = 0;
};
