// What the on/off button paints: its colours in each state, where the lamp
// and its gradient lie, and which text it shows.
#include "widgets/COnOffButton.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

// Channel values 0..255 as colourNear compares them; there is no alpha because paint converts
// every grab to RGB32.
struct Rgb {
    int r, g, b;
};

// The two colours of one linear gradient, stop0 at its start point and stop1 at its end, which
// gradientAt blends between.
struct Gradient {
    Rgb stop0, stop1;
};

// The button's colour table: enabled and disabled gradient per ButtonColor.
struct ColorRow {
    const char* name;
    // The COnOffButton colour constant of this row; colorRow looks rows up by position, so each
    // row must sit at the index its constant has.
    int index;
    // enabled is expected while the button and its parent are enabled, disabled once either of
    // them is disabled.
    Gradient enabled, disabled;
};

const ColorRow colorTable[] = {
    {"Red", COnOffButton::Red, {{255, 0, 0}, {182, 0, 0}}, {{255, 105, 105}, {182, 105, 105}}},
    {"Green",
     COnOffButton::Green,
     {{29, 255, 20}, {29, 182, 20}},
     {{149, 255, 140}, {139, 182, 130}}},
    {"Yellow",
     COnOffButton::Yellow,
     {{250, 250, 20}, {180, 180, 20}},
     {{220, 220, 140}, {150, 150, 130}}},
    {"Grey",
     COnOffButton::Grey,
     {{230, 230, 230}, {150, 150, 150}},
     {{150, 150, 150}, {80, 80, 80}}},
};

// No bounds check: index must be one of the four constants in the table, so it lies in 0..3.
const ColorRow& colorRow(int index) {
    return colorTable[index];
}

// grab renders the widget into a pixmap without showing it; converting to RGB32 drops alpha so
// only the three channels take part in comparisons.
QImage paint(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Colour of the lamp at pixel (x, y): the gradient runs from (0.4 h, 0.4 w) to
// (0.8 h, 0.8 w), padded beyond both ends, sampled at the pixel's centre.
Rgb gradientAt(const Gradient& gradient, int w, int h, int x, int y) {
    const QPointF start(0.4 * h, 0.4 * w);
    const QPointF stop(0.8 * h, 0.8 * w);
    const QPointF d = stop - start;
    const QPointF p = QPointF(x + 0.5, y + 0.5) - start;
    // t is p projected onto d as a fraction of d's length. For pixel (60, 60) on a 100 x 100
    // button, p = (20.5, 20.5) and d = (40, 40), so t = 1640 / 3200 = 0.5125. Pixels before the
    // start clamp to 0 and pixels past the stop clamp to 1.
    const double t =
        std::clamp((p.x() * d.x() + p.y() * d.y()) / (d.x() * d.x() + d.y() * d.y()), 0.0, 1.0);
    // Adding 0.5 before truncating rounds to nearest, since every channel is nonnegative. For
    // example, red 255 to 182 at t = 0.5125 gives 217.59, which becomes 218.
    auto mix = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
    return {mix(gradient.stop0.r, gradient.stop1.r), mix(gradient.stop0.g, gradient.stop1.g),
            mix(gradient.stop0.b, gradient.stop1.b)};
}

::testing::AssertionResult colourNear(const QImage& image, int x, int y, Rgb expected,
                                      int tolerance = 2) {
    // Each channel must be within tolerance of the expected value; the default of 2 absorbs small
    // rounding differences between the painted gradient and gradientAt.
    const QColor c = image.pixelColor(x, y);
    if (std::abs(c.red() - expected.r) <= tolerance &&
        std::abs(c.green() - expected.g) <= tolerance &&
        std::abs(c.blue() - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    // The message names the pixel and both colours, so a failing EXPECT_TRUE shows which sample
    // was off and by how much.
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << c.red() << "," << c.green() << ","
           << c.blue() << ", expected " << expected.r << "," << expected.g << "," << expected.b;
}

// Black text on any of the gradients: every channel dark.
int darkPixels(const QImage& image, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts only when all three channels are below 90. The default red and green
            // gradients each keep one channel far above that, so only text reaches it.
            if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                ++count;
        }
    return count;
}

// On a 100 x 100 button the lamp spans 10..90 and the gradient runs from
// (40, 40) to (80, 80): these pixels lie inside the lamp, clear of its outline,
// before the start and beyond the final stop.
const int stop0Points[][2] = {{25, 25}, {20, 40}, {40, 20}};
// (86, 76) gives p = (46.5, 36.5) and p·d = 3320, which exceeds d·d = 3200, so t clamps to 1. The
// stop0 points all project to negative values, so t clamps to 0.
const int stop1Points[][2] = {{86, 76}, {76, 86}};

// ParentDisabled disables only the parent. The button then counts as disabled through Qt's
// propagation, and the test expects the disabled gradient just as for Disabled.
enum class Look { Enabled, Disabled, ParentDisabled };

struct StateCase {
    const char* name;
    bool checked;
    Look look;
};

const StateCase stateCases[] = {
    {"checked, enabled", true, Look::Enabled},
    {"unchecked, enabled", false, Look::Enabled},
    {"checked, disabled", true, Look::Disabled},
    {"unchecked, disabled", false, Look::Disabled},
    {"checked, parent disabled", true, Look::ParentDisabled},
    {"unchecked, parent disabled", false, Look::ParentDisabled},
};

// Runs every on colour against every off colour in all six states: 4 x 4 x 6 = 96 combinations,
// each on a fresh button.
TEST(OnOffButton, PaintsBothGradientEndsOfEveryColourInEveryState) {
    for (const ColorRow& on : colorTable) {
        for (const ColorRow& off : colorTable) {
            for (const StateCase& state : stateCases) {
                SCOPED_TRACE(std::string("on ") + on.name + ", off " + off.name + ", " +
                             state.name);
                // parent lives on the stack and owns button, so Qt deletes the button with it at
                // the end of each pass; the parent is what ParentDisabled switches off.
                QWidget parent;
                auto* button = new COnOffButton(&parent);
                button->setColors(on.index, off.index);
                button->setCheckable(true);
                button->setChecked(state.checked);
                button->resize(100, 100);
                if (state.look == Look::Disabled)
                    button->setEnabled(false);
                if (state.look == Look::ParentDisabled)
                    parent.setEnabled(false);
                // A checked button shows its on colour and an unchecked one its off colour.
                const ColorRow& row = state.checked ? on : off;
                const Gradient& expected = state.look == Look::Enabled ? row.enabled : row.disabled;

                const QImage image = paint(*button);
                for (const auto& p : stop0Points)
                    EXPECT_TRUE(colourNear(image, p[0], p[1], expected.stop0));
                for (const auto& p : stop1Points)
                    EXPECT_TRUE(colourNear(image, p[0], p[1], expected.stop1));
                // (60, 60) lies between the ends, where t is about 0.51, so this checks the
                // interpolation itself and not only the padded ends.
                EXPECT_TRUE(colourNear(image, 60, 60, gradientAt(expected, 100, 100, 60, 60)));
            }
        }
    }
}

// x coordinates of the gradient come from the height, y from the width:
// on a non-square button the colours in between show it.
TEST(OnOffButton, GradientGeometryFollowsTheButtonsSize) {
    struct Case {
        int w, h;
        int points[4][2];
    };
    // On 50 x 100 the gradient runs from (40, 20) to (80, 40), and on 100 x 50 from (20, 40) to
    // (40, 80). A gradient built from x = width would give other colours at these points.
    const Case cases[] = {
        {30, 25, {{22, 8}, {8, 18}, {15, 14}, {6, 6}}},
        {50, 100, {{40, 60}, {10, 30}, {25, 50}, {30, 80}}},
        {100, 50, {{60, 40}, {30, 10}, {50, 25}, {80, 30}}},
    };
    // Red is the on colour of a button whose colours were never set, as the out-of-range test
    // shows, and these buttons are checked.
    const Gradient& red = colorRow(COnOffButton::Red).enabled;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        COnOffButton button;
        button.setCheckable(true);
        button.setChecked(true);
        button.resize(c.w, c.h);
        const QImage image = paint(button);
        for (const auto& p : c.points)
            EXPECT_TRUE(colourNear(image, p[0], p[1], gradientAt(red, c.w, c.h, p[0], p[1])));
    }
}

// The outline is a 1-pixel pen centred on the lamp's edges, so an edge at L
// touches pixels L - 1 and L: a lamp at left L and width W covers L - 1..L + W.
TEST(OnOffButton, LampSitsInsideTenPercentMarginsAndMovesWhileDown) {
    struct Case {
        const char* name;
        bool down;
        int left, top;
    };
    // The expected top-left corner of the lamp: (3, 2) while up, one pixel further right and down
    // while pressed.
    const Case cases[] = {{"up", false, 3, 2}, {"down", true, 4, 3}};
    const int width = 24, height = 21; // the lamp of a 30 x 25 button
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COnOffButton button;
        button.resize(30, 25);
        button.setDown(c.down);
        ASSERT_EQ(button.isDown(), c.down);
        const QImage image = paint(button);
        // Pixel (0, 0) lies outside the lamp in both cases, so it samples the widget's background.
        const QColor background = image.pixelColor(0, 0);

        int first = -1, last = -1;
        // Row 12 crosses the lamp near its vertical middle. With left 3 and width 24, the outline
        // spans columns 2..27.
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, 12) != background) {
                if (first < 0)
                    first = x;
                last = x;
            }
        EXPECT_EQ(first, c.left - 1);
        EXPECT_EQ(last, c.left + width);

        first = last = -1;
        // Column 15 crosses the lamp horizontally near its middle. With top 2 and height 21, the
        // outline spans rows 1..23.
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(15, y) != background) {
                if (first < 0)
                    first = y;
                last = y;
            }
        EXPECT_EQ(first, c.top - 1);
        EXPECT_EQ(last, c.top + height);

        // Just inside the outline the lamp is filled.
        const Gradient& green = colorRow(COnOffButton::Green).enabled;
        // c.left + 1 is the first column inside the outline; an unchecked button with default
        // colours shows green.
        EXPECT_TRUE(colourNear(image, c.left + 1, 12, gradientAt(green, 30, 25, c.left + 1, 12)));
    }
}

// An argument outside the colour constants leaves that side at its default (Red on, Green off),
// while a valid partner in the same call still takes effect.
TEST(OnOffButton, OutOfRangeColourIndexLeavesItsPairAlone) {
    struct Case {
        const char* name;
        int onArg, offArg;
        int onShown, offShown;
    };
    const Case cases[] = {
        {"on 7, off Yellow", 7, COnOffButton::Yellow, COnOffButton::Red, COnOffButton::Yellow},
        {"on -1, off Grey", -1, COnOffButton::Grey, COnOffButton::Red, COnOffButton::Grey},
        {"on Grey, off 4", COnOffButton::Grey, 4, COnOffButton::Grey, COnOffButton::Green},
        {"both out of range", -2, 99, COnOffButton::Red, COnOffButton::Green},
        {"Yellow both", COnOffButton::Yellow, COnOffButton::Yellow, COnOffButton::Yellow,
         COnOffButton::Yellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(enabled ? "enabled" : "disabled");
            COnOffButton button;
            button.setColors(c.onArg, c.offArg);
            button.setCheckable(true);
            button.setEnabled(enabled);
            button.resize(100, 100);
            for (const bool checked : {true, false}) {
                // One button is toggled between both states, so both colours of a single setColors
                // call are checked.
                button.setChecked(checked);
                const ColorRow& row = colorRow(checked ? c.onShown : c.offShown);
                const Gradient& expected = enabled ? row.enabled : row.disabled;
                const QImage image = paint(button);
                // On a 100 x 100 button, (25, 25) lies before the gradient's start and (86, 76)
                // past its end.
                EXPECT_TRUE(colourNear(image, 25, 25, expected.stop0)) << "checked " << checked;
                EXPECT_TRUE(colourNear(image, 86, 76, expected.stop1)) << "checked " << checked;
            }
        }
    }
}

TEST(OnOffButton, NewButtonIsNotCheckableAndShowsNoText) {
    COnOffButton button;
    EXPECT_FALSE(button.isCheckable());
    button.resize(100, 100);
    // 12..88 lies inside the lamp (10..90) and clear of its outline, so any dark pixel there would
    // be text.
    EXPECT_EQ(darkPixels(paint(button), 12, 12, 88, 88), 0);
    EXPECT_TRUE(button.text().isEmpty());
}

TEST(OnOffButton, ShowsTheTextOfItsCheckedState) {
    struct Case {
        const char* name;
        const char* onText;
        const char* offText;
        bool checked;
        bool textShown;
    };
    // Only the text belonging to the current checked state is painted; an empty text for that
    // state means no dark pixels at all.
    const Case cases[] = {
        {"checked shows on text", "M", "", true, true},
        {"unchecked shows off text", "M", "", false, false},
        {"checked hides off text", "", "M", true, false},
        {"unchecked shows off text", "", "M", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(enabled ? "enabled" : "disabled");
            COnOffButton button;
            button.setTexts(QString::fromLatin1(c.onText), QString::fromLatin1(c.offText));
            button.setCheckable(true);
            button.setChecked(c.checked);
            button.setEnabled(enabled);
            button.resize(100, 100);
            const QImage image = paint(button);
            const int textPixels = darkPixels(image, 12, 12, 88, 88);
            if (c.textShown) {
                EXPECT_GT(textPixels, 0);
                // Centred: as much of the text left of the middle as right of it.
                const int leftHalf = darkPixels(image, 12, 12, 49, 88);
                // Column 49 splits 12..88 into a 38-column and a 39-column half. The tolerance, a
                // quarter of all text pixels plus 2, allows for the glyph's own asymmetry.
                EXPECT_NEAR(leftHalf, textPixels - leftHalf, textPixels / 4 + 2);
            } else {
                EXPECT_EQ(textPixels, 0);
            }
        }
    }
}

// setText is the QAbstractButton text; the button is expected to paint none of it, only its on/off
// texts.
TEST(OnOffButton, DrawsNoInheritedButtonText) {
    COnOffButton button;
    button.setText(QStringLiteral("WWWW"));
    button.resize(100, 100);
    EXPECT_EQ(darkPixels(paint(button), 12, 12, 88, 88), 0);
}

} // namespace
