// The toggle button as a real widget: size, clicks and its three looks pixel by pixel.

#include "client/controls/tbtogglebutton.h"
#include "platform/vcl/ui/form.h"
#include "tests/support/qtapplication.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace client;
using namespace vcl;

namespace {

// Drives a real toggle button on a shown form and reads its pixels back from a grabbed image. The
// fixture builds form and button afresh for each test, gives the on and off faces different
// colours and counts state changes through a notify event. The tests check the size against
// measured captions, one event per real change of state, and chosen edge and face pixels in the
// four on and enabled combinations.
struct Counter : TObject {
    void Changed(TObject*) { ++count; }
    int count = 0;
};

class ToggleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm(nullptr);
        toggle = new TBToggleButton(form);
        toggle->SetParent(form);
        toggle->SetBounds(10, 10, 20, 18);
        toggle->SetOnText("True");
        toggle->SetOffText("False");
        toggle->SetOnColor(clRed);
        toggle->SetOffColor(clLime);
        toggle->SetOnTextColor(clNavy);
        toggle->SetOffTextColor(clNavy);
        toggle->SetOnButtonStateChange(TNotifyEvent(&counter, &Counter::Changed));
        form->Show();
    }
    // Only the form is deleted, because it owns the button. The counter is a member, so it is
    // still alive while the button goes.
    void TearDown() override { delete form; }

    TColor At(const QImage& image, int x, int y) { return FromQColor(QColor(image.pixel(x, y))); }
    // Stops at the first matching pixel. The wanted colour goes through ColorToRGB because a
    // system colour such as clGrayText is an index, while a pixel holds plain RGB.
    bool Has(const QImage& image, TColor color)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (At(image, x, y) == ColorToRGB(color))
                    return true;
        return false;
    }

    Counter counter;
    TForm* form = nullptr;
    TBToggleButton* toggle = nullptr;
};

TEST_F(ToggleTest, ItGrowsToFitTheWiderCaptionAndNeverDrawsBelow17)
{
    // Measuring with the toggle's own font lets the expected width follow whatever font the
    // machine provides.
    TCanvas& probe = *new TCanvas;
    probe.Font().Assign(toggle->Font());
    const int wide = std::max(probe.TextWidth("True"), probe.TextWidth("False"));
    delete &probe;
    EXPECT_GE(toggle->Height(), 17);
    EXPECT_GE(toggle->Width(), wide + 8);
    const QImage image = toggle->Widget()->grab().toImage();
    EXPECT_EQ(image.height(), toggle->Height());
    EXPECT_EQ(image.width(), toggle->Width());
    // Also without captions.
    TBToggleButton bare(nullptr);
    // The height of 10 is raised to 17; the width stays 20, as no caption asks for more.
    bare.SetBounds(0, 0, 20, 10);
    EXPECT_EQ(bare.Height(), 17);
    EXPECT_EQ(bare.Width(), 20);
}

TEST_F(ToggleTest, EachClickFlipsItOnceAndSettingTheSameStateFiresNothing)
{
    QTest::mouseClick(toggle->Widget(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(toggle->ButtonOn());
    EXPECT_EQ(counter.count, 1);
    QTest::mouseClick(toggle->Widget(), Qt::RightButton, {}, QPoint(4, 4));
    EXPECT_FALSE(toggle->ButtonOn());
    EXPECT_EQ(counter.count, 2);
    // The right click has already switched it off, so this changes nothing and the count stays at
    // 2.
    toggle->SetButtonOn(false);
    EXPECT_EQ(counter.count, 2);
    toggle->SetButtonOn(true);
    EXPECT_EQ(counter.count, 3);
}

TEST_F(ToggleTest, RaisedSunkenAndDisabledLooks)
{
    struct Case {
        const char* what;
        bool on;
        bool enabled;
        TColor topLeft, inner1, bottomRight, innerBottom, face;
        TColor text;
        // Caption colour of the opposite enabled state, which must appear nowhere in the image.
        TColor noText;
    };
    const Case cases[] = {
        {"off", false, true, clBtnHighlight, clBtnFace, cl3DDkShadow, clBtnShadow, clLime, clNavy, clGrayText},
        {"on", true, true, clBtnShadow, cl3DDkShadow, clBtnHighlight, clBtnFace, clRed, clNavy, clGrayText},
        {"disabled on", true, false, clBtnShadow, cl3DDkShadow, clBtnHighlight, clBtnFace, clBtnFace, clGrayText,
         clNavy},
        {"disabled off", false, false, clBtnHighlight, clBtnFace, cl3DDkShadow, clBtnShadow, clBtnFace, clGrayText,
         clNavy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toggle->SetButtonOn(c.on);
        toggle->SetEnabled(c.enabled);
        const QImage image = toggle->Widget()->grab().toImage();
        const int w = image.width();
        const int h = image.height();
        EXPECT_EQ(At(image, 0, 0), ColorToRGB(c.topLeft));
        // One row above the bottom here, and one below the top on the right edge, keeps clear of
        // the corners where light and dark edges meet.
        EXPECT_EQ(At(image, 0, h - 2), ColorToRGB(c.topLeft));
        EXPECT_EQ(At(image, 1, 1), ColorToRGB(c.inner1));
        EXPECT_EQ(At(image, w - 1, h - 1), ColorToRGB(c.bottomRight));
        EXPECT_EQ(At(image, w - 1, 1), ColorToRGB(c.bottomRight));
        EXPECT_EQ(At(image, w - 2, h - 2), ColorToRGB(c.innerBottom));
        EXPECT_EQ(At(image, 3, h / 2), ColorToRGB(c.face));
        EXPECT_TRUE(Has(image, c.text));
        EXPECT_FALSE(Has(image, c.noText));
    }
}

} // namespace
