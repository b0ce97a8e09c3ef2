// A component's status panel: which panel of the bar it addresses, and the bar going away.

#include "client/lib/bastatuspanel.h"
#include "platform/vcl/statusbar.h"

#include <gtest/gtest.h>

#include <memory>

using client::TBAStatusPanel;

namespace {

// Panel texts live in a plain vector that a test can read directly. Access goes through at(),
// which throws on a bad index, so a wrong index from the panel fails the test instead of writing
// past the end.
class Bar : public vcl::TCustomStatusBar {
public:
    explicit Bar(int panels) : texts(static_cast<std::size_t>(panels)) {}
    int PanelCount() const override { return static_cast<int>(texts.size()); }
    std::string PanelText(int i) const override { return texts.at(static_cast<std::size_t>(i)); }
    void SetPanelText(int i, const std::string& t) override { texts.at(static_cast<std::size_t>(i)) = t; }
    std::vector<std::string> texts;
};

// Forwards the bar's destruction, as every component with a status panel does.
class Holder : public vcl::TComponent {
public:
    Holder() : panel(this) {}
    TBAStatusPanel panel;

protected:
    void Notification(vcl::TComponent* c, vcl::TOperation op) override
    {
        vcl::TComponent::Notification(c, op);
        // The component is passed on whichever one it is, so StatusBarDestroyed has to compare it
        // with its own bar.
        if (op == vcl::opRemove) {
            panel.StatusBarDestroyed(c);
        }
    }
};

TEST(StatusPanel, AddressesAPanelOnlyWithinTheBar)
{
    // The index is stored even when it addresses nothing: with 3 panels, index 3 is kept but
    // Panel() gives -1. Without a bar, index 2 is not kept and reads back as 0.
    struct Case {
        int panels; // -1: no bar
        int index;
        int storedIndex;
        int panel;
    } cases[] = {
        {3, 0, 0, 0}, {3, 2, 2, 2}, {3, 3, 3, -1}, {3, 7, 7, -1}, {3, -1, -1, -1}, {0, 1, 1, -1}, {-1, 2, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.panels << " panels, index " << c.index);
        std::unique_ptr<Bar> bar = c.panels >= 0 ? std::make_unique<Bar>(c.panels) : nullptr;
        Holder holder;
        holder.panel.SetStatusBar(bar.get());
        holder.panel.SetPanelIndex(c.index);
        EXPECT_EQ(holder.panel.PanelIndex(), c.storedIndex);
        EXPECT_EQ(holder.panel.Panel(), c.panel);
        holder.panel.SetText("Active.");
        EXPECT_EQ(holder.panel.GetText(), c.panel >= 0 ? "Active." : "");
        if (bar) {
            // When c.panel is -1 it equals no i, so all texts must stay empty.
            for (int i = 0; i < bar->PanelCount(); ++i) {
                EXPECT_EQ(bar->texts[static_cast<std::size_t>(i)], i == c.panel ? "Active." : "");
            }
        }
    }
}

TEST(StatusPanel, ForgetsTheBarWhenItIsFreed)
{
    Holder holder;
    auto bar = std::make_unique<Bar>(2);
    holder.panel.SetStatusBar(bar.get());
    // A nonzero index, so that the return to 0 after the bar is freed can be seen.
    holder.panel.SetPanelIndex(1);
    holder.panel.SetText("Not Active.");
    EXPECT_EQ(bar->texts[1], "Not Active.");
    bar.reset();
    EXPECT_EQ(holder.panel.StatusBar(), nullptr);
    EXPECT_EQ(holder.panel.PanelIndex(), 0);
    holder.panel.SetText("after"); // must not reach the freed bar
    EXPECT_EQ(holder.panel.GetText(), "");

    // A panel freed before its bar leaves nothing behind in the bar.
    auto other = std::make_unique<Bar>(1);
    {
        Holder shortLived;
        shortLived.panel.SetStatusBar(other.get());
    }
    // A link left to shortLived would make the bar notify a dead object here.
    other.reset();
}

} // namespace
