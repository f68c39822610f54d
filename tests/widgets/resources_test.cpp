// The images are compiled into the executable and found by the paths the
// widgets and the window use.
#include <QColor>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace {

enum class Tint { None, Green, Red };

struct Image {
    const char* path;
    int width;
    int height;
    Tint tint; // of the disc behind the mark, for the lights
};

const Image images[] = {
    {":CZelphutil/Resources/tarvo.png", 509, 433, Tint::None},
    {":CZelphutil/Resources/smallCheck.png", 16, 16, Tint::Green},
    {":CZelphutil/Resources/smallDelete.png", 16, 16, Tint::Red},
    {":CZelphutil/Resources/check.png", 256, 256, Tint::Green},
    {":CZelphutil/Resources/delete.png", 256, 256, Tint::Red},
};

TEST(Resources, EveryImageLoadsAtItsSize) {
    for (const Image& expected : images) {
        SCOPED_TRACE(expected.path);
        const QImage image(QString::fromLatin1(expected.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), expected.width);
        EXPECT_EQ(image.height(), expected.height);
    }
}

TEST(Resources, LightsShowTheirColourAboveTheMark) {
    for (const Image& expected : images) {
        if (expected.tint == Tint::None)
            continue;
        SCOPED_TRACE(expected.path);
        const QImage image(QString::fromLatin1(expected.path));
        ASSERT_FALSE(image.isNull());
        // On the disc, between its top edge and the mark.
        const QColor disc = image.pixelColor(expected.width / 2, expected.height / 8);
        EXPECT_EQ(disc.alpha(), 255);
        if (expected.tint == Tint::Green)
            EXPECT_GT(disc.green(), disc.red() + 60);
        else
            EXPECT_GT(disc.red(), disc.green() + 60);
        // Corners are transparent: the light sits on any background.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

} // namespace
