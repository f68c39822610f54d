/*
 * Checks how behaviour_t settings change the box's answers to the program's start-up sequence, and
 * also covers the noise it sends before answers, its calibration record, falling silent, changes
 * of behaviour and injected bytes. The main table runs the nine start-up messages through a fresh
 * box for each setting, then compares the line's summaries, the answer count, and whether the gain
 * table and set-up value were kept. Other tests build calibration records with chosen header
 * fields, list which noise comes before each answer, check that the noise generators give what
 * their names say, and show that inject() bypasses both answering and counting.
 */
#include "box_test_support.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/line_noise.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace box_test;
using emulated_box::behaviour_t;
using emulated_box::box_t;

// The program's start-up, in the order a healthy box makes it send.
std::vector<bytes_t> start_up() {
    // The ids run 1 to 9 in sending order, so each expected summary begins with the position of
    // its message.
    return {
        request(0x10004, 1),
        request(0x30001, 2),
        request(0x11000, 3),
        change(0x4F706, 4, "000001FE"),
        request(0x80000, 5, 0x0A),
        change(0x90001, 6, repeat("00", 32)),
        request(0x80020, 7, 0x0A),
        request(0x80040, 8, 0x0A),
        change(0x90000, 9, repeat("DB", 32)),
    };
}

emulated_box::capsule_offsets_t default_offsets() {
    return emulated_box::default_capsule_offsets();
}

// Builds a calibration record at the default offsets with only the three given header fields
// chosen by the caller.
std::vector<std::uint8_t> record_with(std::uint8_t format, std::uint8_t length,
                                      std::uint8_t version) {
    emulated_box::calibration_layout_t layout;
    layout.format = format;
    layout.length = length;
    layout.version = version;
    return emulated_box::make_calibration_record(default_offsets(), layout);
}

// Holds a row's name, a change applied to the default behaviour, the expected line summaries, and
// whether the box keeps the gain table and set-up value.
struct misbehaviour_row_t {
    const char* name;
    std::function<void(behaviour_t&)> set;
    std::vector<std::string> answers;
    bool gains_kept;
};

TEST(misbehaving_box, AnswersTheStartUpAsItsBehaviourSays) {
    // Writes are answered with a bare CF and the status, presence and state reads with "00000001";
    // calibration pieces show their payload length in hex characters, 64 for the first two and 40
    // for the third.
    const std::vector<std::string> healthy = {
        "1 RS 00000001", "2 RS 00000001",   "3 RS 00000001",   "4 CF", "5 RS <64 chars>",
        "6 CF",          "7 RS <64 chars>", "8 RS <40 chars>", "9 CF",
    };
    // drop_every = 2 drops the 2nd, 4th, 6th and 8th answers yet keeps the tables, while
    // silent_after_messages = 3 stops after message 3, so the later writes are lost; a record one
    // byte longer grows only the last piece, by two hex characters.
    const misbehaviour_row_t rows[] = {
        {"healthy", [](behaviour_t&) {}, healthy, true},
        {"never answers", [](behaviour_t& b) { b.silent_after_messages = 0; }, {}, false},
        {"falls silent after three messages",
         [](behaviour_t& b) { b.silent_after_messages = 3; },
         {"1 RS 00000001", "2 RS 00000001", "3 RS 00000001"},
         false},
        {"falls silent at once in time",
         [](behaviour_t& b) { b.silent_after_time = std::chrono::milliseconds(0); },
         {},
         false},
        {"falls silent in an hour",
         [](behaviour_t& b) { b.silent_after_time = std::chrono::hours(1); }, healthy, true},
        {"drops every second answer",
         [](behaviour_t& b) { b.drop_every = 2; },
         {"1 RS 00000001", "3 RS 00000001", "5 RS <64 chars>", "7 RS <64 chars>", "9 CF"},
         true},
        {"drops every answer", [](behaviour_t& b) { b.drop_every = 1; }, {}, true},
        {"answers with ER",
         [](behaviour_t& b) { b.answer_type = mscp_type_er; },
         {"1 ER 00000001", "2 ER 00000001", "3 ER 00000001", "4 ER", "5 ER <64 chars>", "6 ER",
          "7 ER <64 chars>", "8 ER <40 chars>", "9 ER"},
         true},
        {"answers with an unknown type", [](behaviour_t& b) { b.answer_type = 7; }, {}, true},
        {"box status 0",
         [](behaviour_t& b) { b.box_status = 0; },
         {"1 RS 00000000", "2 RS 00000001", "3 RS 00000001", "4 CF", "5 RS <64 chars>", "6 CF",
          "7 RS <64 chars>", "8 RS <40 chars>", "9 CF"},
         true},
        {"box state 4",
         [](behaviour_t& b) { b.box_state = 4; },
         {"1 RS 00000001", "2 RS 00000001", "3 RS 00000004", "4 CF", "5 RS <64 chars>", "6 CF",
          "7 RS <64 chars>", "8 RS <40 chars>", "9 CF"},
         true},
        {"no array",
         [](behaviour_t& b) { b.array_present = 0; },
         {"1 RS 00000001", "2 RS 00000000", "3 RS 00000001", "4 ER", "5 ER", "6 ER", "7 ER", "8 ER",
          "9 ER"},
         false},
        {"record one byte longer",
         [](behaviour_t& b) { b.calibration = record_with(1, 0x45, 1); },
         {"1 RS 00000001", "2 RS 00000001", "3 RS 00000001", "4 CF", "5 RS <64 chars>", "6 CF",
          "7 RS <64 chars>", "8 RS <42 chars>", "9 CF"},
         true},
        {"no calibration in the array",
         [](behaviour_t& b) { b.calibration.clear(); },
         {"1 RS 00000001", "2 RS 00000001", "3 RS 00000001", "4 CF", "5 RS", "6 CF", "7 RS", "8 RS",
          "9 CF"},
         true},
        {"short pieces",
         [](behaviour_t& b) { b.piece_bytes = 16; },
         {"1 RS 00000001", "2 RS 00000001", "3 RS 00000001", "4 CF", "5 RS <32 chars>", "6 CF",
          "7 RS <32 chars>", "8 RS <32 chars>", "9 CF"},
         true},
        {"empty pieces",
         [](behaviour_t& b) { b.piece_bytes = 0; },
         {"1 RS 00000001", "2 RS 00000001", "3 RS 00000001", "4 CF", "5 RS", "6 CF", "7 RS", "8 RS",
          "9 CF"},
         true},
        {"pieces larger than a payload are cut to 32 bytes",
         [](behaviour_t& b) { b.piece_bytes = 40; }, healthy, true},
        {"odd-length pieces",
         [](behaviour_t& b) { b.odd_pieces = true; },
         {"1 RS 00000001", "2 RS 00000001", "3 RS 00000001", "4 CF", "5 RS <63 chars>", "6 CF",
          "7 RS <63 chars>", "8 RS <39 chars>", "9 CF"},
         true},
    };
    for (const misbehaviour_row_t& row : rows) {
        SCOPED_TRACE(row.name);
        behaviour_t behaviour;
        // Each row starts from the default behaviour and changes only what it names.
        row.set(behaviour);
        capture_line_t line;
        box_t box(behaviour);
        box.connect(&line);
        for (const bytes_t& sent : start_up()) {
            box.receive(sent.data(), sent.size());
        }
        EXPECT_EQ(line.summaries(), row.answers);
        EXPECT_EQ(box.answers_given(), row.answers.size());
        // Whether the box is silent or dropping answers, every message still counts.
        EXPECT_EQ(box.received_count(), start_up().size()) << "every message is counted";
        // The gain table and the set-up value are either both kept or both lost, as gains_kept
        // says.
        EXPECT_EQ(box.gain_table().empty(), !row.gains_kept);
        EXPECT_EQ(box.setup_value().has_value(), row.gains_kept);
    }
}

TEST(misbehaving_box, CalibrationHeaderFaultsShowInTheFirstPiece) {
    struct row_t {
        const char* name;
        std::vector<std::uint8_t> record;
        std::string header;
    };
    // The expected header is the three fields written as hex pairs in the order format, length,
    // version, so record_with(1, 0x44, 1) gives "014401".
    const row_t rows[] = {
        {"sound", record_with(1, 0x44, 1), "014401"},
        {"format 2", record_with(2, 0x44, 1), "024401"},
        {"length 0x45", record_with(1, 0x45, 1), "014501"},
        {"version 2", record_with(1, 0x44, 2), "014402"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        behaviour_t behaviour;
        behaviour.calibration = row.record;
        capture_line_t line;
        box_t box(behaviour);
        box.connect(&line);
        const bytes_t sent = request(0x80000, 1, 0x0A);
        box.receive(sent.data(), sent.size());
        ASSERT_EQ(line.sent().size(), 1u);
        const answer_t answer = read_answer(line.sent()[0]);
        ASSERT_EQ(answer.payload.size(), 64u);
        // Characters 34 to 39 of the first piece hold the header, and faulty fields come through
        // as they are rather than being refused.
        EXPECT_EQ(answer.payload.substr(34, 6), row.header);
    }
}

TEST(misbehaving_box, PutsTheChosenNoiseOnTheLineBeforeEachAnswer) {
    const bytes_t sent = request(0x10004, 7);
    capture_line_t clean_line;
    box_t clean_box;
    clean_box.connect(&clean_line);
    clean_box.receive(sent.data(), sent.size());
    ASSERT_EQ(clean_line.sent().size(), 1u);
    const bytes_t answer = clean_line.sent()[0];
    bytes_t damaged = answer;
    // The damaged copy differs from the clean answer only by a non-zero byte at index 103.
    damaged[103] = 0x01;

    using noise_t = emulated_box::line_noise_t;
    const std::vector<bytes_t> foreign = emulated_box::foreign_sysex_messages();
    const std::vector<bytes_t> shorts = emulated_box::short_messages();
    struct row_t {
        const char* name;
        std::function<void(noise_t&)> set;
        std::vector<bytes_t> expected;
    };
    // With all noise turned on, the order is foreign messages, short messages, garbage and the
    // damaged copy, followed by the answer with real-time bytes inside it instead of the plain
    // answer.
    std::vector<bytes_t> everything = foreign;
    everything.insert(everything.end(), shorts.begin(), shorts.end());
    everything.push_back(emulated_box::garbage_bytes());
    everything.push_back(damaged);
    everything.push_back(emulated_box::with_realtime_inside(answer));
    // In the real-time row no separate answer is sent: the answer itself carries the extra bytes.
    const row_t rows[] = {
        {"foreign system-exclusive",
         [](noise_t& n) { n.foreign_sysex = true; },
         {foreign[0], foreign[1], foreign[2], answer}},
        {"short messages",
         [](noise_t& n) { n.short_messages = true; },
         {shorts[0], shorts[1], shorts[2], shorts[3], answer}},
        {"garbage", [](noise_t& n) { n.garbage = true; }, {emulated_box::garbage_bytes(), answer}},
        {"damaged copy", [](noise_t& n) { n.damaged_copy = true; }, {damaged, answer}},
        {"real-time bytes inside the answer",
         [](noise_t& n) { n.realtime_inside = true; },
         {emulated_box::with_realtime_inside(answer)}},
        {"everything",
         [](noise_t& n) {
             n.foreign_sysex = true;
             n.short_messages = true;
             n.garbage = true;
             n.damaged_copy = true;
             n.realtime_inside = true;
         },
         everything},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        behaviour_t behaviour;
        row.set(behaviour.noise);
        capture_line_t line;
        box_t box(behaviour);
        box.connect(&line);
        box.receive(sent.data(), sent.size());
        EXPECT_EQ(line.sent(), row.expected);
        EXPECT_EQ(box.answers_given(), 1u) << "noise is no answer";

        // No answer, no noise.
        const bytes_t rs = message(mscp_type_rs, 0x01, 8, 0x10004);
        box.receive(rs.data(), rs.size());
        EXPECT_EQ(line.sent().size(), row.expected.size());
    }
}

TEST(misbehaving_box, NoiseIsWhatItClaimsToBe) {
    for (const bytes_t& bytes : emulated_box::foreign_sysex_messages()) {
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.front(), 0xF0);
        EXPECT_EQ(bytes.back(), 0xF7);
        for (std::size_t i = 1; i + 1 < bytes.size(); ++i) {
            EXPECT_LT(bytes[i], 0x80) << "data byte " << i;
        }
        // The header check must reject each foreign message, which shows as a non-zero result.
        EXPECT_NE(mscp_check_header(bytes.data(), static_cast<int>(bytes.size())), 0);
    }
    EXPECT_GT(emulated_box::foreign_sysex_messages().back().size(), 256u)
        << "one is longer than a receive buffer";
    for (const bytes_t& bytes : emulated_box::short_messages()) {
        ASSERT_FALSE(bytes.empty());
        EXPECT_GE(bytes[0], 0x80) << "starts with a status byte";
        EXPECT_LE(bytes.size(), 3u);
    }
    const bytes_t garbage = emulated_box::garbage_bytes();
    EXPECT_NE(garbage.front(), 0xF0) << "no message starts the garbage";

    const bytes_t answer = message(mscp_type_rs, 0x00, 1, 0x10004, "00000001");
    const bytes_t interleaved = emulated_box::with_realtime_inside(answer);
    bytes_t taken_out;
    int realtime = 0;
    for (const std::uint8_t b : interleaved) {
        // Bytes 0xF8 and above are MIDI real-time bytes, which may appear anywhere in a stream;
        // filtering them out must give the answer back exactly.
        if (b >= 0xF8) {
            ++realtime;
        } else {
            taken_out.push_back(b);
        }
    }
    EXPECT_EQ(realtime, 2);
    EXPECT_EQ(taken_out, answer) << "taking the real-time bytes out gives the answer back";
    EXPECT_NE(interleaved[1], 0xF8) << "inside, not before";
    EXPECT_NE(interleaved[interleaved.size() - 2], 0xFE) << "inside, not after";
}

TEST(misbehaving_box, DamagedCopyFailsTheChecksOnlyAtItsTrailer) {
    behaviour_t behaviour;
    behaviour.noise.damaged_copy = true;
    capture_line_t line;
    box_t box(behaviour);
    box.connect(&line);
    const bytes_t sent = request(0x30001, 3);
    box.receive(sent.data(), sent.size());
    ASSERT_EQ(line.sent().size(), 2u);
    const bytes_t damaged = line.sent()[0];
    // The header checks pass, so only the full message check, which returns -16, catches the
    // damage.
    EXPECT_EQ(mscp_check_header(damaged.data(), static_cast<int>(damaged.size())), 0);
    EXPECT_EQ(mscp_check_message(damaged.data(), static_cast<int>(damaged.size())), -16);
}

TEST(misbehaving_box, FallsSilentOnceItsTimeHasPassed) {
    behaviour_t behaviour;
    behaviour.silent_after_time = std::chrono::milliseconds(100);
    capture_line_t line;
    box_t box(behaviour);
    box.connect(&line);
    const bytes_t first = request(0x10004, 1);
    box.receive(first.data(), first.size());
    EXPECT_EQ(line.summaries(), (std::vector<std::string>{"1 RS 00000001"}))
        << "the time counts from the first message, which is answered";

    // Sleeping 300 ms, three times the limit, leaves a margin on a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bytes_t later = change(0x90000, 2, repeat("DB", 32));
    box.receive(later.data(), later.size());
    EXPECT_EQ(line.sent().size(), 1u);
    EXPECT_TRUE(box.gain_table().empty()) << "a silent box keeps nothing";
    EXPECT_EQ(box.received_count(), 2u) << "but counts what reached it";
}

TEST(misbehaving_box, ChangedBehaviourTakesEffectWithTheNextMessage) {
    capture_line_t line;
    box_t box;
    box.connect(&line);
    const bytes_t status = request(0x10004, 1);
    box.receive(status.data(), status.size());

    // Starts from the box's current behaviour, so only these two fields change.
    behaviour_t behaviour = box.behaviour();
    behaviour.box_status = 0;
    behaviour.answer_type = mscp_type_er;
    box.set_behaviour(behaviour);
    box.receive(status.data(), status.size());

    // A default behaviour_t brings back the healthy answers.
    box.set_behaviour(behaviour_t{});
    box.receive(status.data(), status.size());
    // The same id 1 appears each time, and the middle answer shows both changes at once.
    EXPECT_EQ(line.summaries(),
              (std::vector<std::string>{"1 RS 00000001", "1 ER 00000000", "1 RS 00000001"}));
}

TEST(misbehaving_box, InjectsBytesAsTheyAre) {
    capture_line_t line;
    box_t box;
    const bytes_t unsolicited = message(mscp_type_al, 0x01, 99, 0x10004, "00000002");
    // With no line connected, the injected bytes go nowhere.
    box.inject(unsolicited.data(), unsolicited.size());
    EXPECT_TRUE(line.sent().empty()) << "no line yet";

    box.connect(&line);
    box.inject(unsolicited.data(), unsolicited.size());
    const bytes_t garbage = emulated_box::garbage_bytes();
    box.inject(garbage.data(), garbage.size());
    // An empty inject sends nothing, so only two items reach the line.
    box.inject(nullptr, 0);
    EXPECT_EQ(line.sent(), (std::vector<bytes_t>{unsolicited, garbage}));
    // Injected bytes bypass the receive path, so they are neither answered nor counted.
    EXPECT_EQ(box.answers_given(), 0u);
    EXPECT_EQ(box.received_count(), 0u);

    // After disconnecting, injected bytes again reach no line.
    box.connect(nullptr);
    box.inject(unsolicited.data(), unsolicited.size());
    EXPECT_EQ(line.sent().size(), 2u);
}

} // namespace
