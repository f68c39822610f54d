/*
 * Shows a three-row panel, each row a caption beside a small light that shows an ok or a fail
 * pixmap. Each of the three setters stores its flag and swaps its row's pixmap. The getters in the
 * class read those flags back. On every resize, fitCaptions shrinks the three captions together in
 * half-point steps until the widest fits beside the lights. Captions and icons are made without a
 * parent and become the panel's children when its layout is set.
 */
#include "widgets/CStatusUnit.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QString>
#include <algorithm>

namespace {

// Used both to scale the pixmaps and as the width fitCaptions reserves for the light column, so
// changing it changes both.
constexpr int lightSize = 16;
// fitCaptions never steps below this size, even if the captions still do not fit at it.
constexpr double smallestCaptionPointSize = 6.0;

[[nodiscard]] QPixmap loadLight(const QString& path) {
    return QPixmap(path).scaled(lightSize, lightSize, Qt::IgnoreAspectRatio,
                                Qt::FastTransformation);
}

} // namespace

CStatusUnit::CStatusUnit(QWidget* parent)
    : QWidget(parent), boxStatus(false), micStatus(false), calStatus(false), boxIcon(nullptr),
      micIcon(nullptr), calIcon(nullptr) {
    // Kept unchanged as the base size; fitCaptions always starts from it, so captions grow back
    // when the panel widens.
    captionFont = QFont("Helvetica [Cronyx]", 11, QFont::Normal, false);

    // Row order, here and in captionTexts and icons, is DARU, zelph, calibration; the three arrays
    // must stay aligned.
    const QString toolTips[] = {QStringLiteral("DARU connection status."),
                                QStringLiteral("zelph connection status."),
                                QStringLiteral("zelph calibration status.")};
    const QString captionTexts[] = {QStringLiteral("DARU:"), QStringLiteral("zelph:"),
                                    QStringLiteral("cal. loaded:")};

    // Parentless until the layout is set on the panel, which adopts them.
    for (int row = 0; row < 3; ++row) {
        captions[row] = new QLabel(captionTexts[row]);
        captions[row]->setFont(captionFont);
        captions[row]->setToolTip(toolTips[row]);
    }

    okPixmap = loadLight(QStringLiteral(":CZelphutil/Resources/smallCheck.png"));
    failPixmap = loadLight(QStringLiteral(":CZelphutil/Resources/smallDelete.png"));

    boxIcon = new QLabel;
    micIcon = new QLabel;
    calIcon = new QLabel;
    QLabel* const icons[] = {boxIcon, micIcon, calIcon};
    for (int row = 0; row < 3; ++row) {
        // Every light starts on fail, matching the three status flags the initialiser list sets to
        // false.
        icons[row]->setPixmap(failPixmap);
        icons[row]->setScaledContents(true);
        icons[row]->setToolTip(toolTips[row]);
    }

    auto* grid = new QGridLayout;
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(captions[row], row, 0, Qt::AlignRight);
        grid->addWidget(icons[row], row, 1, Qt::AlignLeft);
    }
    // Makes the panel the parent of all six labels, so it owns and deletes them.
    setLayout(grid);
}

CStatusUnit::~CStatusUnit() = default;

void CStatusUnit::resizeEvent(QResizeEvent* event) {
    // The base handler runs first; the captions are then refitted to the new width().
    QWidget::resizeEvent(event);
    fitCaptions();
}

void CStatusUnit::fitCaptions() {
    // The family asked for need not resolve to a face of Helvetica's widths
    // (on a stock Debian it falls back to the wider DejaVu Sans), and in the
    // window's 120 pixels "cal. loaded:" would then lose its colon. The
    // captions shrink together until the widest fits beside the lights.
    const auto* grid = static_cast<QGridLayout*>(layout());
    const QMargins margins = grid->contentsMargins();
    // horizontalSpacing() can be negative, so it is clamped to zero. Example: width 120, margins
    // 11 each, spacing 6 gives 120 - 22 - 6 - 16 = 76 pixels for the widest caption.
    const int room = width() - margins.left() - margins.right() -
                     std::max(0, grid->horizontalSpacing()) - lightSize;
    auto widest = [this](const QFont& font) {
        const QFontMetrics metrics(font);
        int result = 0;
        for (const QLabel* caption : captions)
            result = std::max(result, metrics.horizontalAdvance(caption->text()));
        return result;
    };
    QFont fitted = captionFont;
    // The loop only steps while the next size is at least 6.0: from 11 it can go 10.5, 10, down to
    // 6.0 and stop there.
    while (fitted.pointSizeF() - 0.5 >= smallestCaptionPointSize && widest(fitted) > room)
        fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
    // Labels already in the fitted font are left alone, so a resize that changes nothing sets no
    // font again.
    for (QLabel* caption : captions) {
        if (caption->font() != fitted)
            caption->setFont(fitted);
    }
}

void CStatusUnit::setDaruStatus(bool status) {
    // The flag is stored before the pixmap changes; daruConnected() reports it.
    boxStatus = status;
    showStatus(boxIcon, status);
}

void CStatusUnit::setMicStatus(bool status) {
    micStatus = status;
    showStatus(micIcon, status);
}

void CStatusUnit::setCalStatus(bool status) {
    calStatus = status;
    showStatus(calIcon, status);
}

void CStatusUnit::showStatus(QLabel* icon, bool status) {
    // The icon scales its contents, so either pixmap fills the label.
    icon->setPixmap(status ? okPixmap : failPixmap);
}
