/*
 * Attaches emulated boxes under chosen port names and checks which one the control object opens,
 * without starting its thread. PortProbe exposes openPorts and sendRequest. After a successful
 * open, a box status request must reach exactly the expected box. When no port fits, openPorts
 * returns non-zero and writes one line on standard error that names the wanted names and the ports
 * it saw. Fault injection on the input capabilities checks the input side the same way.
 */
#include "control/CDaruControl.h"
#include "control/mscp.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/port_attachment.h"
#include "platform/mm_faults.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using emulated_box::box_t;
using emulated_box::port_attachment_t;

// Opens the ports directly, without starting the thread.
class PortProbe : public CDaruControl {
public:
    using CDaruControl::CDaruControl;
    using CDaruControl::openPorts;
    using CDaruControl::sendRequest;
};

// Which of the attached boxes the control object talks to, by port names.
TEST(DaruPorts, TheBoxIsFoundByItsWindowsOrLinuxName) {
    // A port matches on the exact name or the name followed by " MIDI <n>", and with two such
    // ports the second is chosen. "box 2" only starts with the name and does not match. A
    // non-default wanted name ignores ports of the default name. Standard error must be written
    // exactly when openPorts fails.
    const std::string box = emulated_box::box_port_name;
    const struct {
        const char* name;
        std::string wanted; // empty: the default
        std::string first;
        std::string second;
        int expected; // openPorts result
        int reached;  // which box gets the request: 1, 2 or 0 for none
    } rows[] = {
        {"windows_name", "", "Midi Through Port-0", box, 0, 2},
        {"linux_name", "", "Midi Through Port-0", box + " MIDI 1", 0, 2},
        {"last_linux_port", "", box + " MIDI 1", box + " MIDI 2", 0, 2},
        {"longer_name_is_not_the_box", "", box, box + " 2", 0, 1},
        {"nickname", "Studio Box", box + " MIDI 1", "Studio Box MIDI 1", 0, 2},
        {"nickname_not_the_default", "Studio Box", "Studio Box MIDI 1", box, 0, 1},
        {"nothing_of_the_name", "Studio Box", box, box + " MIDI 1", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        box_t first;
        box_t second;
        port_attachment_t firstPorts(first, row.first);
        port_attachment_t secondPorts(second, row.second);
        PortProbe control(nullptr, row.wanted.empty() ? box : row.wanted);
        testing::internal::CaptureStderr();
        const int opened = control.openPorts();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, row.expected);
        EXPECT_EQ(said.empty(), row.expected == 0) << said;
        if (row.reached == 0) {
            continue;
        }
        ASSERT_EQ(control.sendRequest(CDaruControl::AddrBoxStatus, 0x01), 0);
        box_t& reached = row.reached == 1 ? first : second;
        box_t& other = row.reached == 1 ? second : first;
        // Delivery goes through the emulated box, so the test waits up to 20 s for one message
        // before checking it is a request for the box status address.
        ASSERT_TRUE(reached.wait_for_count(1, 20s));
        const auto request = reached.last_received(mscp_type_rq);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->address, static_cast<std::uint32_t>(CDaruControl::AddrBoxStatus));
        EXPECT_EQ(other.received_count(), 0u);
    }
}

TEST(DaruPorts, AMissingPortIsDescribedOnStandardError) {
    box_t other;
    port_attachment_t otherPorts(other, "Some Other Device");
    PortProbe control(nullptr, "Studio Box");
    testing::internal::CaptureStderr();
    EXPECT_EQ(control.openPorts(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no MIDI output port named \"Studio Box\" or \"Studio Box MIDI <n>\"; "
              "output ports found: \"Some Other Device\"\n");
}

TEST(DaruPorts, NoPortsAtAllAreSaidToBeNone) {
    PortProbe control;
    testing::internal::CaptureStderr();
    EXPECT_EQ(control.openPorts(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no MIDI output port named \"TCAT Dice EVM Platform\" or "
              "\"TCAT Dice EVM Platform MIDI <n>\"; output ports found: none\n");
}

TEST(DaruPorts, AMissingInputPortIsDescribedToo) {
    box_t box;
    port_attachment_t ports(box);
    // The input port's capabilities cannot be read, so it is not listed.
    mm_faults::refuse(mm_faults::call_t::in_caps, mm::MMSYSERR_ERROR, -1);
    PortProbe control;
    testing::internal::CaptureStderr();
    // The output port is found but no input port is listed, and openPorts reports that with 4.
    EXPECT_EQ(control.openPorts(), 4);
    // The fault is cleared right after openPorts so it does not reach later tests.
    mm_faults::reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no MIDI input port named \"TCAT Dice EVM Platform\" or "
              "\"TCAT Dice EVM Platform MIDI <n>\"; input ports found: none\n");
}

} // namespace
