// The gain strip: its controls and layout per option, the slider-entry chain
// and its signals, typed text, mute and solo, the painted scale, the label
// and its dialog.
#include "widgets/COnOffButton.h"
#include "widgets/CVolumeUnit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QInputDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The options the main window's strip uses: mute and ticks, with neither label nor solo.
constexpr int windowOptions = CVolumeUnit::HasMute | CVolumeUnit::HasTicks;

class VolumeUnitTest : public ::testing::Test {
public: // the case tables act on the strip through the fixture
    // Assigning strip deletes the previous strip and its children, so every control pointer is
    // looked up again. Mute and solo differ only by tool tip, the label is found by its tool tip
    // and the separator by its horizontal-line frame. ASSERT_NE returns only from build, not from
    // the calling test.
    void build(int options) {
        strip = std::make_unique<CVolumeUnit>(options);
        chain.clear();
        gains.clear();
        slider = strip->findChild<QSlider*>();
        entry = strip->findChild<QLineEdit*>();
        // Cleared first so pointers into the deleted strip cannot survive a search that finds
        // nothing.
        mute = solo = nullptr;
        for (COnOffButton* button : strip->findChildren<COnOffButton*>()) {
            if (button->toolTip() == QStringLiteral("Mute"))
                mute = button;
            if (button->toolTip() == QStringLiteral("Solo"))
                solo = button;
        }
        labelField = separator = nullptr;
        for (QLabel* label : strip->findChildren<QLabel*>()) {
            if (label->toolTip() == QStringLiteral("Channel Label (click to change)"))
                labelField = label;
            else if (label->frameShape() == QFrame::HLine)
                separator = label;
        }
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(mute, nullptr);
        ASSERT_NE(solo, nullptr);
        ASSERT_NE(labelField, nullptr);
        ASSERT_NE(separator, nullptr);
    }

    // As the main window has it: range -10..30, steps 1 and 5, width 120.
    void buildAsInWindow(int options = windowOptions) {
        build(options);
        strip->setRange(-10, 30);
        strip->setSteps(1, 5);
        show();
    }

    void show() {
        // A fixed width of 120 and a minimum height of 300 match the window; waiting for exposure
        // ensures the layout has given every control its geometry.
        strip->setFixedWidth(120);
        strip->setMinimumHeight(300);
        strip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
    }

    // Everything the strip emits about its value, in order, with what the
    // entry showed at that moment.
    void recordChain() {
        // The entry text is read inside each handler, so the chain records whether the entry was
        // already written when the signal came.
        QObject::connect(strip.get(), &CVolumeUnit::volumeChanged, [this](int volume) {
            chain.push_back("volume " + std::to_string(volume) + " entry " +
                            entry->text().toStdString());
        });
        QObject::connect(strip.get(), &CVolumeUnit::gainChanged, [this](float gain) {
            chain.push_back("gain entry " + entry->text().toStdString());
            gains.push_back(gain);
        });
    }

    // strip owns every control; the raw pointers below are valid only until the next build.
    std::unique_ptr<CVolumeUnit> strip;
    QSlider* slider = nullptr;
    QLineEdit* entry = nullptr;
    COnOffButton* mute = nullptr;
    COnOffButton* solo = nullptr;
    QLabel* labelField = nullptr;
    QLabel* separator = nullptr;
    // Each element is either "volume N entry T" or "gain entry T", in emission order.
    std::vector<std::string> chain;
    std::vector<float> gains;
};

TEST_F(VolumeUnitTest, FreshStripStandsAtZero) {
    build(windowOptions);
    EXPECT_EQ(entry->text(), QStringLiteral("0"));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(strip->volume(), 0);
    EXPECT_EQ(labelField->text(), QStringLiteral("0"));
    EXPECT_FALSE(mute->isChecked());
    EXPECT_FALSE(solo->isChecked());
    EXPECT_EQ(slider->minimum(), -40);
    EXPECT_EQ(slider->maximum(), 40);
    // The default range -40..40 has a mark every 10 dB: (40 - (-40)) / 10 + 1 = 9.
    ASSERT_EQ(strip->scaleMarks().size(), 9);
    EXPECT_EQ(strip->scaleMarks().front().text, QStringLiteral("-40 dB"));
    EXPECT_EQ(strip->scaleMarks().back().text, QStringLiteral("40 dB"));
}

TEST_F(VolumeUnitTest, ControlsAreBuiltAsTheStripNeedsThem) {
    build(windowOptions);
    EXPECT_EQ(entry->alignment(), Qt::AlignHCenter);
    EXPECT_EQ(entry->minimumSize(), QSize(50, 21));
    EXPECT_EQ(entry->maximumSize(), QSize(50, 21));
    EXPECT_EQ(entry->toolTip(), QStringLiteral("PGA gain in dB"));
    EXPECT_EQ(entry->font().family(), QStringLiteral("Helvetica [Cronyx]"));
    EXPECT_EQ(entry->font().pointSize(), 14);
    EXPECT_EQ(entry->font().weight(), QFont::Bold);
    EXPECT_FALSE(entry->font().italic());
    const auto* validator = qobject_cast<const QIntValidator*>(entry->validator());
    ASSERT_NE(validator, nullptr);
    // The validator's bounds match the default range.
    EXPECT_EQ(validator->bottom(), -40);
    EXPECT_EQ(validator->top(), 40);

    EXPECT_EQ(slider->orientation(), Qt::Vertical);

    for (COnOffButton* button : {mute, solo}) {
        SCOPED_TRACE(button->toolTip().toStdString());
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(button->minimumSize(), QSize(30, 25));
        EXPECT_EQ(button->maximumSize(), QSize(30, 25));
        EXPECT_EQ(button->font().pointSize(), 7);
        // Green while up, red while checked: a pixel before the gradient's start.
        EXPECT_EQ(button->grab().toImage().pixelColor(6, 6), QColor(29, 255, 20));
        button->setChecked(true);
        EXPECT_EQ(button->grab().toImage().pixelColor(6, 6), QColor(255, 0, 0));
        button->setChecked(false);
    }

    EXPECT_EQ(labelField->alignment(), Qt::AlignHCenter);
    EXPECT_TRUE(separator->text().isEmpty());
    EXPECT_EQ(separator->frameStyle(), 4); // a plain line without shadow flag

    EXPECT_EQ(strip->frameStyle(), QFrame::StyledPanel | QFrame::Plain);
    EXPECT_EQ(strip->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(strip->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    ASSERT_NE(strip->layout(), nullptr);
    EXPECT_EQ(strip->layout()->contentsMargins(), QMargins(2, 11, 2, 11));
}

// The options are bit flags. From the cases, 1 shows mute, 2 solo, 4 the label with its separator
// and 8 ticks; 9 is 1 | 8 and 15 is all four.
TEST_F(VolumeUnitTest, OptionsChooseWhatIsShownTopToBottom) {
    struct Case {
        int options;
        bool label, mute, solo, ticks;
    };
    const Case cases[] = {
        {0, false, false, false, false}, {1, false, true, false, false},
        {2, false, false, true, false},  {3, false, true, true, false},
        {4, true, false, false, false},  {8, false, false, false, true},
        {9, false, true, false, true},   {15, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("options " + std::to_string(c.options));
        build(c.options);
        // Visibility is checked after show, since isVisible is false for any child of a hidden
        // strip.
        show();
        // Every control exists, shown or not, and belongs to the strip.
        for (QWidget* control :
             std::vector<QWidget*>{slider, entry, mute, solo, labelField, separator})
            EXPECT_EQ(control->parentWidget(), strip.get());

        EXPECT_EQ(labelField->isVisible(), c.label);
        EXPECT_EQ(separator->isVisible(), c.label);
        EXPECT_EQ(mute->isVisible(), c.mute);
        EXPECT_EQ(solo->isVisible(), c.solo);
        EXPECT_TRUE(entry->isVisible());
        EXPECT_TRUE(slider->isVisible());
        EXPECT_EQ(slider->tickPosition(), c.ticks ? QSlider::TicksRight : QSlider::NoTicks);

        // above holds the bottom of the last visible control, so label, separator, entry and
        // slider must appear in that order top to bottom; the buttons are compared against the
        // slider's bottom without moving it.
        int above = -1;
        for (QWidget* control : std::vector<QWidget*>{labelField, separator, entry, slider}) {
            if (!control->isVisible())
                continue;
            EXPECT_GT(control->y(), above);
            above = control->geometry().bottom();
        }
        for (QWidget* button : std::vector<QWidget*>{mute, solo}) {
            if (button->isVisible()) {
                EXPECT_GT(button->y(), above);
            }
        }
        // With both buttons shown, mute sits left of solo on the same row.
        if (c.mute && c.solo) {
            EXPECT_LT(mute->geometry().right(), solo->x());
            EXPECT_EQ(mute->y(), solo->y());
        }
        // Centred: entry and slider.
        EXPECT_NEAR(entry->geometry().center().x(), strip->width() / 2, 1);
        EXPECT_NEAR(slider->geometry().center().x(), strip->width() / 2, 1);
        if (c.label) {
            EXPECT_NEAR(labelField->geometry().center().x(), strip->width() / 2, 1);
        }
    }
}

// From the cases: the width is 72 only with both mute and solo, else 20. The height is 250, plus
// 50 with any button, 20 with the label alone and 80 with label and buttons. Ticks (8) change
// nothing, and sizeHint is the minimum plus 10 x 20.
TEST_F(VolumeUnitTest, SizeHintsFollowTheOptions) {
    struct Case {
        int options;
        QSize minimum;
    };
    const Case cases[] = {
        {0, {20, 250}},  {1, {20, 300}},  {2, {20, 300}},  {3, {72, 300}}, {4, {20, 270}},
        {5, {20, 330}},  {6, {20, 330}},  {7, {72, 330}},  {8, {20, 250}}, {9, {20, 300}},
        {11, {72, 300}}, {12, {20, 270}}, {15, {72, 330}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("options " + std::to_string(c.options));
        build(c.options);
        EXPECT_EQ(strip->minimumSizeHint(), c.minimum);
        EXPECT_EQ(strip->sizeHint(), c.minimum + QSize(10, 20));
    }
}

TEST_F(VolumeUnitTest, SliderChangeWritesTheEntryThenEmitsVolumeThenGain) {
    struct Case {
        const char* name;
        std::function<void(VolumeUnitTest&)> act;
        std::vector<int> values;
    };
    // With steps 1 and 5, three Up keys reach 1, 2 and 3, PageDown reaches 0 - 5 = -5, and End the
    // maximum 30; setting the current value 0 emits nothing.
    const Case cases[] = {
        {"setVolume", [](VolumeUnitTest& t) { t.strip->setVolume(6); }, {6}},
        {"slider value", [](VolumeUnitTest& t) { t.slider->setValue(6); }, {6}},
        {"arrow keys",
         [](VolumeUnitTest& t) {
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(t.slider, Qt::Key_Up);
         },
         {1, 2, 3}},
        {"page key", [](VolumeUnitTest& t) { QTest::keyClick(t.slider, Qt::Key_PageDown); }, {-5}},
        {"end key", [](VolumeUnitTest& t) { QTest::keyClick(t.slider, Qt::Key_End); }, {30}},
        {"same value", [](VolumeUnitTest& t) { t.strip->setVolume(0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildAsInWindow();
        recordChain();
        // The spy counts volumeChanged separately from the chain, to check the number of emissions
        // and their arguments.
        QSignalSpy volumes(strip.get(), &CVolumeUnit::volumeChanged);

        c.act(*this);

        std::vector<std::string> expected;
        for (int v : c.values) {
            const std::string text = std::to_string(v);
            expected.push_back("volume " + text + " entry " + text);
            expected.push_back("gain entry " + text);
        }
        EXPECT_EQ(chain, expected);
        ASSERT_EQ(gains.size(), c.values.size());
        ASSERT_EQ(volumes.count(), static_cast<qsizetype>(c.values.size()));
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(volumes.at(static_cast<qsizetype>(i)).at(0).toInt(), c.values[i]);
            // The gain is 10^(dB / 20) in float; for 6 dB that is about 1.995.
            EXPECT_FLOAT_EQ(gains[i], std::pow(10.0f, static_cast<float>(c.values[i]) / 20.0f));
        }
        // With nothing emitted the strip must still stand at its starting 0.
        const int last = c.values.empty() ? 0 : c.values.back();
        EXPECT_EQ(strip->volume(), last);
        EXPECT_EQ(entry->text(), QString::number(last));
    }
}

// Each entry: the gain in dB and its factor as the strip computes it, with the
// exponent rounded to single precision first (6 and 12 dB come out one unit
// in the last place higher than with a double exponent).
TEST_F(VolumeUnitTest, GainIsTheSinglePrecisionFactorOfTheValue) {
    struct Case {
        int decibels;
        float factor;
    };
    const Case cases[] = {{0, 1.0f},    {20, 10.0f},     {-10, 0.31622776f}, {30, 31.622776f},
                          {-40, 0.01f}, {6, 1.9952624f}, {12, 3.98107195f},  {40, 100.0f}};
    build(windowOptions);
    QSignalSpy spy(strip.get(), &CVolumeUnit::gainChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decibels);
        // A neighbouring value first makes sure the slider actually changes, so the strip emits
        // for c.decibels; 40 is the top of the default range, so its neighbour is 39.
        strip->setVolume(c.decibels == 40 ? 39 : c.decibels + 1);
        strip->setVolume(c.decibels);
        ASSERT_FALSE(spy.isEmpty());
        // Exact equality, not EXPECT_FLOAT_EQ: the table holds the single-precision results bit
        // for bit.
        EXPECT_EQ(spy.last().at(0).toFloat(), c.factor);
    }
}

TEST_F(VolumeUnitTest, MutedStripMovesTheEntryButEmitsNothing) {
    buildAsInWindow(CVolumeUnit::HasMute | CVolumeUnit::HasSolo);
    recordChain();
    QSignalSpy muteClicks(strip.get(), &CVolumeUnit::muteClicked);
    QSignalSpy soloClicks(strip.get(), &CVolumeUnit::soloClicked);

    EXPECT_FALSE(strip->isMuted());
    // setMute checks the button, but muteClicked comes only from the user's click.
    strip->setMute(true);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_TRUE(strip->isMuted());
    EXPECT_EQ(muteClicks.count(), 0);

    strip->setVolume(12);
    QTest::keyClick(slider, Qt::Key_Up);
    // While muted the entry still follows the slider, yet neither volumeChanged nor gainChanged is
    // emitted.
    EXPECT_EQ(entry->text(), QStringLiteral("13"));
    EXPECT_EQ(strip->volume(), 13);
    EXPECT_TRUE(chain.empty());

    // The user's click un-mutes; the current gain is not sent again.
    QTest::mouseClick(mute, Qt::LeftButton);
    ASSERT_EQ(muteClicks.count(), 1);
    EXPECT_FALSE(muteClicks.at(0).at(0).toBool());
    EXPECT_FALSE(mute->isChecked());
    EXPECT_FALSE(strip->isMuted());
    EXPECT_TRUE(chain.empty());

    strip->setVolume(14);
    EXPECT_EQ(chain, (std::vector<std::string>{"volume 14 entry 14", "gain entry 14"}));

    QTest::mouseClick(mute, Qt::LeftButton);
    ASSERT_EQ(muteClicks.count(), 2);
    EXPECT_TRUE(muteClicks.at(1).at(0).toBool());
    // Setting the state that the click already produced emits no second muteClicked.
    strip->setMute(false);
    EXPECT_EQ(muteClicks.count(), 2);

    // Solo changes nothing but its own signal.
    strip->setSolo(true);
    EXPECT_TRUE(solo->isChecked());
    EXPECT_EQ(soloClicks.count(), 0);
    // Clicking the checked solo button unchecks it and reports false.
    QTest::mouseClick(solo, Qt::LeftButton);
    ASSERT_EQ(soloClicks.count(), 1);
    EXPECT_FALSE(soloClicks.at(0).at(0).toBool());
    chain.clear();
    strip->setVolume(15);
    EXPECT_EQ(chain, (std::vector<std::string>{"volume 15 entry 15", "gain entry 15"}));
}

TEST_F(VolumeUnitTest, HiddenMuteButtonStillMutes) {
    // Options 0 hide mute, yet setMute still checks it and suppresses the signals.
    build(0);
    recordChain();
    strip->setMute(true);
    EXPECT_TRUE(mute->isChecked());
    strip->setVolume(7);
    EXPECT_EQ(entry->text(), QStringLiteral("7"));
    EXPECT_TRUE(chain.empty());
}

TEST_F(VolumeUnitTest, ValuesBeyondTheRangeStopAtItsBounds) {
    struct Case {
        int requested, shown;
    };
    // Each request starts from 0 on range -10..30, so every case changes the value and emits
    // exactly once, with the clamped value.
    const Case cases[] = {{45, 30}, {31, 30}, {-11, -10}, {-1000, -10}, {30, 30}, {-10, -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        buildAsInWindow();
        QSignalSpy volumes(strip.get(), &CVolumeUnit::volumeChanged);
        strip->setVolume(c.requested);
        EXPECT_EQ(strip->volume(), c.shown);
        EXPECT_EQ(entry->text(), QString::number(c.shown));
        ASSERT_EQ(volumes.count(), 1);
        EXPECT_EQ(volumes.at(0).at(0).toInt(), c.shown);
    }
}

TEST_F(VolumeUnitTest, NarrowerRangeClampsTheValueThroughTheChain) {
    struct Case {
        const char* name;
        int start;
        bool muted;
        int min, max;
        int end;
        bool emitted;
    };
    // inside the new range nothing changes and nothing is emitted; muted, the value is clamped but
    // not announced; 7..7 forces any start to 7.
    const Case cases[] = {
        {"above", 25, false, -5, 12, 12, true},
        {"below", -8, false, -5, 12, -5, true},
        {"inside", 3, false, -5, 12, 3, false},
        {"above, muted", 25, true, -5, 12, 12, false},
        {"to a single value", 3, false, 7, 7, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildAsInWindow();
        strip->setVolume(c.start);
        // Mute and recording are set up after setVolume, so only what setRange causes reaches the
        // chain.
        strip->setMute(c.muted);
        recordChain();

        strip->setRange(c.min, c.max);

        EXPECT_EQ(strip->volume(), c.end);
        EXPECT_EQ(entry->text(), QString::number(c.end));
        if (c.emitted) {
            const std::string text = std::to_string(c.end);
            EXPECT_EQ(chain, (std::vector<std::string>{"volume " + text + " entry " + text,
                                                       "gain entry " + text}));
            ASSERT_EQ(gains.size(), 1u);
            EXPECT_FLOAT_EQ(gains[0], std::pow(10.0f, static_cast<float>(c.end) / 20.0f));
        } else {
            EXPECT_TRUE(chain.empty());
        }
        // setRange also moves the validator's bounds, which later limit typed text.
        const auto* validator = qobject_cast<const QIntValidator*>(entry->validator());
        EXPECT_EQ(validator->bottom(), c.min);
        EXPECT_EQ(validator->top(), c.max);
    }
}

// An inverted range collapses to its minimum, as the slider's own range does,
// instead of sizing the gain table negatively and dividing by zero on paint.
TEST_F(VolumeUnitTest, InvertedRangeCollapsesToItsMinimum) {
    buildAsInWindow();
    recordChain();
    strip->setVolume(20);
    chain.clear();
    gains.clear();

    // The slider clamps the earlier 20 to 5, whose gain is 10^(5 / 20) = 10^0.25, about 1.778.
    strip->setRange(5, -5);

    EXPECT_EQ(slider->minimum(), 5);
    EXPECT_EQ(slider->maximum(), 5);
    EXPECT_EQ(strip->volume(), 5);
    EXPECT_EQ(entry->text(), QStringLiteral("5"));
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_FLOAT_EQ(gains[0], std::pow(10.0f, 0.25f));
    // A range of a single value has one mark.
    ASSERT_EQ(strip->scaleMarks().size(), 1);
    EXPECT_EQ(strip->scaleMarks().front().text, QStringLiteral("5 dB"));
    EXPECT_FALSE(strip->grab().isNull()); // paints without dividing by zero
}

struct TypingCase {
    const char* name;
    // The value set before typing; its own signal is not recorded.
    int start;
    // true replaces the whole text; false puts the cursor after the last character, so typed keys
    // append.
    bool selectAll;
    const char* keys; // '\b' is Backspace
    const char* text;
    int volume;
    // With a range of -10..30, "-10" emits -1 for "-1" and then -10; "40" keeps only "4", since 40
    // exceeds 30 and the validator refuses the 0.
    std::vector<int> emitted; // volumeChanged while typing
};

// An incomplete text (empty, a lone minus sign) leaves the slider, the entry
// and the gain as they are; the next key completes it.
const TypingCase typingCases[] = {
    {"lone minus leaves the slider", 12, true, "-", "-", 12, {}},
    {"lone minus at 0", 0, true, "-", "-", 0, {}},
    {"minus then digit", 0, true, "-5", "-5", -5, {-5}},
    {"emptied entry leaves the slider", 12, true, "\b", "", 12, {}},
    {"emptied entry at 0", 0, true, "\b", "", 0, {}},
    {"-10 over 30", 30, true, "-10", "-10", -10, {-1, -10}},
    {"-10 over 0", 0, true, "-10", "-10", -10, {-1, -10}},
    {"-10 over -5", -5, true, "-10", "-10", -10, {-1, -10}},
    {"minus then backspace", 30, true, "-\b", "", 30, {}},
    {"empty then 5", 30, true, "\b5", "5", 5, {5}},
    {"-0 over 30", 30, true, "-0", "0", 0, {0}},
    {"12 over 30", 30, true, "12", "12", 12, {1, 12}},
    {"leading zero dropped", 0, false, "7", "7", 7, {7}},
    {"digit appended", 2, false, "5", "25", 25, {25}},
    {"40 refused", 0, true, "40", "4", 4, {4}},
    {"35 refused", 0, true, "35", "3", 3, {3}},
    {"30 accepted", 0, true, "30", "30", 30, {3, 30}},
    {"-15 refused", 0, true, "-15", "-1", -1, {-1}},
    {"-10 accepted", 0, true, "-10", "-10", -10, {-1, -10}},
    {"letters refused", 5, true, "x", "5", 5, {}},
    {"backspace to a lower value", 25, false, "\b", "2", 2, {2}},
};

TEST_F(VolumeUnitTest, TypedTextMovesTheSlider) {
    for (const TypingCase& c : typingCases) {
        SCOPED_TRACE(c.name);
        buildAsInWindow();
        strip->setVolume(c.start);
        std::vector<int> emitted;
        // Connected after setVolume, so only the values reached by typing are recorded.
        QObject::connect(strip.get(), &CVolumeUnit::volumeChanged,
                         [&emitted](int volume) { emitted.push_back(volume); });
        entry->setFocus();
        if (c.selectAll)
            entry->selectAll();
        else
            entry->end(false);
        for (const char* key = c.keys; *key != '\0'; ++key) {
            if (*key == '\b')
                QTest::keyClick(entry, Qt::Key_Backspace);
            else
                QTest::keyClick(entry, *key);
        }
        EXPECT_EQ(entry->text().toStdString(), c.text);
        EXPECT_EQ(strip->volume(), c.volume);
        EXPECT_EQ(emitted, c.emitted);
    }
}

// keyClicks types both characters; "-" alone emits nothing, so the chain holds only the pair for
// -7.
TEST_F(VolumeUnitTest, TypingEmitsTheChainForEachValueReached) {
    buildAsInWindow();
    recordChain();
    entry->selectAll();
    QTest::keyClicks(entry, "-7");
    // "-" leaves the slider at 0; "-7" reaches -7.
    EXPECT_EQ(chain, (std::vector<std::string>{"volume -7 entry -7", "gain entry -7"}));
}

struct ScaleCase {
    int min, max;
    std::vector<const char*> texts;
};

const ScaleCase scaleCases[] = {
    {-10, 30, {"-10 dB", "0 dB", "10 dB", "20 dB", "30 dB"}},
    {-5, 12, {"-5 dB", "5 dB"}},
    {-40, 40, {"-40 dB", "-30 dB", "-20 dB", "-10 dB", "0 dB", "10 dB", "20 dB", "30 dB", "40 dB"}},
};

// Pixels that the strip paints differently from its background.
int paintedPixels(const QImage& image, const QRect& rect) {
    // The background is read 12 pixels right of the rectangle, on its top row, where nothing is
    // painted.
    const QColor background = image.pixelColor(rect.right() + 12, rect.top());
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != background)
                ++count;
    return count;
}

TEST_F(VolumeUnitTest, ScaleLabelsSitBesideTheSliderEveryTenDecibels) {
    for (const ScaleCase& c : scaleCases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        buildAsInWindow();
        strip->setRange(c.min, c.max);
        const QRect track = slider->geometry();
        const int x = track.x() + track.width();
        const int bottom = track.y() + track.height();
        // Marks lie (h - 10) * 10 / (max - min) pixels apart.
        const double spacing = (track.height() - 10) * 10.0 / (c.max - c.min);

        const QVector<CVolumeUnit::ScaleMark> marks = strip->scaleMarks();
        ASSERT_EQ(marks.size(), static_cast<qsizetype>(c.texts.size()));
        for (int i = 0; i < marks.size(); ++i) {
            SCOPED_TRACE(c.texts[static_cast<std::size_t>(i)]);
            EXPECT_EQ(marks[i].text, QString::fromLatin1(c.texts[static_cast<std::size_t>(i)]));
            EXPECT_EQ(marks[i].rect.x(), x);
            EXPECT_EQ(marks[i].rect.width(), 30);
            EXPECT_EQ(marks[i].rect.height(), 20);
            // floor(x + 0.5) rounds each offset to the nearest pixel; mark i sits that far above
            // the lowest mark.
            EXPECT_EQ(marks[i].rect.y(),
                      bottom - 15 - static_cast<int>(std::floor(i * spacing + 0.5)));
        }
        // The lowest label's rectangle is 20 high, so it spans bottom - 15 to bottom + 4, centred
        // about the track's bottom.
        EXPECT_EQ(marks.front().rect.y(), bottom - 15);
        EXPECT_EQ(marks.front().rect.bottom(), bottom + 4);
        // When the span is a multiple of 10, the last mark is at max: bottom - 15 - (h - 10) =
        // track.y() - 5, because bottom = track.y() + h.
        if ((c.max - c.min) % 10 == 0) {
            EXPECT_EQ(marks.back().rect.y(), track.y() - 5); // a label at max
        }
    }
}

TEST_F(VolumeUnitTest, PaintsEachScaleLabelInItsRectangleAndNothingBetween) {
    for (const ScaleCase& c : scaleCases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        buildAsInWindow(0); // no ticks: only the labels are drawn right of the slider
        strip->setRange(c.min, c.max);
        const QImage image = strip->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect track = slider->geometry();
        const QVector<CVolumeUnit::ScaleMark> marks = strip->scaleMarks();
        for (int i = 0; i < marks.size(); ++i) {
            SCOPED_TRACE(marks[i].text.toStdString());
            // Within the slider's height, clear of the entry above it, each
            // label shows. The rectangle clips, so a label that reaches its
            // left edge is cut ("-10 dB" reading "0 dB"): it keeps a blank
            // column there.
            const QRect visible =
                marks[i].rect & QRect(0, track.y(), image.width(), track.height());
            EXPECT_GT(paintedPixels(image, visible), 0);
            // The leftmost visible column must be blank.
            EXPECT_EQ(paintedPixels(image, QRect(visible.x(), visible.y(), 1, visible.height())),
                      0);
            // Marks go upward with i, so the gap runs from the next label's bottom edge to this
            // label's top edge.
            if (i + 1 < marks.size()) {
                const QRect gap(marks[i].rect.x(), marks[i + 1].rect.bottom() + 1, 30,
                                marks[i].rect.top() - marks[i + 1].rect.bottom() - 1);
                if (!gap.isEmpty()) {
                    EXPECT_EQ(paintedPixels(image, gap), 0);
                }
            }
        }
        // Above the top label, beside the slider, nothing is drawn.
        const QRect aboveTop(marks.back().rect.x(), track.y(), 30,
                             marks.back().rect.top() - track.y());
        if (!aboveTop.isEmpty()) {
            EXPECT_EQ(paintedPixels(image, aboveTop), 0);
        }
    }
}

// The label starts as "0" with the default tool tip. Setting the same text emits nothing and keeps
// that tool tip; new text replaces both the text and the tool tip, with one labelChanged.
TEST_F(VolumeUnitTest, SetLabelChangesTextAndToolTipOnlyWhenDifferent) {
    for (const int options : {static_cast<int>(CVolumeUnit::HasLabel), windowOptions}) {
        SCOPED_TRACE("options " + std::to_string(options));
        build(options);
        QSignalSpy changes(strip.get(), &CVolumeUnit::labelChanged);

        strip->setLabel(QStringLiteral("0"));
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(labelField->toolTip(), QStringLiteral("Channel Label (click to change)"));

        strip->setLabel(QStringLiteral("Front"));
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("Front"));
        EXPECT_EQ(labelField->text(), QStringLiteral("Front"));
        EXPECT_EQ(labelField->toolTip(), QStringLiteral("Front"));

        strip->setLabel(QStringLiteral("Front"));
        EXPECT_EQ(changes.count(), 1);
    }
}

// Answers the next modal dialog once it is up: records what it asked and
// accepts it with a text, or rejects it.
class DialogAnswer {
public:
    // The dialog is modal, so the click that opens it blocks in the dialog's own event loop; this
    // timer fires inside that loop every 10 ms until a QInputDialog is active. It then stops, so
    // each DialogAnswer answers one dialog at most.
    DialogAnswer(bool accept, QString text) {
        QObject::connect(&poll, &QTimer::timeout, [this, accept, text] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            poll.stop();
            answered = true;
            title = dialog->windowTitle();
            prompt = dialog->labelText();
            initialText = dialog->textValue();
            echo = dialog->textEchoMode();
            parent = dialog->parentWidget();
            if (accept) {
                dialog->setTextValue(text);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        poll.start(10);
    }

    QTimer poll;
    bool answered = false;
    QString title, prompt, initialText;
    // NoEcho until a dialog is found, so a test expecting Normal fails if nothing was inspected.
    QLineEdit::EchoMode echo = QLineEdit::NoEcho;
    QWidget* parent = nullptr;
};

TEST_F(VolumeUnitTest, PressOnTheLabelOpensTheDialog) {
    struct Case {
        const char* name;
        bool accept;
        const char* typed;
        const char* label;
    };
    // An accepted empty text keeps "0"; accepting or cancelling with the label unchanged emits no
    // labelChanged.
    const Case cases[] = {
        {"confirmed", true, "Left", "Left"},
        {"confirmed empty", true, "", "0"},
        {"confirmed unchanged", true, "0", "0"},
        {"cancelled", false, "Left", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildAsInWindow(CVolumeUnit::HasLabel | CVolumeUnit::HasMute);
        QSignalSpy requests(strip.get(), &CVolumeUnit::changeLabel);
        QSignalSpy changes(strip.get(), &CVolumeUnit::labelChanged);
        DialogAnswer answer(c.accept, QString::fromLatin1(c.typed));

        // mouseClick returns only after DialogAnswer has closed the dialog, so its results are
        // ready below.
        QTest::mouseClick(labelField, Qt::LeftButton);

        EXPECT_EQ(requests.count(), 1);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.title, QStringLiteral("Label Dialog"));
        EXPECT_EQ(answer.prompt, QStringLiteral("New Label:"));
        EXPECT_EQ(answer.initialText, QStringLiteral("0"));
        EXPECT_EQ(answer.echo, QLineEdit::Normal);
        EXPECT_EQ(answer.parent, strip.get());
        EXPECT_EQ(labelField->text(), QString::fromLatin1(c.label));
        // labelChanged is expected only when the final label differs from the initial "0".
        EXPECT_EQ(changes.count(), QString::fromLatin1(c.label) == QStringLiteral("0") ? 0 : 1);
    }
}

TEST_F(VolumeUnitTest, PressElsewhereOpensNoDialog) {
    struct Case {
        const char* name;
        int options;
        std::function<void(VolumeUnitTest&)> press;
    };
    const Case cases[] = {
        {"strip margin below the buttons", CVolumeUnit::HasLabel | CVolumeUnit::HasMute,
         [](VolumeUnitTest& t) {
             QTest::mouseClick(t.strip.get(), Qt::LeftButton, {}, QPoint(4, t.strip->height() - 4));
         }},
        {"separator", CVolumeUnit::HasLabel,
         [](VolumeUnitTest& t) { QTest::mouseClick(t.separator, Qt::LeftButton); }},
        {"entry", CVolumeUnit::HasLabel,
         [](VolumeUnitTest& t) { QTest::mouseClick(t.entry, Qt::LeftButton); }},
        {"top of a strip without label", windowOptions,
         [](VolumeUnitTest& t) {
             QTest::mouseClick(t.strip.get(), Qt::LeftButton, {}, QPoint(60, 4));
         }},
        {"hidden label's place", windowOptions,
         [](VolumeUnitTest& t) {
             // The label's geometry is in strip coordinates, so this clicks the strip where the
             // hidden label would be.
             QTest::mouseClick(t.strip.get(), Qt::LeftButton, {},
                               t.labelField->geometry().center());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildAsInWindow(c.options);
        QSignalSpy requests(strip.get(), &CVolumeUnit::changeLabel);
        DialogAnswer answer(false, QString()); // closes a dialog that should not open
        c.press(*this);
        EXPECT_EQ(requests.count(), 0);
        EXPECT_FALSE(answer.answered);
    }
}

TEST_F(VolumeUnitTest, LabelDialogWorksWithoutAVisibleLabel) {
    build(windowOptions);
    DialogAnswer answer(true, QStringLiteral("Rear"));
    // Called directly, the slot opens the dialog and sets the label even while the label stays
    // hidden.
    strip->labelDialog();
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(labelField->text(), QStringLiteral("Rear"));
    EXPECT_FALSE(labelField->isVisible());
}

TEST(VolumeUnitMetaObject, SignalsAndSlotsCarryTheirNamesInOrder) {
    struct Member {
        const char* signature;
        QMetaMethod::MethodType type;
        QMetaMethod::Access access;
        QList<QByteArray> parameters;
    };
    const Member members[] = {
        {"changeLabel()", QMetaMethod::Signal, QMetaMethod::Public, {}},
        {"labelChanged(QString)", QMetaMethod::Signal, QMetaMethod::Public, {"label"}},
        {"gainChanged(float)", QMetaMethod::Signal, QMetaMethod::Public, {"gain"}},
        {"volumeChanged(int)", QMetaMethod::Signal, QMetaMethod::Public, {"volume"}},
        {"muteClicked(bool)", QMetaMethod::Signal, QMetaMethod::Public, {"status"}},
        {"soloClicked(bool)", QMetaMethod::Signal, QMetaMethod::Public, {"status"}},
        {"labelDialog()", QMetaMethod::Slot, QMetaMethod::Public, {}},
        {"setLabel(QString)", QMetaMethod::Slot, QMetaMethod::Public, {"label"}},
        {"setVolume(int)", QMetaMethod::Slot, QMetaMethod::Public, {"volume"}},
        {"setMute(bool)", QMetaMethod::Slot, QMetaMethod::Public, {"mute"}},
        {"setSolo(bool)", QMetaMethod::Slot, QMetaMethod::Public, {"solo"}},
        {"sendGain(int)", QMetaMethod::Slot, QMetaMethod::Private, {"gainStep"}},
        {"updateVolume(int)", QMetaMethod::Slot, QMetaMethod::Private, {"volume"}},
        {"updateVolume(QString)", QMetaMethod::Slot, QMetaMethod::Private, {"volumeStr"}},
    };
    const QMetaObject& meta = CVolumeUnit::staticMetaObject;
    // Methods past methodOffset are those CVolumeUnit declares itself, 14 of them, with nothing
    // inherited counted.
    EXPECT_EQ(meta.methodCount() - meta.methodOffset(), static_cast<int>(std::size(members)));
    int previous = -1;
    for (const Member& m : members) {
        SCOPED_TRACE(m.signature);
        const int index = meta.indexOfMethod(m.signature);
        ASSERT_GE(index, meta.methodOffset());
        // Indices must grow in table order: signals first, then public slots, then private slots,
        // each in declaration order.
        EXPECT_GT(index, previous);
        previous = index;
        const QMetaMethod method = meta.method(index);
        EXPECT_EQ(method.methodType(), m.type);
        EXPECT_EQ(method.access(), m.access);
        EXPECT_EQ(method.parameterNames(), m.parameters);
    }
}

} // namespace
