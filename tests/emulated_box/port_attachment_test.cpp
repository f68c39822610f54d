/*
 * Tests that a port attachment makes an emulated box appear as a pair of platform MIDI ports, and
 * that messages travel both ways through them. The first test checks that the ports exist under
 * the box name only while the attachment is alive. The fixture builds a box, a recorder, an
 * attachment and a program-side port pair, in that order, and tears them down in reverse. Expected
 * replies come from healthy_answer_to, which feeds the same bytes to a separate box, so the tests
 * compare against the box's own logic rather than fixed bytes.
 */
#include "box_recorder.h"
#include "emulated_box/port_attachment.h"
#include "platform/mm_layer.h"
#include "program_ports.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace box_test;
using emulated_box::behaviour_t;
using emulated_box::box_t;
using emulated_box::port_attachment_t;

const std::u16string box_name = u"TCAT Dice EVM Platform";

TEST(box_on_ports, ListsItsPortsUnderTheBoxNameWhileAttached) {
    // With no box attached, no port may carry the name, so the later checks show that the
    // attachment added these ports.
    EXPECT_TRUE(output_ports_named(box_name).empty());
    EXPECT_TRUE(input_ports_named(box_name).empty());
    box_t box;
    {
        port_attachment_t attachment(box);
        const std::vector<mm::UINT> outputs = output_ports_named(box_name);
        const std::vector<mm::UINT> inputs = input_ports_named(box_name);
        ASSERT_EQ(outputs.size(), 1u);
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(static_cast<int>(outputs[0]), attachment.output_port_number());
        EXPECT_EQ(static_cast<int>(inputs[0]), attachment.input_port_number());
        // The box's ports come after every existing port. For example, with three older outputs at
        // 0 to 2, the box is at 3 and the count is 4.
        EXPECT_EQ(outputs[0] + 1, mm::midiOutGetNumDevs()) << "listed last";
    }
    // When the attachment's scope ends, both ports must be gone again.
    EXPECT_TRUE(output_ports_named(box_name).empty());
    EXPECT_TRUE(input_ports_named(box_name).empty());
}

class box_on_ports_t : public ::testing::Test {
protected:
    // The recorder and the attachment hold onto *box, and the program opens the port numbers the
    // attachment reports, so the order matters. A failed ASSERT here ends only attach, not the
    // calling test.
    void attach(const behaviour_t& behaviour = behaviour_t{}) {
        box = std::make_unique<box_t>(behaviour);
        recorder = std::make_unique<recorder_t>(*box);
        attachment = std::make_unique<port_attachment_t>(*box);
        program = std::make_unique<program_ports_t>(
            static_cast<mm::UINT>(attachment->input_port_number()),
            static_cast<mm::UINT>(attachment->output_port_number()));
        ASSERT_TRUE(program->is_open());
    }

    // The answer a healthy box gives to `sent`, built apart from the box.
    static bytes_t healthy_answer_to(const bytes_t& sent) {
        // The reference box is wired to a capture line instead of ports. If it sends nothing the
        // result is empty bytes, otherwise it is the last message it sent.
        capture_line_t line;
        box_t reference;
        reference.connect(&line);
        reference.receive(sent.data(), sent.size());
        return line.sent().empty() ? bytes_t{} : line.sent().back();
    }

    // Resetting in the reverse order of attach closes the program's ports before the attachment
    // goes, and keeps the box alive longer than everything that refers to it.
    void TearDown() override {
        program.reset();
        attachment.reset();
        recorder.reset();
        box.reset();
    }

    std::unique_ptr<box_t> box;
    std::unique_ptr<recorder_t> recorder;
    std::unique_ptr<port_attachment_t> attachment;
    std::unique_ptr<program_ports_t> program;
};

TEST_F(box_on_ports_t, AnswersWhatTheProgramWrites) {
    attach();
    // Both messages are sent before either answer is awaited. wait_for_long searches everything
    // received so far, so the two waits do not depend on the order of the replies.
    const bytes_t status = request(0x10004, 1);
    const bytes_t table = change(0x90000, 2, repeat("DB", 32));
    ASSERT_TRUE(program->send(status));
    ASSERT_TRUE(program->send(table));

    EXPECT_TRUE(program->wait_for_long(healthy_answer_to(status)));
    EXPECT_TRUE(program->wait_for_long(healthy_answer_to(table)));
    // The 32 values carried by the change message must end up in the box's gain table.
    EXPECT_EQ(box->gain_table(), std::vector<int>(32, 219));
    const std::vector<emulated_box::received_t> log = recorder->messages();
    // Exactly two recorded messages, each equal to what was sent, shows that the attachment
    // neither split nor merged them.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, status) << "the box gets each message whole";
    EXPECT_EQ(log[1].bytes, table);
}

TEST_F(box_on_ports_t, LateAnswersReachTheProgram) {
    behaviour_t behaviour;
    // A 20 ms delay makes the answer arrive after send has returned, so delivery has to happen
    // asynchronously.
    behaviour.answer_delay = std::chrono::milliseconds(20);
    attach(behaviour);
    const bytes_t piece = request(0x80000, 7, 0x0A);
    ASSERT_TRUE(program->send(piece));
    EXPECT_TRUE(program->wait_for_long(healthy_answer_to(piece)));
}

TEST_F(box_on_ports_t, TheAnswerGetsThroughTheNoise) {
    behaviour_t behaviour;
    // Every kind of noise is switched on at once around the answer.
    behaviour.noise.foreign_sysex = true;
    behaviour.noise.short_messages = true;
    behaviour.noise.garbage = true;
    behaviour.noise.damaged_copy = true;
    behaviour.noise.realtime_inside = true;
    attach(behaviour);
    const bytes_t presence = request(0x30001, 3);
    ASSERT_TRUE(program->send(presence));
    const bytes_t answer = healthy_answer_to(presence);
    ASSERT_TRUE(program->wait_for_long(answer)) << "real-time bytes are taken out of it";

    // The damaged copy differs from the clean answer in one byte and must arrive as well.
    bytes_t damaged = answer;
    damaged[103] = 0x01;
    EXPECT_TRUE(program->wait_for_long(damaged));
    const std::vector<bytes_t> shorts = program->short_data();
    const auto arrived = [&](const bytes_t& packed) {
        return std::find(shorts.begin(), shorts.end(), packed) != shorts.end();
    };
    // Short messages arrive packed as three bytes. One-byte real-time messages are padded with
    // zeros, as on_input unpacks them.
    EXPECT_TRUE(arrived({0x90, 0x3C, 0x40}));
    EXPECT_TRUE(arrived({0xF8, 0x00, 0x00}));
    EXPECT_TRUE(arrived({0xFE, 0x00, 0x00}));
}

TEST_F(box_on_ports_t, UnpluggingWithAnswersStillDueIsSafe) {
    behaviour_t behaviour;
    behaviour.answer_delay = std::chrono::milliseconds(5);
    attach(behaviour);
    // Twenty requests with a 5 ms delay each leave answers still pending when the ports close.
    for (std::uint32_t id = 1; id <= 20; ++id) {
        ASSERT_TRUE(program->send(request(0x10004, id)));
    }
    // The program closes its ports first, then the attachment is unplugged while answers are still
    // due.
    program.reset();
    attachment.reset();
    // The box lives on, unplugged; what was due goes nowhere.
    const bytes_t more = request(0x10004, 21);
    // The unplugged box still accepts direct input. mm_layer::drain lets pending platform work
    // finish before the count is checked, which must include all 21 requests.
    box->receive(more.data(), more.size());
    mm_layer::drain();
    EXPECT_EQ(box->received_count(), 21u);
}

} // namespace
