#pragma once

#include "server/dde/ddeitem.h"

// An item that is always ready in text and nothing else: it can be requested, never advised or
// poked. The list items of every topic and the system items are of this kind; WriteText gives the
// characters, the final NUL is added here.
class DdeReadyTextItem : public DdeItem {
public:
    explicit DdeReadyTextItem(std::string name) : m_name(std::move(name)) {}

    std::string GetName() const override { return m_name; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, m_name); }
    bool IsModifiable() const override { return false; }
    int OnRequest(int format) override;
    bool Render(int format, std::ostream& os) override;

protected:
    virtual void WriteText(std::ostream& os) = 0;

private:
    std::string m_name;
};
