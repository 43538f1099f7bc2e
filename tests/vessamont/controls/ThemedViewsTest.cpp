// The palette and the themed views: their drawing steps, and what they put on a real X screen.
#include <gtest/gtest.h>

#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/window.h>

#include <thread>
#include <vector>

#include "Vessamont_Connect/controls/HomeContentView.h"
#include "Vessamont_Connect/controls/KivoBox.h"
#include "Vessamont_Connect/controls/KivoClipView.h"
#include "Vessamont_Connect/controls/KivoScrollView.h"
#include "Vessamont_Connect/controls/KivoTabView.h"
#include "Vessamont_Connect/controls/KivoTableRowView.h"
#include "Vessamont_Connect/controls/KivoView.h"
#include "Vessamont_Connect/controls/KivoViewTabHeader.h"
#include "Vessamont_Connect/controls/VessaMontColors.h"
#include "support/GtkTestDisplay.h"
#include "vessamont/ColourExpectations.h"

using testsupport::GtkTestDisplay;
using testsupport::Rgb;
using namespace vessamont;

TEST(VessaMontColorsTest, EachColourIsOneObjectWithItsSpaceAndComponents) {
    struct Case {
        // A pointer to the accessor, not a stored colour, lets the loop call it twice and compare
        // what the two reads return.
        const Color& (*read)();
        ColorSpace space;
        double red, green, blue;
    };
    const Case cases[] = {
        {&VessaMontColors::gray22, ColorSpace::sRGB, 0.22, 0.22, 0.22},
        {&VessaMontColors::gray09, ColorSpace::sRGB, 0.09, 0.09, 0.09},
        {&VessaMontColors::gray50, ColorSpace::sRGB, 0.5, 0.5, 0.5},
        {&VessaMontColors::gray85, ColorSpace::sRGB, 0.85, 0.85, 0.85},
        {&VessaMontColors::accentBlue, ColorSpace::deviceRGB, 0.21, 0.62, 0.98},
        {&VessaMontColors::gray15, ColorSpace::deviceRGB, 0.15, 0.15, 0.15},
    };
    for (const Case& c : cases) {
        const Color& first = c.read();
        // Addresses are compared because two equal copies would pass a comparison by value.
        EXPECT_EQ(&first, &c.read()) << "a second read made another colour";
        EXPECT_EQ(first.space, c.space);
        EXPECT_DOUBLE_EQ(first.red, c.red);
        EXPECT_DOUBLE_EQ(first.green, c.green);
        EXPECT_DOUBLE_EQ(first.blue, c.blue);
        EXPECT_DOUBLE_EQ(first.alpha, 1.0);
    }
}

TEST(VessaMontColorsTest, ConcurrentFirstReadsGetTheSameObject) {
    // Each thread writes its own slot, so no lock is needed. A slot left null would fail the
    // comparison below.
    std::vector<const Color*> seen(8, nullptr);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // start.
        readers.emplace_back([&seen, i] { seen[i] = &VessaMontColors::gray50(); });
    }
    // Joining comes before the slots are read: it makes the writes visible here, and destroying a
    // thread that is still joinable would end the program.
    for (auto& reader : readers) {
        reader.join();
    }
    for (const Color* color : seen) {
        EXPECT_EQ(color, &VessaMontColors::gray50());
    }
}

// The steps are computed from bounds alone, so this test needs no display and can try sizes too
// small to look at.
TEST(ThemedDrawingTest, DrawingStepsFollowTheBoundsAndNeverGoNegative) {
    const Color& gray22 = VessaMontColors::gray22();
    const Color& gray09 = VessaMontColors::gray09();
    const Color& blue = VessaMontColors::accentBlue();
    using K = DrawOp::Kind;

    // The frame is 20 shorter than the bounds: 100 - 20 = 80. Its y of 0 is the bottom edge, since
    // the screen test below finds the same rectangle from 20 to 100 when counted from the top.
    EXPECT_EQ(KivoBox::drawOps({0, 0, 200, 100}), (DrawOps{{K::stroke, {0, 0, 200, 80}, gray22, 2.0}}));
    // At height 20 the frame shrinks to 0 and is still stroked; at 19 it would be -1, and no step
    // is made.
    EXPECT_EQ(KivoBox::drawOps({0, 0, 200, 20}), (DrawOps{{K::stroke, {0, 0, 200, 0}, gray22, 2.0}}));
    EXPECT_TRUE(KivoBox::drawOps({0, 0, 200, 19}).empty());

    // Order matters, as later steps paint over earlier ones: gray22 covers the whole header, then
    // gray09 covers the lower 40 - 13 = 27 and leaves the band on top.
    EXPECT_EQ(KivoViewTabHeader::drawOps({0, 0, 300, 40}),
              (DrawOps{{K::fill, {0, 0, 300, 40}, gray22, 0}, {K::fill, {0, 0, 300, 27}, gray09, 0}}));
    // At height 13 nothing is left below the band, so the second fill is dropped. Unlike the box's
    // frame, a height of 0 makes no step here.
    EXPECT_EQ(KivoViewTabHeader::drawOps({0, 0, 300, 13}), (DrawOps{{K::fill, {0, 0, 300, 13}, gray22, 0}}));
    EXPECT_EQ(KivoViewTabHeader::drawOps({0, 0, 300, 5}), (DrawOps{{K::fill, {0, 0, 300, 5}, gray22, 0}}));

    // An origin other than 0, 0 shows that the fill uses the rectangle it is given and does not
    // start again from the corner.
    const Rect r{3, 4, 120, 24};
    EXPECT_TRUE(KivoTableRowView::drawSelectionOps(SelectionHighlightStyle::none, r).empty());
    for (auto style : {SelectionHighlightStyle::regular, SelectionHighlightStyle::sourceList}) {
        EXPECT_EQ(KivoTableRowView::drawSelectionOps(style, r), (DrawOps{{K::fill, r, blue, 0}}));
    }
}

class ThemedViewsOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
    }
};

TEST_F(ThemedViewsOnScreenTest, BoxFrameLiesTwentyPointsBelowTheTopOverTheBaseColour) {
    Gtk::Window window;
    // White is far from the palette's greys, so a pixel the box leaves unpainted cannot be
    // mistaken for its frame.
    window.override_background_color(Gdk::RGBA("rgb(255,255,255)"));
    KivoBox box;
    box.set_size_request(200, 100);
    window.add(box);
    ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(window));
    // Saved ahead of the pixel checks, so the picture exists even when one of them fails.
    GtkTestDisplay::saveScreenshot(window, "kivo-box");
    // The pixel positions below hold for a height of exactly 100, so any other allocation stops
    // the test here.
    ASSERT_EQ(box.get_allocated_height(), 100);

    // A 2-point line centred on the outline (0, 20, 200, 80): pixels 20 (inner half) and 99.
    EXPECT_COLOR(GtkTestDisplay::screenPixel(box, 100, 20), VessaMontColors::gray22());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(box, 100, 99), VessaMontColors::gray22());
    // The side lines are centred on x 0 and x 200, so just their inner halves, pixels 0 and 199,
    // lie within the box.
    EXPECT_COLOR(GtkTestDisplay::screenPixel(box, 0, 60), VessaMontColors::gray22());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(box, 199, 60), VessaMontColors::gray22());
    // Above the frame and inside it, the window's own colour.
    EXPECT_EQ(GtkTestDisplay::screenPixel(box, 100, 10), (Rgb{255, 255, 255}));
    // The top line covers y 19 to 21, which makes row 18 the nearest one wholly clear of it.
    EXPECT_EQ(GtkTestDisplay::screenPixel(box, 100, 18), (Rgb{255, 255, 255}));
    EXPECT_EQ(GtkTestDisplay::screenPixel(box, 100, 60), (Rgb{255, 255, 255}));
}

TEST_F(ThemedViewsOnScreenTest, TabHeaderShowsItsBandOverTheDeepBackground) {
    Gtk::Window window;
    KivoViewTabHeader header;
    header.set_size_request(300, 40);
    window.add(header);
    ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(window));
    GtkTestDisplay::saveScreenshot(window, "kivo-view-tab-header");

    EXPECT_COLOR(GtkTestDisplay::screenPixel(header, 150, 0), VessaMontColors::gray22());
    // The band is 40 - 27 = 13 rows high, rows 0 to 12, so this row and the next pin the border
    // between the colours to the pixel.
    EXPECT_COLOR(GtkTestDisplay::screenPixel(header, 150, 12), VessaMontColors::gray22());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(header, 150, 13), VessaMontColors::gray09());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(header, 299, 39), VessaMontColors::gray09());
}

TEST_F(ThemedViewsOnScreenTest, SelectedRowIsAccentBlueAndAnUnselectedOneIsNot) {
    Gtk::Window window;
    Gtk::ListBox list;
    KivoTableRowView first;
    KivoTableRowView second;
    KivoTableRowView third;
    third.setSelectionHighlightStyle(SelectionHighlightStyle::none);
    for (KivoTableRowView* row : {&first, &second, &third}) {
        row->set_size_request(160, 30);
        list.append(*row);
    }
    // With single selection, choosing the third row would deselect the first, and both have to be
    // selected at once.
    list.set_selection_mode(Gtk::SELECTION_MULTIPLE);
    window.add(list);
    ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(window));
    list.select_row(first);
    list.select_row(third);
    // The selection changed after the first draw, so the screen shows it only once another draw is
    // done.
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window));
    GtkTestDisplay::saveScreenshot(window, "kivo-table-row-view");
    ASSERT_TRUE(first.is_selected());
    ASSERT_EQ(first.get_allocated_width(), 160) << first.get_allocated_height();

    EXPECT_COLOR(GtkTestDisplay::screenPixel(first, 80, 15), VessaMontColors::accentBlue());
    // The corner shows that the fill reaches the row's edges, with no inset or rounding.
    EXPECT_COLOR(GtkTestDisplay::screenPixel(first, 0, 0), VessaMontColors::accentBlue());
    const Rgb blue = testsupport::eightBit(0.21, 0.62, 0.98);
    // The bytes fit a scale of 256 cut down to whole numbers: 0.21 gives 53.76, 0.62 gives 158.72
    // and 0.98 gives 250.88. Rounding 0.21 x 255 = 53.55 would give 54 instead.
    EXPECT_EQ(blue, (Rgb{53, 158, 250}));
    // The margin of 8 makes this check stricter: a shade merely close to the accent fails as well.
    EXPECT_FALSE(testsupport::near(GtkTestDisplay::screenPixel(second, 80, 15), blue, 8));
    // Selected, but its table asks for no highlight: neither the kit's fill nor the theme's.
    const Rgb unhighlighted = GtkTestDisplay::screenPixel(third, 80, 15);
    EXPECT_FALSE(testsupport::near(unhighlighted, blue, 8));
    // Equality with an unselected row also catches a highlight in some colour other than the
    // accent.
    EXPECT_EQ(unhighlighted, GtkTestDisplay::screenPixel(second, 80, 15));
}

TEST_F(ThemedViewsOnScreenTest, FillsLieAroundTheirChildren) {
    Gtk::Window window;
    HomeContentView home;
    KivoView panel;
    Gtk::Label label("Text");
    KivoScrollView scroll;
    KivoClipView clip;
    KivoView inner;
    KivoTabView tabs;
    KivoView page;
    home.set_orientation(Gtk::ORIENTATION_VERTICAL);
    home.set_spacing(20);
    // The margins keep the children off the edges of the outer view, so its own fill shows at (5,
    // 5). The list's type is spelled out because the pointers have different types and none could
    // be deduced.
    for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{&panel, &scroll, &tabs}) {
        child->set_margin_start(10);
        child->set_margin_end(10);
    }
    panel.set_margin_top(10);
    tabs.set_margin_bottom(10);
    panel.set_size_request(200, 60);
    panel.pack_start(label, false, false, 0);
    home.pack_start(panel, false, false, 0);
    inner.set_size_request(40, 40);
    // Centring keeps the inner view at its 40 by 40 request; stretched, it would cover the clip
    // view's corner, which is sampled below.
    inner.set_halign(Gtk::ALIGN_CENTER);
    inner.set_valign(Gtk::ALIGN_CENTER);
    clip.add(inner);
    scroll.add(clip);
    scroll.set_size_request(200, 100);
    home.pack_start(scroll, false, false, 0);
    page.set_size_request(200, 60);
    tabs.append_page(page, "One");
    home.pack_start(tabs, false, false, 0);
    window.add(home);
    ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(window));
    GtkTestDisplay::saveScreenshot(window, "themed-fills");

    EXPECT_COLOR(GtkTestDisplay::screenPixel(home, 5, 5), VessaMontColors::gray09());
    // Sampled near the far corner, away from the label packed at the start, so that no glyph is
    // hit.
    EXPECT_COLOR(GtkTestDisplay::screenPixel(panel, 190, 50), VessaMontColors::gray22());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(clip, 5, 5), VessaMontColors::gray09());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(inner, 20, 20), VessaMontColors::gray22());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(page, 100, 30), VessaMontColors::gray22());
    // Just inside the right end of the tab strip, beyond the single tab. The position comes from
    // the allocated width because the tabs may be stretched past their page's request.
    EXPECT_COLOR(GtkTestDisplay::screenPixel(tabs, tabs.get_allocated_width() - 3, 3), VessaMontColors::gray22());
}
