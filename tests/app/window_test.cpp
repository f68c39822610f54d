// The window's reactions, offscreen, with a control object whose signals the
// tests emit and whose calls they read (fake_daru_control.cpp).
#include "app/CZelphutil.h"
#include "control/CDaruControl.h"
#include "fake_daru_control.h"
#include "widgets/COnOffButton.h"
#include "widgets/CStatusUnit.h"
#include "widgets/CVolumeUnit.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

// The addresses come from the control class itself, so the rows below follow its values; 0x90000
// is used only as an address the window is expected to ignore.
constexpr int AddrBoxStatus = CDaruControl::AddrBoxStatus;
constexpr int AddrBoxState = CDaruControl::AddrBoxState;
constexpr int AddrMicStatus = CDaruControl::AddrMicStatus;
constexpr int AddrCalibration = CDaruControl::AddrCalibration;

// The check or delete resource, scaled to 16×16 and made an image. lights() compares each label's
// image with light(true) pixel for pixel, so a light counts as on only when its label shows
// exactly this scaled image; anything else reads as off.
QImage light(bool on) {
    return QPixmap(on ? ":CZelphutil/Resources/smallCheck.png"
                      : ":CZelphutil/Resources/smallDelete.png")
        .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .toImage();
}

// One flag per status row, filled by lights() in the order its labels are found.
struct Lights {
    bool daru, mic, cal;
};

class WindowTest : public ::testing::Test {
protected:
    // controlCalls() is a static that outlives each test, so it is cleared before the new window
    // can record anything. ReactsToEachConfirmation calls this again for every row: the old window
    // is destroyed and a fresh one, with fresh children, takes its place.
    void SetUp() override {
        controlCalls().clear();
        window = std::make_unique<CZelphutil>();
        control = window->findChild<CDaruControl*>();
        strip = window->findChild<CVolumeUnit*>();
        status = window->findChild<CStatusUnit*>();
        ASSERT_NE(control, nullptr);
        ASSERT_NE(strip, nullptr);
        ASSERT_NE(status, nullptr);
        window->show();
    }

    // Row order of the panel: DARU, zelph, calibration; the lights are the
    // labels that show a pixmap.
    Lights lights() const {
        // The flags follow findChildren order; the row order above holds only while that order
        // matches the panel's rows.
        std::vector<bool> on;
        const auto labels = status->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            const QPixmap pixmap = label->pixmap();
            if (!pixmap.isNull()) {
                on.push_back(pixmap.toImage() == light(true));
            }
        }
        // Any count other than three fails here, but resize keeps the indexing in bounds: missing
        // lights read as off and extra ones are dropped.
        EXPECT_EQ(on.size(), 3u);
        on.resize(3);
        return {on[0], on[1], on[2]};
    }

    // Waits long enough for two ticks of the 300 ms poll.
    static void twoTicks() { QTest::qWait(700); }

    // Finds the strip's on/off button by its "Mute" tooltip; nullptr when none has it, which the
    // mute test asserts against.
    COnOffButton* muteButton() const {
        for (COnOffButton* button : strip->findChildren<COnOffButton*>()) {
            if (button->toolTip() == "Mute") {
                return button;
            }
        }
        return nullptr;
    }

    std::unique_ptr<CZelphutil> window;
    CDaruControl* control = nullptr;
    CVolumeUnit* strip = nullptr;
    CStatusUnit* status = nullptr;
};

// Each row emits one confirmation on a fresh window, then checks the strip, all three lights and
// the exact calls. For "array present" only the zelph light is on, and one "setGain(0,
// calibrated)" is recorded because the strip starts at 0.
TEST_F(WindowTest, ReactsToEachConfirmation) {
    struct Row {
        const char* name;
        int cmd;
        int value;
        bool stripEnabled;
        Lights lights;
        Calls calls;
    };
    const Row rows[] = {
        {"box status", AddrBoxStatus, 1, true, {true, false, false}, {}},
        {"box status zero still lights the box", AddrBoxStatus, 0, true, {true, false, false}, {}},
        {"array present", AddrMicStatus, 1, true, {false, true, false}, {"setGain(0, calibrated)"}},
        {"array absent", AddrMicStatus, 0, false, {false, false, false}, {}},
        {"calibration loaded",
         AddrCalibration,
         1,
         true,
         {false, false, true},
         {"setGain(0, calibrated)"}},
        {"calibration failed", AddrCalibration, 0, true, {false, false, false}, {}},
        {"box state is not the window's business",
         AddrBoxState,
         1,
         true,
         {false, false, false},
         {}},
        {"unknown address", 0x90000, 1, true, {false, false, false}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        emit control->msgConfirmed(row.cmd, row.value);
        EXPECT_EQ(strip->isEnabled(), row.stripEnabled);
        const Lights shown = lights();
        EXPECT_EQ(shown.daru, row.lights.daru);
        EXPECT_EQ(shown.mic, row.lights.mic);
        EXPECT_EQ(shown.cal, row.lights.cal);
        EXPECT_EQ(controlCalls(), row.calls);
    }
}

// The last confirmation for each address wins: after on then off, the mic and calibration lights
// are off and the strip is disabled, and a new mic status of 1 enables it again.
TEST_F(WindowTest, LightsFollowTheLatestConfirmation) {
    emit control->msgConfirmed(AddrMicStatus, 1);
    emit control->msgConfirmed(AddrCalibration, 1);
    emit control->msgConfirmed(AddrMicStatus, 0);
    emit control->msgConfirmed(AddrCalibration, 0);
    const Lights shown = lights();
    EXPECT_FALSE(shown.mic);
    EXPECT_FALSE(shown.cal);
    EXPECT_FALSE(strip->isEnabled());
    emit control->msgConfirmed(AddrMicStatus, 1);
    EXPECT_TRUE(strip->isEnabled());
}

// The poll sends only when the strip's value at a tick differs from the last gain it sent; at
// start both are 0.
TEST_F(WindowTest, PollSendsOnlyChangesFoundAtATick) {
    twoTicks();
    EXPECT_EQ(controlCalls(), Calls{}) << "nothing changed since start";

    // Both moves happen before the event loop runs again: no tick sees the 5.
    strip->setVolume(5);
    strip->setVolume(0);
    twoTicks();
    EXPECT_EQ(controlCalls(), Calls{});

    // 7 differs at the next tick, so exactly one plain call follows; the second tick finds nothing
    // new.
    strip->setVolume(7);
    twoTicks();
    EXPECT_EQ(controlCalls(), Calls{"setGain(7, plain)"});
}

// The calibration confirmation sends the strip's 7 calibrated at once. The tick then sends 7 plain
// as well.
TEST_F(WindowTest, ConfirmationSendsWithCalibrationAndLeavesLastGain) {
    strip->setVolume(7);
    emit control->msgConfirmed(AddrCalibration, 1);
    twoTicks();
    // The tick still finds 7 differing from the last gain it sent itself.
    EXPECT_EQ(controlCalls(), (Calls{"setGain(7, calibrated)", "setGain(7, plain)"}));

    // After that tick the poll's last gain is 7, so the mic confirmation below adds only its
    // calibrated call.
    controlCalls().clear();
    emit control->msgConfirmed(AddrMicStatus, 1);
    twoTicks();
    EXPECT_EQ(controlCalls(), Calls{"setGain(7, calibrated)"});
}

TEST_F(WindowTest, MuteButtonMutesAndReleaseSendsTheStripValuePlain) {
    strip->setVolume(3);
    twoTicks();
    controlCalls().clear();

    COnOffButton* mute = muteButton();
    ASSERT_NE(mute, nullptr);
    // The click records mute() at once, with no tick needed.
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(controlCalls(), Calls{"mute()"});

    // While muted the poll sends nothing: the array stays silent while the
    // button says so.
    strip->setVolume(4);
    twoTicks();
    EXPECT_EQ(controlCalls(), Calls{"mute()"});

    // Releasing sends the strip's current 4 plain immediately, not through the poll.
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(controlCalls(), (Calls{"mute()", "setGain(4, plain)"}));
    // The poll's last gain is still 3, so its next tick sends the 4 once more.
    twoTicks();
    EXPECT_EQ(controlCalls(), (Calls{"mute()", "setGain(4, plain)", "setGain(4, plain)"}));
}

// setMute on the strip records no mute(): the only call expected is the first plain 3. Moving to 5
// while muted and back to 3 before unmuting leaves the poll nothing to send.
TEST_F(WindowTest, PollLeavesItsLastGainAloneWhileMuted) {
    strip->setVolume(3);
    twoTicks();
    strip->setMute(true);
    strip->setVolume(5);
    twoTicks();
    // Back to the last gain sent before the mute: nothing new for the poll.
    strip->setVolume(3);
    strip->setMute(false);
    twoTicks();
    EXPECT_EQ(controlCalls(), Calls{"setGain(3, plain)"});
}

// Had updateVolume set the poll's last gain to 9, the tick would find the strip's 0 differing and
// record "setGain(0, plain)".
TEST_F(WindowTest, UpdateVolumeSendsCalibrated) {
    window->updateVolume(9);
    EXPECT_EQ(controlCalls(), Calls{"setGain(9, calibrated)"});
    twoTicks();
    EXPECT_EQ(controlCalls(), Calls{"setGain(9, calibrated)"}) << "lastGain must not change";
}

// Runs `check` on the modal box once it is up, then closes it.
void closeModalBoxWith(std::function<void(QMessageBox*)> check, bool* seen) {
    // Polls every 50 ms until an active modal QMessageBox exists, rescheduling itself while none
    // is up. The timer fires inside the box's own event loop, so the check runs while the box
    // shows and done(Ok) lets the box return; it must be armed before the call that opens the box.
    QTimer::singleShot(50, [check, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            closeModalBoxWith(check, seen);
            return;
        }
        *seen = true;
        check(box);
        box->done(QMessageBox::Ok);
    });
}

TEST_F(WindowTest, LostConnectionDisablesTheStripAndSaysSo) {
    emit control->msgConfirmed(AddrBoxStatus, 1);
    emit control->msgConfirmed(AddrMicStatus, 1);
    bool seen = false;
    closeModalBoxWith(
        [this](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "vididavov");
            EXPECT_EQ(box->text(), "Connection to Sorvane (R) is lost.\n"
                                   "Please check your connections and restart the application.");
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_FALSE(strip->isEnabled()) << "the strip is disabled before the box shows";
        },
        &seen);
    // seen is checked right after the emit, so the box must have been shown and closed before the
    // emit returns.
    emit control->connectionProblems();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(strip->isEnabled());
    const Lights shown = lights();
    EXPECT_TRUE(shown.daru) << "the lights keep their state";
    EXPECT_TRUE(shown.mic);
}

TEST_F(WindowTest, AboutBoxShowsTheVersion) {
    bool seen = false;
    closeModalBoxWith(
        [](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "About zelphgain");
            EXPECT_EQ(box->text(), "This little utility application\n sets the PGA gain for the "
                                   "zelph\n microphone array.\n\nversion: 1.2.0");
        },
        &seen);
    // The menu bar holds a single action with no submenu; triggering it opens the About box
    // directly.
    const auto actions = window->menuBar()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.front()->text(), "About");
    EXPECT_EQ(actions.front()->statusTip(), "About zelphgain");
    EXPECT_EQ(actions.front()->menu(), nullptr);
    actions.front()->trigger();
    EXPECT_TRUE(seen);
}

// The window is fixed at 120 pixels wide, with the strip as its central widget and the status
// panel in a dock that cannot move, float or close.
TEST_F(WindowTest, FixedNarrowWindowWithAFixedStatusDockOnTop) {
    EXPECT_EQ(window->windowTitle(), "vididavov");
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->minimumWidth(), 120);
    EXPECT_EQ(window->maximumWidth(), 120);
    EXPECT_EQ(window->centralWidget(), strip);
    EXPECT_EQ(strip->minimumHeight(), 300);
    EXPECT_EQ(strip->volume(), 0);
    EXPECT_TRUE(strip->isEnabled());

    auto* dock = window->findChild<QDockWidget*>("Status");
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), "Status");
    EXPECT_EQ(dock->widget(), status);
    EXPECT_EQ(dock->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_EQ(dock->allowedAreas(), Qt::TopDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::TopDockWidgetArea);
    EXPECT_FALSE(dock->isFloating());
    EXPECT_EQ(status->minimumWidth(), 120);
    // Both top corners belong to the top dock area, so the status dock spans the full width above
    // the strip.
    EXPECT_EQ(window->corner(Qt::TopLeftCorner), Qt::TopDockWidgetArea);
    EXPECT_EQ(window->corner(Qt::TopRightCorner), Qt::TopDockWidgetArea);
    EXPECT_EQ(window->corner(Qt::BottomLeftCorner), Qt::BottomDockWidgetArea);
    EXPECT_EQ(window->corner(Qt::BottomRightCorner), Qt::BottomDockWidgetArea);
    const Lights shown = lights();
    EXPECT_FALSE(shown.daru || shown.mic || shown.cal);
}

// controlPortName() keeps the name given to the last control object built: first the fixture's
// window with the default name, then this second window, which overwrites it.
TEST_F(WindowTest, ControlThreadLooksForThePortNameItIsGiven) {
    EXPECT_EQ(controlPortName(), "TCAT Dice EVM Platform");
    CZelphutil renamed(nullptr, Qt::WindowFlags(), "Studio Box");
    EXPECT_EQ(controlPortName(), "Studio Box");
}

} // namespace
