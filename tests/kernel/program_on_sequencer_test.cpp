// The real zelphgain, in a real X server, against the real zelphgain-box
// through the kernel sequencer: what a Linux user with the emulated box sees.
// The gains are read from what the box's array prints.
#include "child_process.h"
#include "kernel_test_support.h"
#include "strip_parts.h"
#include "tests/alsa/child_process.h"
#include "x_session.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using kernel_test::eventually;
using kernel_test::gainTableLine;
using kernel_test::patience;

const std::string Title = "vididavov";
constexpr int patienceMs = 60000;

bool isRed(const Rgb& p) {
    return p.r > p.g + 80 && p.r > p.b + 80;
}

class ProgramOnSequencer : public testing::Test {
protected:
    // One X server for all the tests. The first start in a fresh VM reads
    // everything over 9p and may miss the session's own time limit: the
    // second finds the files cached.
    static void SetUpTestSuite() {
        for (int attempt = 0; attempt < 3 && (server == nullptr || !server->running()); ++attempt) {
            server = std::make_unique<XSession>();
        }
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server->running()) << "no X server: " << server->failure();
    }

    void startBox() {
        box = std::make_unique<child_process_t>(std::vector<std::string>{ZG_BOX_PROGRAM});
        ASSERT_TRUE(box->started());
        ASSERT_TRUE(eventually(kernel_test::boxClientListed)) << "the box's client never appeared";
    }

    void startProgram() {
        program = std::make_unique<ChildProcess>(
            std::vector<std::string>{ZG_PROGRAM},
            std::vector<std::string>{x.displayVariable(), "QT_QPA_PLATFORM=xcb",
                                     "XDG_RUNTIME_DIR=" ZG_RUNTIME_DIR});
        ASSERT_TRUE(program->started());
    }

    // The main window is 120 pixels wide; a connection-lost box shares its title.
    bool findMainWindow() {
        for (unsigned long w : x.windowsNamed(Title)) {
            const auto g = x.geometry(w);
            if (g && g->width == 120) {
                window = w;
                geometry = *g;
                return true;
            }
        }
        return false;
    }

    int lights(bool (*test)(const Rgb&)) {
        const Screenshot shot = x.grab(geometry);
        return shot.countBlobs(geometry.y, geometry.y + geometry.height / 3, test, 20);
    }
    bool waitForLights(int on) {
        return eventually([&] { return lights(isGreen) == on && lights(isRed) == 3 - on; });
    }

    void typeGain(const std::string& gain) {
        const auto entry = findGainEntry(x, geometry);
        ASSERT_TRUE(entry.has_value()) << "no entry field found";
        ASSERT_TRUE(x.click(entry->first, entry->second));
        ASSERT_TRUE(x.key("ctrl+a"));
        ASSERT_TRUE(x.typeText(gain));
    }

    // Closes every connection-lost box, then the window; the program must end
    // well and soon.
    void closeAll() {
        for (unsigned long w : x.windowsNamed(Title)) {
            if (w != window) {
                ASSERT_TRUE(x.requestClose(w));
            }
        }
        ASSERT_TRUE(x.waitForWindows(Title, 1, patienceMs));
        ASSERT_TRUE(x.requestClose(window));
        const auto code = program->waitForExit(30s);
        ASSERT_TRUE(code.has_value()) << "the program hung after its window was closed";
        EXPECT_EQ(*code, 0);
    }

    static std::unique_ptr<XSession> server;
    XSession& x = *server;
    std::unique_ptr<child_process_t> box;
    std::unique_ptr<ChildProcess> program;
    unsigned long window = 0;
    Geometry geometry{0, 0, 0, 0};
};

std::unique_ptr<XSession> ProgramOnSequencer::server;

TEST_F(ProgramOnSequencer, StartsUpWithThreeLightsAndItsGainAndMuteReachTheArray) {
    startBox();
    startProgram();
    ASSERT_TRUE(x.waitForWindows(Title, 1, patienceMs)) << "the window did not appear";
    ASSERT_TRUE(eventually([&] { return findMainWindow(); }));
    ASSERT_TRUE(waitForLights(3)) << "lights on: " << lights(isGreen);

    typeGain("12");
    EXPECT_TRUE(box->wait_for_output(gainTableLine(219), patience)) << box->output();
    const auto mute = findMuteLamp(x, geometry);
    ASSERT_TRUE(mute.has_value()) << "no mute button found";
    ASSERT_TRUE(x.click(mute->x + mute->width / 2, mute->y + mute->height / 2));
    EXPECT_TRUE(box->wait_for_output(gainTableLine(0), patience)) << box->output();
    EXPECT_EQ(x.windowsNamed(Title).size(), 1u) << "a connection-lost box with a healthy box";
    closeAll();
}

TEST_F(ProgramOnSequencer, ABoxKilledMidRunShowsTheConnectionLostBoxAndTheProgramStillEnds) {
    startBox();
    startProgram();
    ASSERT_TRUE(x.waitForWindows(Title, 1, patienceMs)) << "the window did not appear";
    ASSERT_TRUE(eventually([&] { return findMainWindow(); }));
    ASSERT_TRUE(waitForLights(3));

    box->signal(SIGKILL);
    EXPECT_EQ(box->wait_for_exit(10s), -1);
    ASSERT_TRUE(eventually([] { return !kernel_test::boxClientListed(); }));
    // The loss shows when the next message finds no box.
    typeGain("5");
    EXPECT_TRUE(x.waitForWindows(Title, 2, patienceMs)) << "no connection-lost box";
    closeAll();
}

TEST_F(ProgramOnSequencer, ABoxStartedAfterTheProgramLeavesOneConnectionLostBox) {
    ASSERT_FALSE(kernel_test::boxClientListed()) << "a box is already there";
    startProgram();
    ASSERT_TRUE(x.waitForWindows(Title, 2, patienceMs)) << "no connection-lost box at start";
    ASSERT_TRUE(findMainWindow());
    startBox();
    // Three seconds: the array hears nothing, and no second box opens.
    EXPECT_FALSE(box->wait_for_output("\n", 3s))
        << "the program reached the box: " << box->output();
    EXPECT_EQ(x.windowsNamed(Title).size(), 2u) << "the loss was reported again";
    for (unsigned long w : x.windowsNamed(Title)) {
        if (w != window) {
            ASSERT_TRUE(x.requestClose(w));
        }
    }
    ASSERT_TRUE(x.waitForWindows(Title, 1, patienceMs));
    // It does not try again: the lights stay off.
    EXPECT_TRUE(waitForLights(0)) << "lights on: " << lights(isGreen);
    closeAll();
}

} // namespace
