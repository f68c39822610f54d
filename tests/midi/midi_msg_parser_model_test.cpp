// The parser against its plain model on millions of random bytes fed in
// random pieces: the same records, byte for byte, in the same order, also
// when the pool runs dry in the middle of a piece.
#include "midi/midi_msg.h"
#include "midi/midi_msg_parser.h"
#include "midi/midi_msg_pool.h"
#include "tests/midi/midi_parser_model.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace midi_parser_model {

std::ostream& operator<<(std::ostream& os, const message_t& m) {
    os << (m.kind == kind_t::sysex ? "sysex[" : "short[");
    for (std::uint8_t b : m.bytes) {
        os << ' ' << std::hex << int(b) << std::dec;
    }
    return os << " ]";
}

} // namespace midi_parser_model

namespace {

using bytes_t = std::vector<std::uint8_t>;
using record_ptr = boost::shared_ptr<midi_msg_t>;
using midi_parser_model::message_t;

// Random MIDI, thick with what makes parsers go wrong: status bytes of every
// kind, stray 0xF7, real-time bytes anywhere, SysEx starts and data runs
// long enough to fill records.
class stream_maker {
public:
    explicit stream_maker(std::uint32_t seed) : random_(seed) {}

    bytes_t make(std::size_t size) {
        bytes_t s;
        while (s.size() < size) {
            const int pick = below(100);
            if (pick < 35) {
                s.push_back(data_byte());
            } else if (pick < 45) {
                const int run = below(4) == 0 ? below(700) : below(40);
                for (int i = 0; i < run; ++i) {
                    s.push_back(data_byte());
                }
            } else if (pick < 55) {
                s.push_back(0xF0);
            } else if (pick < 63) {
                s.push_back(0xF7);
            } else if (pick < 72) {
                s.push_back(static_cast<std::uint8_t>(0xF8 + below(8)));
            } else if (pick < 92) {
                s.push_back(static_cast<std::uint8_t>(0x80 + below(0x70)));
            } else {
                s.push_back(static_cast<std::uint8_t>(0xF1 + below(6)));
            }
        }
        return s;
    }

    // Mostly small pieces, now and then a large one.
    std::size_t piece_size() {
        return static_cast<std::size_t>(below(8) == 0 ? below(400) : below(20));
    }

    bool coin() { return below(2) == 0; }

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::uint8_t data_byte() { return static_cast<std::uint8_t>(below(0x80)); }

    std::mt19937 random_;
};

struct model_case {
    std::string name;
    int record_size;
    // Above the messages of two pieces (one may be held), or small, so that
    // messages are lost.
    int pool_count;
    bool runs_dry;
    std::size_t stream_size;
};

std::ostream& operator<<(std::ostream& os, const model_case& c) {
    return os << c.name;
}

class midi_msg_parser_model : public ::testing::TestWithParam<model_case> {};

TEST_P(midi_msg_parser_model, parser_makes_what_the_model_makes) {
    const model_case& c = GetParam();
    const std::uint32_t seed = 20261212u + static_cast<std::uint32_t>(c.record_size);
    SCOPED_TRACE("seed " + std::to_string(seed));
    stream_maker maker(seed);
    const bytes_t stream = maker.make(c.stream_size);

    const auto pool = make_midi_msg_pool(c.pool_count, c.record_size);
    const auto parser = make_midi_msg_parser(pool);
    midi_parser_model::parser_t model(c.record_size);
    std::vector<record_ptr> out;
    std::vector<record_ptr> held;
    std::size_t compared = 0;
    std::size_t lost = 0;
    std::size_t pos = 0;
    while (pos < stream.size()) {
        const std::size_t n = std::min(maker.piece_size(), stream.size() - pos);
        const int free_before = pool->free_top();
        ASSERT_EQ(parser->parse(stream.data() + pos, static_cast<int>(n), out), 0);
        const std::vector<message_t> made = model.feed(stream.data() + pos, n);
        const std::vector<message_t> expected = midi_parser_model::keep_first(made, free_before);
        lost += made.size() - expected.size();
        ASSERT_EQ(out.size(), expected.size()) << "piece at byte " << pos << " of " << n;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i]->user1(), 0u);
            ASSERT_EQ(out[i]->user2(), 0u);
            ASSERT_EQ(midi_parser_model::as_message(*out[i]), expected[i])
                << "record " << i << " of the piece at byte " << pos << " of " << n;
        }
        compared += out.size();
        ASSERT_EQ(pool->in_use(), static_cast<int>(out.size() + held.size()));
        // Records kept past the next call vary how many are free.
        held.clear();
        if (maker.coin()) {
            held.swap(out);
        }
        out.clear();
        pos += n;
    }
    held.clear();
    EXPECT_EQ(pool->in_use(), 0);
    // The stream must have made plenty, or the comparison proved little; the
    // small pools must have run dry, and the large ones never.
    EXPECT_GT(compared, c.stream_size / 50);
    EXPECT_EQ(lost > 0, c.runs_dry) << lost << " lost";
}

INSTANTIATE_TEST_SUITE_P(
    random_streams, midi_msg_parser_model,
    ::testing::Values(model_case{"records_of_8", 8, 850, false, 600000},
                      model_case{"records_of_13", 13, 850, false, 600000},
                      model_case{"records_of_108", 108, 850, false, 1000000},
                      model_case{"records_of_256", 256, 850, false, 1000000},
                      model_case{"records_of_256_pool_of_5", 256, 5, true, 400000},
                      model_case{"records_of_13_pool_of_3", 13, 3, true, 400000}),
    [](const ::testing::TestParamInfo<model_case>& row) { return row.param.name; });

} // namespace
