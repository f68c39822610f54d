#pragma once

#include "box_program/message_assembler.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/line.h"
#include "platform/alsa/event_encoder.h"

#include <alsa/asoundlib.h>
#include <mutex>
#include <string>

// An emulated box as a client of the ALSA sequencer, named as the DICE driver
// names a box with the nickname "TCAT Dice EVM Platform": one duplex port
// "TCAT Dice EVM Platform MIDI 1". What a program sends to the port reaches
// the box; the box's answers go to every client subscribed to the port.
class sequencer_box_t : private emulated_box::line_t {
public:
    // `box` must outlive this.
    explicit sequencer_box_t(emulated_box::box_t& box);
    // Unplugs the box first, then leaves the sequencer.
    ~sequencer_box_t() override;
    sequencer_box_t(const sequencer_box_t&) = delete;
    sequencer_box_t& operator=(const sequencer_box_t&) = delete;

    // Empty when the client and its port are there; otherwise why not.
    [[nodiscard]] const std::string& failure() const { return failed; }

    // Takes events until `stop_fd` becomes readable.
    void run(int stop_fd);

private:
    void send(const std::uint8_t* data, std::size_t size) override;

    emulated_box::box_t& box;
    snd_seq_t* seq = nullptr;
    int port = -1;
    std::string failed;
    message_assembler_t assembler;

    std::mutex send_mutex; // the box's own thread answers late ones
    alsa_seq::event_encoder_t encoder;
};
