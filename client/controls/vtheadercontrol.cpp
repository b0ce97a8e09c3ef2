/*
 * Builds the header's sections from a fixed table, in column order.
 */
#include "client/controls/vtheadercontrol.h"

namespace client {

TVTHeaderControl::TVTHeaderControl(vcl::TComponent* owner) : vcl::THeaderControl(owner)
{
    struct Section {
        int width;
        const char* caption;
    };
    // Position counts: the second entry, 20 wide with a blank caption, heads the icon column. The
    // widths add up to 620, and the seven entries match the string grid's seven columns.
    static const Section sections[] = {{80, "Control"}, {20, " "},      {90, "Category"},    {90, "Block"},
                                       {90, "Field"},   {100, "Value"}, {150, "Description"}};
    for (const Section& s : sections) {
        vcl::THeaderSection* section = AddSection();
        section->SetWidth(s.width);
        section->SetText(s.caption);
        section->SetAlignment(vcl::TAlignment::taCenter);
    }
}

} // namespace client
