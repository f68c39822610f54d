#include "widgets/CVolumeUnit.h"

#include "widgets/COnOffButton.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Qt 6's QIntValidator passes as intermediate a number above the top that has
// no more digits than the top ("40" for -10..30), although no further edit
// can bring it into range. Such text is refused here.
class RangeIntValidator : public QIntValidator {
public:
    using QIntValidator::QIntValidator;

    State validate(QString& input, int& pos) const override {
        const State state = QIntValidator::validate(input, pos);
        if (state != Intermediate)
            return state;
        bool isNumber = false;
        const qlonglong value = locale().toLongLong(input, &isNumber);
        if (!isNumber)
            return Intermediate; // empty, or a lone sign
        // A minus typed in front may still bring a positive number into range.
        const bool hopeless = value >= 0 ? (value > top() && -value < bottom()) : value < bottom();
        return hopeless ? Invalid : Intermediate;
    }
};

constexpr int scaleLabelWidth = 30;
constexpr int scaleLabelHeight = 20;

[[nodiscard]] float gainFactor(long long decibels) {
    const float exponent = static_cast<float>(decibels) / 20.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}

} // namespace

CVolumeUnit::CVolumeUnit(int options, QWidget* parent)
    : QFrame(parent), labelText(QStringLiteral("0")), layoutOptions(options), minimum(-40),
      maximum(40), markSpacing(10), slider(nullptr), muteButton(nullptr), soloButton(nullptr),
      entry(nullptr), validator(nullptr), labelField(nullptr), separator(nullptr) {
    QFont smallFont = font();
    smallFont.setPointSize(7);

    // Every control exists whatever the options: one that is left out of the
    // layout stays hidden but still follows the slots.
    slider = new QSlider(this);
    slider->setValue(0);
    if (options & HasTicks)
        slider->setTickPosition(QSlider::TicksRight);

    auto makeButton = [this, &smallFont](const QString& text, const QString& toolTip) {
        auto* button = new COnOffButton(this);
        button->setColors(COnOffButton::Red, COnOffButton::Green);
        button->setTexts(text, text);
        button->setMinimumSize(14, 14);
        button->setFont(smallFont);
        button->setCheckable(true);
        button->setToolTip(toolTip);
        button->setFixedSize(30, 25);
        return button;
    };
    muteButton = makeButton(QStringLiteral("M"), QStringLiteral("Mute"));
    soloButton = makeButton(QStringLiteral("S"), QStringLiteral("Solo"));

    validator = new RangeIntValidator(this);

    const QFont entryFont(QStringLiteral("Helvetica [Cronyx]"), 14, QFont::Bold, false);
    entry = new QLineEdit(this);
    entry->setAlignment(Qt::AlignHCenter);
    entry->setValidator(validator);
    entry->setFont(entryFont);
    entry->setText(QStringLiteral("0"));
    entry->setFixedSize(50, 21);
    entry->setToolTip(QStringLiteral("PGA gain in dB"));

    labelField = new QLabel(labelText, this);
    labelField->setAlignment(Qt::AlignHCenter);
    labelField->setToolTip(QStringLiteral("Channel Label (click to change)"));

    separator = new QLabel(QString(), this);
    separator->setFrameStyle(QFrame::HLine);

    setRange(-40, 40);

    // Made after the controls got their values, so construction emits nothing.
    // updateVolume(int) must run before sendGain: listeners of volumeChanged
    // find the entry already showing the new value.
    connect(this, SIGNAL(changeLabel()), this, SLOT(labelDialog()));
    connect(muteButton, SIGNAL(clicked(bool)), this, SIGNAL(muteClicked(bool)));
    connect(soloButton, SIGNAL(clicked(bool)), this, SIGNAL(soloClicked(bool)));
    connect(slider, SIGNAL(valueChanged(int)), this, SLOT(updateVolume(int)));
    connect(entry, SIGNAL(textChanged(QString)), this, SLOT(updateVolume(QString)));
    connect(slider, SIGNAL(valueChanged(int)), this, SLOT(sendGain(int)));

    buildLayout();
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

CVolumeUnit::~CVolumeUnit() = default;

void CVolumeUnit::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 11, 2, 11);
    if (layoutOptions & HasLabel) {
        column->addWidget(labelField, 0, Qt::AlignHCenter);
        column->addWidget(separator);
    } else {
        labelField->hide();
        separator->hide();
    }
    column->addWidget(entry, 0, Qt::AlignHCenter);
    column->addWidget(slider, 0, Qt::AlignHCenter);
    if (layoutOptions & (HasMute | HasSolo)) {
        auto* buttons = new QHBoxLayout;
        if (layoutOptions & HasMute)
            buttons->addWidget(muteButton);
        if (layoutOptions & HasSolo)
            buttons->addWidget(soloButton);
        column->addLayout(buttons);
    }
    if (!(layoutOptions & HasMute))
        muteButton->hide();
    if (!(layoutOptions & HasSolo))
        soloButton->hide();
}

void CVolumeUnit::setRange(int min, int max) {
    // An inverted range collapses to its minimum, as the slider's own does;
    // the gain table and the scale then stay well defined.
    if (max < min)
        max = min;
    minimum = min;
    maximum = max;

    const long long count = static_cast<long long>(max) - min + 1;
    gainTable.resize(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i)
        gainTable[static_cast<std::size_t>(i)] = gainFactor(min + i);

    // May clamp the value and run the whole change chain, which then already
    // finds the new table.
    slider->setRange(min, max);
    validator->setRange(min, max);

    scaleLabels.clear();
    for (long long v = min; v <= max; v += markSpacing)
        scaleLabels.append(QString::number(v) + QStringLiteral(" dB"));
}

void CVolumeUnit::setSteps(int singleStep, int pageStep) {
    slider->setSingleStep(singleStep);
    slider->setPageStep(pageStep);
}

int CVolumeUnit::volume() const {
    return slider->value();
}

QVector<CVolumeUnit::ScaleMark> CVolumeUnit::scaleMarks() const {
    const QRect track = slider->geometry();
    const long long span = static_cast<long long>(maximum) - minimum;
    const float scale =
        span > 0 ? static_cast<float>(track.height() - 10) / static_cast<float>(span) : 0.0f;
    QVector<ScaleMark> marks;
    marks.reserve(scaleLabels.size());
    for (int i = 0; i < scaleLabels.size(); ++i) {
        const float offset = static_cast<float>(i) * static_cast<float>(markSpacing) * scale;
        const int n = static_cast<int>(std::floor(offset + 0.5f));
        marks.append(
            {scaleLabels[i], QRect(track.x() + track.width(), track.y() + track.height() - 15 - n,
                                   scaleLabelWidth, scaleLabelHeight)});
    }
    return marks;
}

QSize CVolumeUnit::minimumSizeHint() const {
    const bool hasButtons = layoutOptions & (HasMute | HasSolo);
    const int width = (layoutOptions & HasMute) && (layoutOptions & HasSolo)
                          ? 2 * soloButton->minimumWidth() + 12
                          : 20;
    int height = hasButtons ? 300 : 250;
    if (layoutOptions & HasLabel)
        height = hasButtons ? 330 : 270;
    return {width, height};
}

QSize CVolumeUnit::sizeHint() const {
    return minimumSizeHint() + QSize(10, 20);
}

void CVolumeUnit::labelDialog() {
    bool accepted = false;
    const QString text = QInputDialog::getText(this, tr("Label Dialog"), tr("New Label:"),
                                               QLineEdit::Normal, labelText, &accepted);
    if (accepted && !text.isEmpty())
        setLabel(text);
}

void CVolumeUnit::setLabel(const QString& label) {
    if (label == labelText)
        return;
    labelText = label;
    labelField->setText(label);
    labelField->setToolTip(label);
    emit labelChanged(label);
}

void CVolumeUnit::setVolume(int volume) {
    slider->setValue(volume);
}

void CVolumeUnit::setMute(bool mute) {
    muteButton->setChecked(mute);
}

void CVolumeUnit::setSolo(bool solo) {
    soloButton->setChecked(solo);
}

bool CVolumeUnit::isMuted() const {
    return muteButton->isChecked();
}

void CVolumeUnit::sendGain(int gainStep) {
    if (muteButton->isChecked())
        return;
    emit volumeChanged(gainStep);
    const long long index = static_cast<long long>(gainStep) - minimum;
    emit gainChanged(gainTable[static_cast<std::size_t>(index)]);
}

void CVolumeUnit::updateVolume(int volume) {
    entry->setText(QString::number(volume));
}

void CVolumeUnit::updateVolume(const QString& volumeStr) {
    // An incomplete text (empty, a lone sign) moves nothing: read as 0 it
    // would rewrite the entry under the user's keys, and "-10" typed over 30
    // would end as 10.
    bool complete = false;
    const int volume = volumeStr.toInt(&complete, 10);
    if (complete)
        slider->setValue(volume);
}

void CVolumeUnit::mousePressEvent(QMouseEvent* event) {
    // The label field lets presses through to the strip; the press is not
    // handed on to QFrame.
    if (labelField->isVisible() && labelField->geometry().contains(event->position().toPoint()))
        emit changeLabel();
}

QFont CVolumeUnit::scaleFont() const {
    // The label rectangles clip: in a font too wide for them "-10 dB" would
    // read "0 dB". The strip's own font shrinks until the widest label fits.
    QFont scale = font();
    auto widest = [this](const QFont& f) {
        const QFontMetrics metrics(f);
        int width = 0;
        for (const QString& label : scaleLabels)
            width = std::max(width, metrics.horizontalAdvance(label));
        return width;
    };
    constexpr double smallestPointSize = 5.0;
    constexpr int room = scaleLabelWidth - 2; // antialiased edges stay inside
    while (scale.pointSizeF() - 0.5 >= smallestPointSize && widest(scale) > room)
        scale.setPointSizeF(scale.pointSizeF() - 0.5);
    return scale;
}

void CVolumeUnit::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::darkGray);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(scaleFont());
    for (const ScaleMark& mark : scaleMarks())
        painter.drawText(mark.rect, Qt::AlignRight | Qt::AlignVCenter, mark.text);
}
