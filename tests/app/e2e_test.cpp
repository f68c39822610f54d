// The programs as a user meets them: a real X server, real input events, and
// what the emulated array received, read from the demo's standard output.
#include "child_process.h"
#include "strip_parts.h"
#include "x_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string Title = "vididavov";

bool isRed(const Rgb& p) {
    return p.r > p.g + 80 && p.r > p.b + 80;
}

// The demo prints a gain table that gives every capsule the same code as
// "gain table 32 × <code> (<gain> dB)".
auto gainTableOf(int code) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "gain table 32 × %d (%.1f dB)", code,
                  code * 0.5 - 97.5);
    return [line = std::string(expected)](const std::string& l) { return l == line; };
}

class ProgramInX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.running()) {
            GTEST_SKIP() << "no X server for the end-to-end test: " << x.failure();
        }
    }

    std::unique_ptr<ChildProcess> start(const std::string& program,
                                        std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), std::string(ZG_BIN_DIR) + "/" + program);
        return std::make_unique<ChildProcess>(
            arguments, std::vector<std::string>{x.displayVariable(), "QT_QPA_PLATFORM=xcb",
                                                "XDG_RUNTIME_DIR=" ZG_RUNTIME_DIR});
    }

    Geometry mainWindow() {
        EXPECT_TRUE(x.waitForWindows(Title, 1, 30000)) << "the window did not appear";
        const auto windows = x.windowsNamed(Title);
        if (windows.empty()) {
            return {0, 0, 0, 0};
        }
        window = windows.front();
        // The window may still be settling its size right after it maps.
        std::this_thread::sleep_for(500ms);
        return x.geometry(window).value_or(Geometry{0, 0, 0, 0});
    }

    // The status lights sit in the upper part of the window; the mute lamp,
    // green too, sits at the bottom.
    int lightsOn(const Geometry& g) {
        const Screenshot shot = x.grab(g);
        return shot.countBlobs(g.y, g.y + g.height / 3, isGreen, 20);
    }
    int lightsOff(const Geometry& g) {
        const Screenshot shot = x.grab(g);
        return shot.countBlobs(g.y, g.y + g.height / 3, isRed, 20);
    }

    bool waitForLights(const Geometry& g, int on, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (lightsOn(g) == on && lightsOff(g) == 3 - on) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The mean red of the lamp's fill: low while vivid, high while pale.
    // Its border and its letter are left out.
    double lampRed(const Geometry& g, const Geometry& lamp) {
        const Screenshot shot = x.grab(g);
        double sum = 0;
        int count = 0;
        for (int y = lamp.y + 3; y < lamp.y + lamp.height - 3; ++y) {
            for (int x0 = lamp.x + 3; x0 < lamp.x + lamp.width - 3; ++x0) {
                const Rgb p = shot.at(x0, y);
                if (p.g > 120) {
                    sum += p.r;
                    ++count;
                }
            }
        }
        return count == 0 ? -1 : sum / count;
    }

    static void clickCentre(XSession& session, const Geometry& area) {
        ASSERT_TRUE(session.click(area.x + area.width / 2, area.y + area.height / 2));
    }

    void closeAndExpectCleanExit(ChildProcess& program) {
        ASSERT_TRUE(x.requestClose(window));
        const auto code = program.waitForExit(15s);
        ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed";
        EXPECT_EQ(*code, 0);
    }

    XSession x;
    unsigned long window = 0;
};

TEST_F(ProgramInX, DemoLightsUpAndSendsWhatTheUserSets) {
    auto demo = start("zelphgain-demo");
    const Geometry g = mainWindow();
    ASSERT_GT(g.width, 0);
    EXPECT_EQ(g.width, 120);
    ASSERT_TRUE(waitForLights(g, 3, 20s)) << "lights on: " << lightsOn(g);

    const auto entry = findGainEntry(x, g);
    ASSERT_TRUE(entry.has_value()) << "no entry field found";
    ASSERT_TRUE(x.click(entry->first, entry->second));
    ASSERT_TRUE(x.key("ctrl+a"));
    ASSERT_TRUE(x.typeText("12"));
    const auto twelve = demo->waitForLine(gainTableOf(219), 10s);
    ASSERT_TRUE(twelve.has_value()) << "12 dB did not reach the array";

    // A negative gain typed over a positive one: the lone minus sign moves
    // nothing, so no positive gain is sent on the way to -10.
    ASSERT_TRUE(x.key("ctrl+a"));
    ASSERT_TRUE(x.typeText("30"));
    const auto thirty = demo->waitForLine(gainTableOf(255), 10s, *twelve + 1);
    ASSERT_TRUE(thirty.has_value()) << "30 dB did not reach the array";
    ASSERT_TRUE(x.key("ctrl+a"));
    ASSERT_TRUE(x.typeText("-10"));
    const auto minusTen = demo->waitForLine(gainTableOf(175), 10s, *thirty + 1);
    ASSERT_TRUE(minusTen.has_value()) << "-10 dB typed over 30 did not reach the array";
    const auto lines = demo->output();
    for (std::size_t i = *thirty + 1; i < *minusTen; ++i) {
        EXPECT_TRUE(gainTableOf(193)(lines[i])) << "on the way to -10 dB: " << lines[i];
    }

    const auto lamp = findMuteLamp(x, g);
    ASSERT_TRUE(lamp.has_value()) << "no mute button found";
    clickCentre(x, *lamp);
    const auto muted = demo->waitForLine(gainTableOf(0), 10s, *minusTen + 1);
    ASSERT_TRUE(muted.has_value()) << "mute did not reach the array";

    // The strip moves while muted: nothing reaches the array until release.
    ASSERT_TRUE(x.click(entry->first, entry->second));
    ASSERT_TRUE(x.key("ctrl+a"));
    ASSERT_TRUE(x.typeText("20"));
    std::this_thread::sleep_for(1500ms); // five ticks of the window's poll
    const std::size_t whileMuted = demo->lineCount();
    EXPECT_EQ(whileMuted, *muted + 1) << "sent while muted: " << demo->output().back();

    clickCentre(x, *lamp);
    EXPECT_TRUE(demo->waitForLine(gainTableOf(235), 10s, whileMuted).has_value())
        << "releasing mute did not send the strip's value";

    // The menu bar's only entry sits at its left end.
    ASSERT_TRUE(x.click(g.x + 15, g.y + 8));
    ASSERT_TRUE(x.waitForWindows("About zelphgain", 1, 10000)) << "no About box";
    ASSERT_TRUE(x.requestClose(x.windowsNamed("About zelphgain").front()));
    ASSERT_TRUE(x.waitForWindows("About zelphgain", 0, 10000));

    closeAndExpectCleanExit(*demo);
}

TEST_F(ProgramInX, SilentBoxDisablesTheStripAndSaysSo) {
    auto demo = start("zelphgain-demo", {"--silent-after", "2"});
    const Geometry g = mainWindow();
    ASSERT_TRUE(waitForLights(g, 3, 20s));
    const auto lamp = findMuteLamp(x, g);
    ASSERT_TRUE(lamp.has_value()) << "no mute button found";
    const double enabled = lampRed(g, *lamp);
    std::this_thread::sleep_for(2500ms);

    // Silence shows only while a message waits for its answer: send one.
    const auto entry = findGainEntry(x, g);
    ASSERT_TRUE(entry.has_value());
    ASSERT_TRUE(x.click(entry->first, entry->second));
    ASSERT_TRUE(x.key("ctrl+a"));
    ASSERT_TRUE(x.typeText("5"));

    ASSERT_TRUE(x.waitForWindows(Title, 2, 20000)) << "no connection-lost box";
    EXPECT_LT(enabled, 60) << "the mute lamp is not vivid while the strip is enabled";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (lampRed(g, *lamp) <= 110 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(lampRed(g, *lamp), 110) << "the mute lamp did not turn pale";
    for (unsigned long w : x.windowsNamed(Title)) {
        if (w != window) {
            ASSERT_TRUE(x.requestClose(w));
        }
    }
    ASSERT_TRUE(x.waitForWindows(Title, 1, 10000));
    closeAndExpectCleanExit(*demo);
}

TEST_F(ProgramInX, ProgramWithoutBoxSaysTheConnectionIsLost) {
    auto program = start("zelphgain");
    ASSERT_TRUE(x.waitForWindows(Title, 2, 30000)) << "no connection-lost box at start";
    const auto windows = x.windowsNamed(Title);
    // Both windows carry the same title; the main window is 120 pixels wide.
    for (unsigned long w : windows) {
        const auto geometry = x.geometry(w);
        if (geometry && geometry->width == 120) {
            window = w;
        }
    }
    ASSERT_NE(window, 0u);
    for (unsigned long w : windows) {
        if (w != window) {
            ASSERT_TRUE(x.requestClose(w));
        }
    }
    ASSERT_TRUE(x.waitForWindows(Title, 1, 10000));
    // The box may have covered the lights: give the window time to repaint.
    const Geometry g = x.geometry(window).value_or(Geometry{0, 0, 0, 0});
    EXPECT_TRUE(waitForLights(g, 0, 10s)) << "lights off: " << lightsOff(g);
    closeAndExpectCleanExit(*program);
}

} // namespace
