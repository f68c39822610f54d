/*
 * Paints a checkable push button as a rounded lamp filled with a two-stop linear gradient.
 * setColors takes, from a fixed table indexed by ButtonColor, four gradients: on and off, each
 * enabled and disabled. setTexts sets the two captions. paintEvent picks one gradient and one
 * caption from the checked and enabled state on every repaint. The constructor starts with a red
 * on lamp, a green off lamp and empty captions.
 */
#include "widgets/COnOffButton.h"

#include <QColor>
#include <QPainter>
#include <QRect>
#include <iterator>

namespace {

// The colours placed at gradient positions 0 and 1.
struct ColorPair {
    QColor stop0;
    QColor stop1;
};

struct ButtonColors {
    ColorPair enabled;
    ColorPair disabled;
};

// Indexed by COnOffButton::ButtonColor. Grey darkens when disabled; the
// others turn pale.
const ButtonColors buttonColors[] = {
    /* Red */ {{{255, 0, 0}, {182, 0, 0}}, {{255, 105, 105}, {182, 105, 105}}},
    /* Green */ {{{29, 255, 20}, {29, 182, 20}}, {{149, 255, 140}, {139, 182, 130}}},
    /* Yellow */ {{{250, 250, 20}, {180, 180, 20}}, {{220, 220, 140}, {150, 150, 130}}},
    /* Grey */ {{{230, 230, 230}, {150, 150, 150}}, {{150, 150, 150}, {80, 80, 80}}},
};

// Bounds the indices accepted by setColors, so a row added to buttonColors is accepted without
// further change.
constexpr int buttonColorCount = static_cast<int>(std::size(buttonColors));

// Only the colour stops are set here; paintEvent gives each copy its start and final stop from the
// widget's size.
[[nodiscard]] QLinearGradient gradientOf(const ColorPair& pair) {
    QLinearGradient gradient;
    gradient.setColorAt(0, pair.stop0);
    gradient.setColorAt(1, pair.stop1);
    return gradient;
}

} // namespace

COnOffButton::COnOffButton(QWidget* parent) : QPushButton(parent) {
    setColors(Red, Green);
    setTexts(QString(), QString());
}

COnOffButton::~COnOffButton() = default;

void COnOffButton::setColors(int onColor, int offColor) {
    if (onColor >= 0 && onColor < buttonColorCount) {
        gradientOn = gradientOf(buttonColors[onColor].enabled);
        gradientOnDisabled = gradientOf(buttonColors[onColor].disabled);
    }
    if (offColor >= 0 && offColor < buttonColorCount) {
        gradientOff = gradientOf(buttonColors[offColor].enabled);
        gradientOffDisabled = gradientOf(buttonColors[offColor].disabled);
    }
}

void COnOffButton::setTexts(const QString& onText, const QString& offText) {
    textOn = onText;
    textOff = offText;
}

void COnOffButton::paintEvent(QPaintEvent* /*event*/) {
    // Also disabled while only a parent is.
    const bool disabled = !isEnabled();
    const bool on = isChecked();
    // A copy, because setStart and setFinalStop below change it; the stored gradients keep no
    // position between paints.
    QLinearGradient gradient = on ? (disabled ? gradientOnDisabled : gradientOn)
                                  : (disabled ? gradientOffDisabled : gradientOff);
    const QString& text = on ? textOn : textOff;

    const int w = width();
    const int h = height();
    // Ten percent margin on each side, truncated: a 100x40 button gives mx 10 and my 4, so the
    // lamp is 80x32 at (10,4).
    const int mx = static_cast<int>(w * 0.1);
    const int my = static_cast<int>(h * 0.1);
    QRect lamp(mx, my, w - 2 * mx, h - 2 * my);
    // While pressed the lamp, and the text drawn in it, shift one pixel right and down.
    if (isDown())
        lamp.translate(1, 1);

    // The start and final stop take their x from the height and their y from
    // the width: on a non-square lamp the light falls at this angle.
    gradient.setStart(0.4 * h, 0.4 * w);
    gradient.setFinalStop(0.8 * h, 0.8 * w);

    QPainter painter(this);
    painter.setPen(Qt::darkGray);
    painter.setBrush(gradient);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Relative radii are percentages of half the lamp's sides: the 80x32 lamp gets corner radii of
    // 20 and 8 pixels.
    painter.drawRoundedRect(lamp, 50, 50, Qt::RelativeSize);

    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Centred in the same rectangle as the lamp, so the caption follows the pressed shift.
    painter.drawText(lamp, Qt::AlignCenter, text);
}
