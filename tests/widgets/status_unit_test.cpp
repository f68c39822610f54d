// The status panel: captions and tool tips per row, its lights' images, and
// rows that change only through their own slot.
#include "widgets/CStatusUnit.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMetaMethod>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One panel row in grid order: the caption and tool tip expected in columns 0 and 1, the slot's
// normalized signature for meta-object lookup, and captureless lambdas that become plain function
// pointers so tests can loop over the rows.
struct Row {
    const char* caption;
    const char* toolTip;
    const char* slot;
    void (*set)(CStatusUnit&, bool);
    bool (*get)(const CStatusUnit&);
};

// The order matches grid rows 0, 1 and 2; tests use the index r both for rows[r] and as the grid
// row.
const Row rows[] = {
    {"DARU:", "DARU connection status.", "setDaruStatus(bool)",
     [](CStatusUnit& p, bool on) { p.setDaruStatus(on); },
     [](const CStatusUnit& p) { return p.daruConnected(); }},
    {"zelph:", "zelph connection status.", "setMicStatus(bool)",
     [](CStatusUnit& p, bool on) { p.setMicStatus(on); },
     [](const CStatusUnit& p) { return p.micConnected(); }},
    {"cal. loaded:", "zelph calibration status.", "setCalStatus(bool)",
     [](CStatusUnit& p, bool on) { p.setCalStatus(on); },
     [](const CStatusUnit& p) { return p.calibrationLoaded(); }},
};

// Scales the light to the 16 x 16 the labels show and uses the ARGB32 format that shown() converts
// to, so the exact image comparison there holds only for identical pixels.
QImage light(const char* path) {
    return QPixmap(QString::fromLatin1(path))
        .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

class StatusUnitTest : public ::testing::Test {
protected:
    // Returns null if the layout is not a grid, the cell is empty or its widget is not a QLabel,
    // so callers can ASSERT on the result instead of dereferencing null.
    QLabel* cell(int row, int column) {
        auto* grid = qobject_cast<QGridLayout*>(panel.layout());
        if (grid == nullptr || grid->itemAtPosition(row, column) == nullptr)
            return nullptr;
        return qobject_cast<QLabel*>(grid->itemAtPosition(row, column)->widget());
    }

    // Which of the two lights row shows: 'c' check, 'd' delete, '?' neither.
    char shown(int row) {
        QLabel* icon = cell(row, 1);
        if (icon == nullptr)
            return '?';
        // Converted to the same format as check and cross before the exact comparison.
        const QImage image = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        if (image == check)
            return 'c';
        if (image == cross)
            return 'd';
        return '?';
    }

    // One character per row, rows 0..2: for example "cdc" when the first and last rows are on.
    std::string lights() { return {shown(0), shown(1), shown(2)}; }

    CStatusUnit panel;
    // Member initialisers run in declaration order, after panel is built; both load through the
    // resource paths of the images.
    const QImage check = light(":CZelphutil/Resources/smallCheck.png");
    const QImage cross = light(":CZelphutil/Resources/smallDelete.png");
};

TEST_F(StatusUnitTest, EachRowHasItsCaptionLightAndToolTip) {
    ASSERT_FALSE(check.isNull());
    ASSERT_FALSE(cross.isNull());
    // shown() can tell the lights apart only if the two scaled images differ.
    ASSERT_NE(check, cross);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(rows[r].caption);
        QLabel* caption = cell(r, 0);
        QLabel* icon = cell(r, 1);
        ASSERT_NE(caption, nullptr);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(caption->parentWidget(), &panel);
        EXPECT_EQ(icon->parentWidget(), &panel);

        EXPECT_EQ(caption->text(), QString::fromLatin1(rows[r].caption));
        EXPECT_EQ(caption->toolTip(), QString::fromLatin1(rows[r].toolTip));
        EXPECT_EQ(icon->toolTip(), QString::fromLatin1(rows[r].toolTip));
        EXPECT_TRUE(icon->text().isEmpty());
        EXPECT_TRUE(icon->hasScaledContents());
        EXPECT_EQ(icon->pixmap().size(), QSize(16, 16));

        const QFont font = caption->font();
        EXPECT_EQ(font.family(), QStringLiteral("Helvetica [Cronyx]"));
        EXPECT_EQ(font.pointSize(), 11);
        EXPECT_EQ(font.weight(), QFont::Normal);
        EXPECT_FALSE(font.italic());

        auto* grid = qobject_cast<QGridLayout*>(panel.layout());
        EXPECT_EQ(grid->itemAtPosition(r, 0)->alignment(), Qt::AlignRight);
        EXPECT_EQ(grid->itemAtPosition(r, 1)->alignment(), Qt::AlignLeft);
    }
    // A fresh panel shows the delete light on every row and reports every state as false.
    EXPECT_EQ(lights(), "ddd");
    EXPECT_FALSE(panel.daruConnected());
    EXPECT_FALSE(panel.micConnected());
    EXPECT_FALSE(panel.calibrationLoaded());
}

TEST_F(StatusUnitTest, EachSlotSwitchesOnlyItsOwnRow) {
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(rows[r].slot);
        std::string expected = "ddd";
        // All three rows are reset at the start of each pass, so a row set in an earlier pass
        // cannot leak into this one.
        panel.setDaruStatus(false);
        panel.setMicStatus(false);
        panel.setCalStatus(false);

        rows[r].set(panel, true);
        expected[static_cast<std::size_t>(r)] = 'c';
        EXPECT_EQ(lights(), expected);
        EXPECT_TRUE(rows[r].get(panel));
        // Repeating the same state must leave the lights unchanged.
        rows[r].set(panel, true);
        EXPECT_EQ(lights(), expected);

        rows[r].set(panel, false);
        EXPECT_EQ(lights(), "ddd");
        EXPECT_FALSE(rows[r].get(panel));
        rows[r].set(panel, false);
        EXPECT_EQ(lights(), "ddd");
    }
}

// Rows switched in any order keep their own states: Cal and Daru on gives "cdc"; then Mic on and
// Cal off gives "ccd".
TEST_F(StatusUnitTest, RowsKeepTheirOwnStates) {
    panel.setCalStatus(true);
    panel.setDaruStatus(true);
    EXPECT_EQ(lights(), "cdc");
    panel.setMicStatus(true);
    panel.setCalStatus(false);
    EXPECT_EQ(lights(), "ccd");
    EXPECT_TRUE(panel.daruConnected());
    EXPECT_TRUE(panel.micConnected());
    EXPECT_FALSE(panel.calibrationLoaded());
}

TEST_F(StatusUnitTest, SlotsAreReachableByTheirSignatures) {
    const QMetaObject* meta = panel.metaObject();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        // indexOfSlot needs the normalized signature, which the table stores; a negative index
        // means no such slot.
        const int index = meta->indexOfSlot(row.slot);
        ASSERT_GE(index, 0);
        const QMetaMethod method = meta->method(index);
        EXPECT_EQ(method.access(), QMetaMethod::Public);
        EXPECT_EQ(method.parameterNames(), QList<QByteArray>{"status"});
        // DirectConnection calls the slot synchronously, so lights() sees all three rows switched
        // on right after the loop.
        EXPECT_TRUE(method.invoke(&panel, Qt::DirectConnection, Q_ARG(bool, true)));
    }
    EXPECT_EQ(lights(), "ccc");
}

// The panel drawn on screen shows the light images at the lights' places;
// each light stretches its image over the label's own size.
TEST_F(StatusUnitTest, PaintsTheLightImages) {
    panel.setMicStatus(true);
    // adjustSize lays the panel out so the labels have their geometry before grab renders it.
    panel.adjustSize();
    const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(rows[r].caption);
        QLabel* icon = cell(r, 1);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->width(), 16);
        // On the opaque disc, above the mark, where the image is uniform.
        const QColor disc = (r == 1 ? check : cross).pixelColor(8, 3);
        const QColor shown = image.pixelColor(icon->x() + 8, icon->y() + icon->height() * 3 / 16);
        EXPECT_NEAR(shown.red(), disc.red(), 3);
        EXPECT_NEAR(shown.green(), disc.green(), 3);
        EXPECT_NEAR(shown.blue(), disc.blue(), 3);
    }
}

// Columns of `image` within `area` that hold text ink, and how many separate
// runs of such columns there are (a colon is a run of its own).
struct Ink {
    int left = -1;
    int right = -1;
    int runs = 0;
};

// A column counts as inked if any of its pixels has grey below 150. runs counts each blank-to-ink
// change: blank, ink, ink, blank, ink gives 2.
Ink inkIn(const QImage& image, const QRect& area) {
    Ink ink;
    bool inRun = false;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool inked = false;
        for (int y = area.top(); y <= area.bottom() && !inked; ++y)
            inked = qGray(image.pixel(x, y)) < 150;
        if (inked) {
            if (ink.left < 0)
                ink.left = x;
            ink.right = x;
            if (!inRun)
                ++ink.runs;
        }
        inRun = inked;
    }
    return ink;
}

// The caption as it looks with nothing to clip it: drawn alone, far from any edge.
Ink unclippedInk(const QLabel& caption) {
    // 20 pixels of margin left and right and 10 above and below keep the glyphs clear of the image
    // edges; the baseline is placed at 10 + ascent.
    const QFontMetrics metrics(caption.font());
    QImage image(metrics.horizontalAdvance(caption.text()) + 40, metrics.height() + 20,
                 QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(caption.font());
    painter.setPen(Qt::black);
    painter.drawText(20, 10 + metrics.ascent(), caption.text());
    painter.end();
    return inkIn(image, image.rect());
}

// In the window the panel is 120 pixels wide: every caption shows whole, its
// colon included, whichever face the font family resolves to; with room to
// spare the captions keep their 11 points.
TEST(StatusUnitCaptions, ShowWholeInThePanelsWidth) {
    for (const int width : {120, 300}) {
        SCOPED_TRACE(width);
        CStatusUnit panel;
        panel.setFixedWidth(width);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        auto* grid = qobject_cast<QGridLayout*>(panel.layout());
        ASSERT_NE(grid, nullptr);
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(rows[r].caption);
            auto* caption = qobject_cast<QLabel*>(grid->itemAtPosition(r, 0)->widget());
            ASSERT_NE(caption, nullptr);
            // caption->geometry() is in panel coordinates, which match the grabbed image because
            // grab renders the whole panel from its origin.
            const Ink shown = inkIn(image, caption->geometry());
            const Ink whole = unclippedInk(*caption);
            // An equal number of runs means no glyph, the colon included, was cut off; the ink's
            // extent must also agree within one pixel.
            EXPECT_EQ(shown.runs, whole.runs);
            EXPECT_NEAR(shown.right - shown.left, whole.right - whole.left, 1);
            if (width == 300) {
                EXPECT_EQ(caption->font().pointSizeF(), 11.0);
            }
        }
    }
}

} // namespace
