// The parser on arbitrary bytes in arbitrary pieces. Every record must be a
// well-formed message that fits its record and the very message the plain
// model of the parser makes, every record must go back to the pool once
// dropped, and the pieces must not change the records made.
#include "midi/midi_msg.h"
#include "midi/midi_msg_parser.h"
#include "midi/midi_msg_pool.h"
#include "tests/midi/midi_parser_model.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

using record_ptr = boost::shared_ptr<midi_msg_t>;
using bytes_t = std::vector<std::uint8_t>;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Pools live until the process ends, so each run borrows from these.
constexpr std::array<int, 4> record_sizes = {8, 13, 108, 256};
constexpr int split_pool_count = 16;
constexpr int whole_pool_count = 8192;

struct pools_t {
    std::array<boost::shared_ptr<midi_msg_pool_t>, record_sizes.size()> split;
    std::array<boost::shared_ptr<midi_msg_pool_t>, record_sizes.size()> whole;
};

const pools_t& pools() {
    static const pools_t made = [] {
        pools_t p;
        for (std::size_t i = 0; i < record_sizes.size(); ++i) {
            p.split[i] = make_midi_msg_pool(split_pool_count, record_sizes[i]);
            p.whole[i] = make_midi_msg_pool(whole_pool_count, record_sizes[i]);
        }
        return p;
    }();
    return made;
}

// Data bytes a status byte takes in a short record; -1 where none may start one.
int data_bytes_of(std::uint8_t status) {
    switch (status >> 4) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xE:
        return 2;
    case 0xC:
    case 0xD:
        return 1;
    case 0xF:
        break;
    default:
        return -1;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    case 0xF6:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 0;
    default:
        return -1;
    }
}

void check_record(const midi_msg_t& r, int capacity) {
    require(r.user1() == 0 && r.user2() == 0);
    require(r.capacity() == capacity);
    const std::uint8_t* d = r.data();
    const int n = r.length();
    if (r.kind() == midi_msg_t::kind_short) {
        require(n >= 1 && n <= 3);
        require(data_bytes_of(d[0]) == n - 1);
        for (int i = 1; i < n; ++i) {
            require(d[i] < 0x80);
        }
        return;
    }
    require(r.kind() == midi_msg_t::kind_sysex);
    require(n >= 1 && n <= capacity);
    // A piece: 0xF0 may only open it and 0xF7 only close it; nothing else
    // but data bytes in between.
    for (int i = 0; i < n; ++i) {
        const bool opening = i == 0 && d[i] == 0xF0;
        const bool closing = i == n - 1 && d[i] == 0xF7;
        require(d[i] < 0x80 || opening || closing);
    }
}

using midi_parser_model::message_t;

void collect(const std::vector<record_ptr>& out, std::size_t from, int capacity,
             std::vector<message_t>& seen) {
    for (std::size_t i = from; i < out.size(); ++i) {
        const midi_msg_t& r = *out[i];
        check_record(r, capacity);
        seen.push_back(midi_parser_model::as_message(r));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, record_sizes.size() - 1);
    const int capacity = record_sizes[which];
    midi_msg_pool_t& split_pool = *pools().split[which];
    midi_msg_pool_t& whole_pool = *pools().whole[which];

    // Pieces: a length byte, a hold flag, then the piece's bytes.
    const auto parser = make_midi_msg_parser(pools().split[which]);
    std::vector<record_ptr> out;
    std::vector<record_ptr> held;
    midi_parser_model::parser_t model(capacity);
    std::vector<message_t> split_seen;
    bytes_t stream;
    bool nothing_lost = true;
    while (input.remaining_bytes() > 0) {
        const std::size_t piece_size = input.ConsumeIntegralInRange<std::size_t>(0, 80);
        const bool hold = input.ConsumeBool();
        const bytes_t piece = input.ConsumeBytes<std::uint8_t>(piece_size);
        stream.insert(stream.end(), piece.begin(), piece.end());

        const int free_before = split_pool.free_top();
        const std::size_t before = out.size();
        require(parser->parse(piece.data(), static_cast<int>(piece.size()), out) == 0);
        const int made = static_cast<int>(out.size() - before);
        // A message is lost only when this piece took every free record.
        nothing_lost = nothing_lost && made < free_before;
        const std::size_t seen_before = split_seen.size();
        collect(out, before, capacity, split_seen);
        // Nothing comes back to the pool during a call, so messages beyond
        // the records free before it are the ones lost.
        const std::vector<message_t> expected =
            midi_parser_model::keep_first(model.feed(piece.data(), piece.size()), free_before);
        require(std::equal(split_seen.begin() + static_cast<std::ptrdiff_t>(seen_before),
                           split_seen.end(), expected.begin(), expected.end()));
        require(split_pool.in_use() == static_cast<int>(out.size() + held.size()));

        // Lengths from outside cannot make it read anything.
        require(parser->parse(piece.data(), -static_cast<int>(piece.size()) - 1, out) == 0);
        require(parser->parse(nullptr, static_cast<int>(piece.size()), out) == 0);
        require(out.size() == before + static_cast<std::size_t>(made));

        if (hold) {
            held.insert(held.end(), out.begin(), out.end());
        } else if (held.size() > 4) {
            held.erase(held.begin(), held.begin() + 4);
        }
        out.clear();
    }
    held.clear();
    require(split_pool.in_use() == 0);
    require(split_pool.free_top() == split_pool.count());

    if (nothing_lost && stream.size() < static_cast<std::size_t>(whole_pool_count)) {
        const auto whole_parser = make_midi_msg_parser(pools().whole[which]);
        std::vector<record_ptr> whole;
        require(whole_parser->parse(stream.data(), static_cast<int>(stream.size()), whole) == 0);
        std::vector<message_t> whole_seen;
        collect(whole, 0, capacity, whole_seen);
        require(whole_seen == split_seen);
        midi_parser_model::parser_t whole_model(capacity);
        require(whole_seen == whole_model.feed(stream.data(), stream.size()));
        whole.clear();
        require(whole_pool.in_use() == 0);
    }
    return 0;
}
