#pragma once

#include "midi/midi_msg.h"
#include "midi/midi_msg_parser.h"
#include "midi/midi_msg_pool.h"

#include <alsa/asoundlib.h>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

// One pass of a stream through our parser, as the control thread runs it:
// pieces of bench_chunk bytes, each piece's records dropped after it.
// Returns the records made.
class our_parser_runner {
public:
    our_parser_runner() : pool_(make_midi_msg_pool(64, 256)), parser_(make_midi_msg_parser(pool_)) {
        out_.reserve(64);
    }

    std::size_t pass(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
        std::size_t records = 0;
        for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
            const std::size_t n = bytes.size() - pos < chunk ? bytes.size() - pos : chunk;
            (void)parser_->parse(bytes.data() + pos, static_cast<int>(n), out_);
            records += out_.size();
            out_.clear();
        }
        return records;
    }

    // The records each call of a pass hands out, for the synchronisation floor.
    std::vector<std::uint16_t> records_per_call(const std::vector<std::uint8_t>& bytes,
                                                std::size_t chunk) {
        std::vector<std::uint16_t> counts;
        for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
            const std::size_t n = bytes.size() - pos < chunk ? bytes.size() - pos : chunk;
            (void)parser_->parse(bytes.data() + pos, static_cast<int>(n), out_);
            counts.push_back(static_cast<std::uint16_t>(out_.size()));
            out_.clear();
        }
        return counts;
    }

private:
    boost::shared_ptr<midi_msg_pool_t> pool_;
    boost::shared_ptr<midi_msg_parser_t> parser_;
    std::vector<boost::shared_ptr<midi_msg_t>> out_;
};

// The same pass through libasound's MIDI event encoder, the parser a Linux
// developer would reach for: one sequencer event per completed message, SysEx
// collected in a buffer of the size of our records.
class alsa_encoder_runner {
public:
    alsa_encoder_runner() {
        if (snd_midi_event_new(256, &encoder_) < 0) {
            encoder_ = nullptr;
        }
    }
    ~alsa_encoder_runner() {
        if (encoder_ != nullptr) {
            snd_midi_event_free(encoder_);
        }
    }
    alsa_encoder_runner(const alsa_encoder_runner&) = delete;
    alsa_encoder_runner& operator=(const alsa_encoder_runner&) = delete;

    bool ready() const { return encoder_ != nullptr; }

    std::size_t pass(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
        std::size_t events = 0;
        for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
            const std::size_t n = bytes.size() - pos < chunk ? bytes.size() - pos : chunk;
            const unsigned char* p = bytes.data() + pos;
            long left = static_cast<long>(n);
            while (left > 0) {
                snd_seq_event_t event;
                const long used = snd_midi_event_encode(encoder_, p, left, &event);
                if (used <= 0) {
                    break;
                }
                p += used;
                left -= used;
                if (event.type != SND_SEQ_EVENT_NONE) {
                    ++events;
                }
            }
        }
        return events;
    }

private:
    snd_midi_event_t* encoder_ = nullptr;
};
