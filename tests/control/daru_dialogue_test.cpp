/*
 * Drives the control object's message dialogue through DialogueProbe, with no thread and no real
 * port. Each test hands the probe answers by address and then checks two things: the event log,
 * where every sent message and every confirmation lands in order, and the state fields the probe
 * exposes. The gain code conversion is checked on its own first. Calibration tests feed the
 * array's record in 64-character pieces at 0x80000, 0x80020 and 0x80040, each one after the
 * dialogue asks for it. The Sending tests check ids, pending ids, hex formatting and the result
 * codes of failing sends.
 */
#include "dialogue_probe.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using log_t = std::vector<std::string>;

// 32 bytes of code 0 as hex text. It is the payload of a table of 32 lowest codes, sent to 0x90001
// after a microphone answer and to 0x90000 by mute.
const std::string zeros64(64, '0');

// Concatenates code the given number of times to build a table text from one two-digit code;
// repeated("C3", 30) gives 60 characters.
std::string repeated(const std::string& code, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += code;
    }
    return text;
}

// 32 offsets, capsule c at c * 0x80 (1/32 dB steps), so that every capsule differs.
std::vector<int> spreadOffsets() {
    std::vector<int> offsets;
    for (int c = 0; c < 32; ++c) {
        // 0x80 in units of 1/4096 dB is 128 / 4096 = 1/32 dB, so capsule 31 sits at 31/32 dB.
        offsets.push_back(c * 0x80);
    }
    return offsets;
}

// The rows show 0 dB at code 195 and one code per half dB: 12 dB is 195 + 24 = 219, and -10 dB is
// 195 - 20 = 175. A gain halfway between steps, such as -9.75 dB, takes the upper code 176, while
// -9.8 dB stays at 175. The rows from 29.9 dB up, +infinity included, give 255. The rows from
// -97.2 dB down, -infinity included, give 0.
TEST(GainCode, StepsOfHalfDbFromTheLowestCode) {
    const struct {
        float gain;
        int code;
    } rows[] = {{-120.0f, 0},
                {-97.5f, 0},
                {-97.2f, 0},
                {-97.0f, 1},
                {-96.8f, 1},
                {-98.0f, 0},
                {-10.0f, 175},
                {-9.75f, 176},
                {-9.8f, 175},
                {0.0f, 195},
                {0.25f, 196},
                {12.0f, 219},
                {29.9f, 255},
                {30.0f, 255},
                {40.0f, 255},
                {std::numeric_limits<float>::infinity(), 255},
                {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.gain);
        EXPECT_EQ(CDaruControl::gainCode(row.gain), row.code);
    }
}

// NaN compares false against every bound, so the result checked here is the code 0 that -infinity
// also gives.
TEST(GainCode, NotANumberGivesTheLowestCode) {
    EXPECT_EQ(CDaruControl::gainCode(std::numeric_limits<float>::quiet_NaN()), 0);
}

class Dialogue : public testing::Test {
protected:
    DialogueProbe probe;

    // Hands the array's answers to every calibration read the probe asks for,
    // starting with the piece at offset 0.
    void answerCalibration(const std::string& recordHex) {
        // Piece 0 is always answered. Each later piece i is answered at 0x80000 + 32 * i only if
        // the last log line is the dialogue's request for exactly that address. The helper
        // therefore stops as soon as the dialogue ends the read, whether by confirming or by
        // refusing.
        const auto pieces = calibrationPieces(recordHex);
        (void)probe.answer(0x80000, pieces[0]);
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const std::string asked =
                "RQ " + hexAddress(0x80000 + 32 * static_cast<int>(i)) + " @0A";
            // An empty log or any other last line means the dialogue did not ask for this piece,
            // and answering anyway would hand it a stray.
            if (probe.log.empty() || probe.log.back() != asked) {
                return;
            }
            (void)probe.answer(0x80000 + 32 * static_cast<int>(i), pieces[i]);
        }
    }

    // Loads a calibration, asserts it was accepted, then clears the log so the test sees only its
    // own traffic afterwards.
    void loadCalibration(const std::vector<int>& offsets) {
        answerCalibration(calibrationRecordHex(offsets));
        ASSERT_EQ(probe.log.back(), "confirm 80000 1");
        probe.log.clear();
    }

    // Upper-case hex with no leading zeros, matching how the log writes addresses; 0x80020 gives
    // "80020".
    static std::string hexAddress(int address) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(address));
        return text;
    }
};

// Each row uses a fresh probe, so -1 in the last three columns is the untouched starting value. A
// non-zero box status marks the box present and requests the state at 0x11000. Zero, empty or
// unparsable text marks the box absent and sets the state to 0. A state outside 1..3 is confirmed
// as -2. The last rows get nothing, and 0x10010004 shows the address must match as a whole.
TEST_F(Dialogue, AnswersByAddress) {
    const struct {
        const char* name;
        int address;
        std::string payload;
        log_t expected;
        int box;
        int state;
        int mic;
    } rows[] = {
        {"box_present", 0x10004, "00000001", {"RQ 11000 @01", "confirm 10004 1"}, 1, -1, -1},
        {"box_any_non_zero", 0x10004, "FFFFFFFF", {"RQ 11000 @01", "confirm 10004 1"}, 1, -1, -1},
        {"box_absent", 0x10004, "00000000", {"confirm 10004 0"}, 0, 0, -1},
        {"box_empty_payload", 0x10004, "", {"confirm 10004 0"}, 0, 0, -1},
        {"box_not_a_number", 0x10004, "ZZZZ0001", {"confirm 10004 0"}, 0, 0, -1},
        {"box_lower_case", 0x10004, "0000000a", {"RQ 11000 @01", "confirm 10004 1"}, 1, -1, -1},
        {"state_1", 0x11000, "00000001", {"confirm 11000 1"}, -1, 1, -1},
        {"state_3", 0x11000, "00000003", {"confirm 11000 3"}, -1, 3, -1},
        {"state_4", 0x11000, "00000004", {"confirm 11000 -2"}, -1, -2, -1},
        {"state_0", 0x11000, "00000000", {"confirm 11000 -2"}, -1, -2, -1},
        {"state_negative", 0x11000, "-1", {"confirm 11000 -2"}, -1, -2, -1},
        {"state_empty", 0x11000, "", {"confirm 11000 -2"}, -1, -2, -1},
        {"mic_present",
         0x30001,
         "00000001",
         {"CH 4F706 @0A 000001FE", "RQ 80000 @0A", "CH 90001 @0A " + zeros64, "confirm 30001 1"},
         -1,
         -1,
         1},
        {"mic_absent", 0x30001, "00000000", {"confirm 30001 0"}, -1, -1, 0},
        {"mic_empty_payload", 0x30001, "", {"confirm 30001 0"}, -1, -1, 0},
        {"gain_table", 0x90000, "", {}, -1, -1, -1},
        {"aux_table", 0x90001, "", {}, -1, -1, -1},
        {"mic_setup", 0x4F706, "000001FE", {}, -1, -1, -1},
        {"unknown", 0x12345, "00000001", {}, -1, -1, -1},
        {"box_status_high_bits", 0x10010004, "00000001", {}, -1, -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DialogueProbe fresh;
        // answer returns the result of the last send, and 0 when nothing is sent.
        EXPECT_EQ(fresh.answer(row.address, row.payload), 0);
        EXPECT_EQ(fresh.log, row.expected);
        EXPECT_EQ(fresh.boxPresent, row.box);
        EXPECT_EQ(fresh.boxState, row.state);
        EXPECT_EQ(fresh.micPresent, row.mic);
    }
}

// A null payload of length 8 and real text with length -1 both read as 0. At the calibration
// address the same missing payload ends the read with confirmation 0 and result 1.
TEST_F(Dialogue, MissingPayloadReadsAsZero) {
    EXPECT_EQ(probe.handleMessage(0x10004, nullptr, 8, 2), 0);
    EXPECT_EQ(probe.handleMessage(0x30001, "00000001", -1, 2), 0);
    EXPECT_EQ(probe.handleMessage(0x80000, nullptr, 64, 2), 1);
    EXPECT_EQ(probe.log, (log_t{"confirm 10004 0", "confirm 30001 0", "confirm 80000 0"}));
}

TEST_F(Dialogue, CommandCodeOfTheAnswerIsNotLookedAt) {
    // answer() always passes type 2; every other type, 0 included, must give the same presence and
    // confirmation.
    for (const int type : {1, 2, 3, 4, 5, 6, 0}) {
        SCOPED_TRACE(type);
        DialogueProbe fresh;
        (void)fresh.handleMessage(0x30001, "00000001", 8, type);
        EXPECT_EQ(fresh.micPresent, 1);
        EXPECT_EQ(fresh.log.back(), "confirm 30001 1");
    }
}

// With refuse set, the capture returns -7 before logging, so the log holds confirmations only.
// Answers that try a send return 9, while the state answer sends nothing and returns 0.
TEST_F(Dialogue, ResultIsThatOfTheLastSend) {
    probe.capture->refuse = -7;
    EXPECT_EQ(probe.answer(0x10004, "00000001"), 9);
    EXPECT_EQ(probe.answer(0x30001, "00000001"), 9);
    EXPECT_EQ(probe.answer(0x11000, "00000001"), 0);
    // Failed sends do not change what is confirmed.
    EXPECT_EQ(probe.log, (log_t{"confirm 10004 1", "confirm 30001 1", "confirm 11000 1"}));
}

// The default record has length 0x44: 19 header bytes, then 0x44 - 3 = 65 bytes (the version and
// 32 two-byte offsets), 84 bytes or 168 characters. In 64-character pieces that is 64, 64 and 40,
// so two further reads are requested. hexText keeps what follows the 38 header characters, and
// offset c * 0x80 reads back as c/32 dB.
TEST_F(Dialogue, CalibrationIsReadInThreePieces) {
    const std::string record = calibrationRecordHex(spreadOffsets());
    ASSERT_EQ(record.size(), 2u * 84u);
    answerCalibration(record);
    EXPECT_EQ(probe.log, (log_t{"RQ 80020 @0A", "RQ 80040 @0A", "confirm 80000 1"}));
    EXPECT_EQ(probe.calibration.collected, 65);
    EXPECT_EQ(probe.calibration.hexText, record.substr(38));
    ASSERT_TRUE(probe.calibration.loaded);
    ASSERT_EQ(probe.calibration.capsuleOffsets.size(), 32u);
    for (std::size_t c = 0; c < 32; ++c) {
        EXPECT_FLOAT_EQ(probe.calibration.capsuleOffsets[c], static_cast<float>(c) / 32.0f);
    }
}

// Formats 0 and 2, a length whose L - 3 is zero or negative, and a first piece shorter than 38
// characters end the read at once with confirmation 0. Lengths 0x43 and 0x45 and version 2 are
// collected to the end and refused only then. No row leaves a calibration loaded.
TEST_F(Dialogue, RejectedRecordsEndTheRead) {
    const struct {
        const char* name;
        std::string record;
        log_t expected;
    } rows[] = {
        {"format_2", calibrationRecordHex(spreadOffsets(), 2), {"confirm 80000 0"}},
        {"format_0", calibrationRecordHex(spreadOffsets(), 0), {"confirm 80000 0"}},
        // L below 3 makes a negative length.
        {"length_2", calibrationRecordHex(spreadOffsets(), 1, 0x02), {"confirm 80000 0"}},
        // One byte more: read to its end, then refused.
        {"length_45",
         calibrationRecordHex(spreadOffsets(), 1, 0x45),
         {"RQ 80020 @0A", "RQ 80040 @0A", "confirm 80000 0"}},
        {"length_43",
         calibrationRecordHex(spreadOffsets(), 1, 0x43),
         {"RQ 80020 @0A", "RQ 80040 @0A", "confirm 80000 0"}},
        // Nothing to collect: ends at once.
        {"length_3", calibrationRecordHex({}, 1, 0x03), {"confirm 80000 0"}},
        {"version_2",
         calibrationRecordHex(spreadOffsets(), 1, 0x44, 2),
         {"RQ 80020 @0A", "RQ 80040 @0A", "confirm 80000 0"}},
        // No format or length at all.
        {"short_first_piece", std::string(37, '0'), {"confirm 80000 0"}},
        {"empty_first_piece", "", {"confirm 80000 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DialogueProbe fresh;
        const auto pieces = calibrationPieces(row.record);
        (void)fresh.answer(0x80000, pieces.empty() ? std::string() : pieces[0]);
        // Answers the next piece only while the dialogue's last log line is a request, as a box
        // would.
        for (std::size_t i = 1;
             i < pieces.size() && !fresh.log.empty() && fresh.log.back().rfind("RQ", 0) == 0; ++i) {
            (void)fresh.answer(0x80000 + 32 * static_cast<int>(i), pieces[i]);
        }
        EXPECT_EQ(fresh.log, row.expected);
        EXPECT_FALSE(fresh.calibration.loaded);
        EXPECT_TRUE(fresh.calibration.capsuleOffsets.empty());
    }
}

// A refused second read leaves the 32 offsets of the first record in place.
TEST_F(Dialogue, FailedReadKeepsTheCalibrationInUse) {
    loadCalibration(spreadOffsets());
    answerCalibration(calibrationRecordHex(spreadOffsets(), 2));
    EXPECT_EQ(probe.log, (log_t{"confirm 80000 0"}));
    EXPECT_TRUE(probe.calibration.loaded);
    EXPECT_EQ(probe.calibration.capsuleOffsets.size(), 32u);
}

// A box that reports its array again, or sends its record unasked, is read
// again; the first calibration stays in use and nothing grows.
TEST_F(Dialogue, RecordReadAgainIsConfirmedAndTheFirstStaysInUse) {
    // Capsule 0 at 0x1000 / 4096 = 1 dB sets the first calibration apart from the spread one read
    // afterwards, so the final table shows which one is in use.
    std::vector<int> first(32, 0);
    first[0] = 0x1000;
    loadCalibration(first);
    for (int again = 0; again < 3; ++again) {
        (void)probe.answer(0x30001, "00000001");
        answerCalibration(calibrationRecordHex(spreadOffsets()));
        ASSERT_EQ(probe.log.back(), "confirm 80000 1");
    }
    probe.log.clear();
    EXPECT_EQ(probe.calibration.capsuleOffsets.size(), 32u);
    EXPECT_EQ(probe.setGain(0.0f, true), 0);
    ASSERT_EQ(probe.log.size(), 1u);
    // C3C5 is capsule 1 at 0 dB (195) sent before capsule 0 at 1 dB (197), which are the first
    // record's offsets, not the spread ones.
    EXPECT_EQ(probe.log[0], "CH 90000 @0A C3C5" + repeated("C3", 30));
}

// Pieces at a non-zero offset that no read asked for touch nothing at all.
TEST_F(Dialogue, StrayPiecesAreIgnored) {
    const std::string piece = repeated("7F", 32);
    const struct {
        const char* name;
        std::string firstPiece; // empty: no read before
        bool loadFirst;
    } rows[] = {
        {"before_any_read", "", false},
        {"after_negative_length", calibrationPieces(calibrationRecordHex({}, 1, 0x00))[0], false},
        {"after_format_refused", calibrationPieces(calibrationRecordHex({}, 2))[0], false},
        {"after_short_first_piece", std::string(20, '1'), false},
        {"after_complete_read", "", true},
        {"after_short_first_piece_of_a_new_read", std::string(20, '1'), true},
        {"after_a_short_first_piece_with_a_format",
         calibrationRecordHex(spreadOffsets()).substr(0, 50), false},
    };
    // Each row leaves no read waiting for a later piece: none was started, one ended by refusal or
    // a short first piece, or one completed. Then each stray piece must return 1 and leave the log
    // and every calibration field as they were.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DialogueProbe fresh;
        if (row.loadFirst) {
            const auto pieces = calibrationPieces(calibrationRecordHex(spreadOffsets()));
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                (void)fresh.answer(0x80000 + 32 * static_cast<int>(i), pieces[i]);
            }
            ASSERT_EQ(fresh.log.back(), "confirm 80000 1");
        }
        if (!row.firstPiece.empty()) {
            (void)fresh.answer(0x80000, row.firstPiece);
        }
        // Copies taken before the strays, compared field by field afterwards.
        const CalibrationData before = fresh.calibration;
        const log_t logBefore = fresh.log;
        for (const int offset : {0x20, 0x40, 0xFFE0}) {
            EXPECT_EQ(fresh.answer(0x80000 + offset, piece), 1);
        }
        EXPECT_EQ(fresh.log, logBefore);
        EXPECT_EQ(fresh.calibration.hexText, before.hexText);
        EXPECT_EQ(fresh.calibration.collected, before.collected);
        EXPECT_EQ(fresh.calibration.loaded, before.loaded);
        EXPECT_EQ(fresh.calibration.capsuleOffsets, before.capsuleOffsets);
    }
}

// Piece 1 arrives at 0x80040 and piece 2 at 0x80020, yet the record still loads, because pieces
// are appended in the order they come.
TEST_F(Dialogue, PiecesAreTakenInArrivalOrder) {
    const auto pieces = calibrationPieces(calibrationRecordHex(spreadOffsets()));
    (void)probe.answer(0x80000, pieces[0]);
    // The offset of a later piece is not compared with the one asked for.
    (void)probe.answer(0x80040, pieces[1]);
    (void)probe.answer(0x80020, pieces[2]);
    EXPECT_EQ(probe.log, (log_t{"RQ 80020 @0A", "RQ 80040 @0A", "confirm 80000 1"}));
}

// Each piece is asked for 32 bytes after the one before: a piece short of 32
// bytes that does not finish the record would leave a gap in it.
TEST_F(Dialogue, PiecesShortOfAWholeOneEndTheRead) {
    // collected counts whole bytes after the 38 header characters. A 63-character first piece
    // gives (63 - 38) / 2 = 12, a full one gives 13, and a 20-character second piece adds 10 for
    // 23. The last piece needs 20 bytes to reach 65; with 38 characters it gives 19, stopping at
    // 64 with confirmation 0.
    const std::string record = calibrationRecordHex(spreadOffsets());
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        log_t expected;
        int collected;
    } rows[] = {
        {"first_piece_63", {record.substr(0, 63)}, {"confirm 80000 0"}, 12},
        {"first_piece_40", {record.substr(0, 40)}, {"confirm 80000 0"}, 1},
        {"second_piece_empty", {record.substr(0, 64), ""}, {"RQ 80020 @0A", "confirm 80000 0"}, 13},
        {"second_piece_20",
         {record.substr(0, 64), record.substr(64, 20)},
         {"RQ 80020 @0A", "confirm 80000 0"},
         23},
        {"second_piece_63",
         {record.substr(0, 64), record.substr(64, 63)},
         {"RQ 80020 @0A", "confirm 80000 0"},
         44},
        {"last_piece_one_byte_short",
         {record.substr(0, 64), record.substr(64, 64), record.substr(128, 38)},
         {"RQ 80020 @0A", "RQ 80040 @0A", "confirm 80000 0"},
         64},
        // The last piece needs only what is left.
        {"last_piece_just_enough",
         {record.substr(0, 64), record.substr(64, 64), record.substr(128, 40)},
         {"RQ 80020 @0A", "RQ 80040 @0A", "confirm 80000 1"},
         65},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DialogueProbe fresh;
        for (std::size_t i = 0; i < row.pieces.size(); ++i) {
            (void)fresh.answer(0x80000 + 32 * static_cast<int>(i), row.pieces[i]);
        }
        EXPECT_EQ(fresh.log, row.expected);
        EXPECT_EQ(fresh.calibration.collected, row.collected);
        EXPECT_EQ(fresh.calibration.loaded, row.expected.back() == "confirm 80000 1");
        // Whatever comes after an ended read is a stray.
        const log_t ended = fresh.log;
        // A piece at the next offset after an ended read returns 1 and logs nothing.
        EXPECT_EQ(
            fresh.answer(0x80000 + 32 * static_cast<int>(row.pieces.size()), record.substr(64, 64)),
            1);
        EXPECT_EQ(fresh.log, ended);
    }
}

// Refused at -8, the request for piece 1 is never logged, no confirmation follows, nothing loads,
// and answer returns 9.
TEST_F(Dialogue, FailedPieceRequestEndsTheReadSilently) {
    const auto pieces = calibrationPieces(calibrationRecordHex(spreadOffsets()));
    probe.capture->refuse = -8;
    EXPECT_EQ(probe.answer(0x80000, pieces[0]), 9);
    EXPECT_TRUE(probe.log.empty());
    EXPECT_FALSE(probe.calibration.loaded);
}

// Without calibration every capsule gets the plain code: -10 dB is 0xAF = 175, 12 dB is 0xDB =
// 219, 0 dB is 0xC3 = 195.
TEST_F(Dialogue, UncalibratedGainIsTheSameForEveryCapsule) {
    const struct {
        float gain;
        const char* code;
    } rows[] = {{-10.0f, "AF"}, {12.0f, "DB"}, {0.0f, "C3"}, {30.0f, "FF"}, {-97.5f, "00"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.gain);
        probe.log.clear();
        EXPECT_EQ(probe.setGain(row.gain, false), 0);
        EXPECT_EQ(probe.log, (log_t{"CH 90000 @0A " + repeated(row.code, 32)}));
    }
}

// Mute sends 32 zero codes to the gain table at 0x90000.
TEST_F(Dialogue, MuteSendsTheLowestCodeEverywhere) {
    EXPECT_EQ(probe.mute(), 0);
    EXPECT_EQ(probe.log, (log_t{"CH 90000 @0A " + zeros64}));
}

// Calibrated gain with no calibration loaded falls back to the plain code for all 32 capsules.
TEST_F(Dialogue, CalibratedGainBeforeACalibrationIsUncalibrated) {
    EXPECT_EQ(probe.setGain(-10.0f, true), 0);
    EXPECT_EQ(probe.log, (log_t{"CH 90000 @0A " + repeated("AF", 32)}));
}

// Codes go out in pairs with the odd capsule first: capsule 1 at 0 dB gives C3, then capsule 0 at
// 0 + 1 dB gives 195 + 2 = 197, which is C5.
TEST_F(Dialogue, CalibratedGainSwapsCapsulesInPairs) {
    // Capsule 0 at 1.0 dB, capsule 1 at 0 dB.
    std::vector<int> offsets(32, 0);
    offsets[0] = 0x1000;
    loadCalibration(offsets);
    EXPECT_EQ(probe.setGain(0.0f, true), 0);
    ASSERT_EQ(probe.log.size(), 1u);
    EXPECT_EQ(probe.log[0], "CH 90000 @0A C3C5" + repeated("C3", 30));
}

TEST_F(Dialogue, CalibratedGainAddsEachCapsulesOffset) {
    // Capsule c at c/32 dB over 12 dB: code 219 up to capsule 7, 220 from
    // capsule 8 (12.25 dB, exactly between two steps), 221 from capsule 24.
    loadCalibration(spreadOffsets());
    EXPECT_EQ(probe.setGain(12.0f, true), 0);
    std::string expected = "CH 90000 @0A ";
    char code[3];
    for (int k = 0; k < 16; ++k) {
        // Each pair lists capsule 2k+1 before 2k, and the two comparisons add one code from
        // capsule 8 and another from capsule 24.
        for (const int capsule : {2 * k + 1, 2 * k}) {
            std::snprintf(code, sizeof code, "%02X", 219 + (capsule >= 8) + (capsule >= 24));
            expected += code;
        }
    }
    EXPECT_EQ(probe.log, (log_t{expected}));
    // The uncalibrated gain stays what it was.
    probe.log.clear();
    EXPECT_EQ(probe.setGain(12.0f, false), 0);
    EXPECT_EQ(probe.log, (log_t{"CH 90000 @0A " + repeated("DB", 32)}));
}

// Capsule 1 at 0xFFFF / 4096, just under 16 dB, goes past the top code at 29 dB and is clamped to
// FF. It comes first because pairs go odd capsule first. The other capsules get 195 + 58 = 253,
// which is FD.
TEST_F(Dialogue, CalibratedGainIsClampedPerCapsule) {
    std::vector<int> offsets(32, 0);
    offsets[1] = 0xFFFF;
    loadCalibration(offsets);
    EXPECT_EQ(probe.setGain(29.0f, true), 0);
    EXPECT_EQ(probe.log, (log_t{"CH 90000 @0A FF" + repeated("FD", 31)}));
}

// Calls the three send methods directly, with the capture port recording each write and its id.
class Sending : public testing::Test {
protected:
    DialogueProbe probe;
};

// Each send takes the next id from 1 and stays pending until its answer is handled.
TEST_F(Sending, IdsCountUpAndWaitForAnswersInOrder) {
    EXPECT_EQ(probe.sendRequest(0x10004, 0x01), 0);
    EXPECT_EQ(probe.sendValue(0x4F706, 0x0A, 0x1FE), 0);
    EXPECT_EQ(probe.sendTable(0x90001, 0x0A, std::vector<int>(32, 0)), 0);
    EXPECT_EQ(probe.capture->ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(probe.pendingIds, (QList<int>{1, 2, 3}));
    EXPECT_EQ(probe.log,
              (log_t{"RQ 10004 @01", "CH 4F706 @0A 000001FE", "CH 90001 @0A " + zeros64}));
}

// -1 written as FFFFFFFF shows the value is formatted as unsigned 32-bit hex.
TEST_F(Sending, ValuesAreEightUpperCaseDigits) {
    const struct {
        int value;
        const char* text;
    } rows[] = {{0, "00000000"}, {0x1FE, "000001FE"}, {0x7FFFFFFF, "7FFFFFFF"}, {-1, "FFFFFFFF"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        probe.log.clear();
        EXPECT_EQ(probe.sendValue(0x4F706, 0x0A, row.value), 0);
        EXPECT_EQ(probe.log, (log_t{std::string("CH 4F706 @0A ") + row.text}));
    }
}

// An empty table has no payload and no trailing space, and each code takes two hex digits.
TEST_F(Sending, TablesOfAnyCountUpTo32) {
    EXPECT_EQ(probe.sendTable(0x90000, 0x0A, {}), 0);
    EXPECT_EQ(probe.sendTable(0x90000, 0x0A, {0x0A, 0xFF, 1}), 0);
    EXPECT_EQ(probe.log, (log_t{"CH 90000 @0A", "CH 90000 @0A 0AFF01"}));
}

// 33 codes are refused with 11 before an id is taken, so lastId stays 0 and nothing is written or
// pending.
TEST_F(Sending, TooManyCodesUseNoId) {
    EXPECT_EQ(probe.sendTable(0x90000, 0x0A, std::vector<int>(33, 0)), 11);
    EXPECT_EQ(probe.lastId, 0);
    EXPECT_TRUE(probe.log.empty());
    EXPECT_TRUE(probe.pendingIds.isEmpty());
}

// Each of the five sends fails with the row's code yet uses an id, hence lastId 5, and none stays
// pending. A missing output or a refused write gives 9, an exhausted pool 7, and records of 64
// bytes gives 8.
TEST_F(Sending, FailuresUseAnIdButLeaveNothingPending) {
    const struct {
        const char* name;
        int expected;
    } rows[] = {
        {"no_output", 9}, {"output_refuses", 9}, {"pool_empty", 7}, {"record_too_small", 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DialogueProbe fresh;
        std::vector<boost::shared_ptr<midi_msg_t>> held;
        const std::string name = row.name;
        if (name == "no_output") {
            fresh.output.reset();
        } else if (name == "output_refuses") {
            fresh.capture->refuse = -7;
        } else if (name == "pool_empty") {
            // Drains the pool by allocating until allocation fails, holding every record so none
            // goes back.
            for (boost::shared_ptr<midi_msg_t> record; fresh.pool->allocate(record) == 0;
                 record.reset()) {
                held.push_back(record);
            }
        } else {
            fresh.pool = make_midi_msg_pool(4, 64);
        }
        EXPECT_EQ(fresh.sendRequest(0x10004, 0x01), row.expected);
        EXPECT_EQ(fresh.sendValue(0x4F706, 0x0A, 1), row.expected);
        EXPECT_EQ(fresh.sendTable(0x90000, 0x0A, {1}), row.expected);
        EXPECT_EQ(fresh.setGain(0.0f, false), row.expected);
        EXPECT_EQ(fresh.mute(), row.expected);
        EXPECT_EQ(fresh.lastId, 5);
        EXPECT_TRUE(fresh.pendingIds.isEmpty());
        EXPECT_TRUE(fresh.capture->ids.empty());
        // Nothing is kept out of the pool by a failed send.
        EXPECT_EQ(fresh.pool->in_use(), static_cast<int>(held.size()));
    }
}

} // namespace
