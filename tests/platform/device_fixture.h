/*
 * Test base for code that talks to a device. Each test gets a virtual port pair named "Device Test
 * Port", whose peer records what the program sends, and a pool of 8 records of 16 bytes each.
 * SetUp and TearDown clear every injected fault, and TearDown also drains the layer so no delivery
 * outlives the test.
 */
#pragma once

#include "midi/midi_msg.h"
#include "midi/midi_msg_pool.h"
#include "platform/mm_faults.h"
#include "platform/mm_layer.h"
#include "platform/virtual_ports.h"
#include "tests/platform/layer_probe.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A virtual port pair with a peer that writes down what it gets, a small
// pool, and helpers to talk to the program's side.
class device_fixture : public ::testing::Test {
protected:
    static constexpr int pool_count = 8;
    static constexpr int pool_size = 16;

    void SetUp() override { mm_faults::reset(); }
    void TearDown() override {
        mm_faults::reset();
        mm_layer::drain();
    }

    // Drains after sending, so the program's callbacks for these bytes have all run by the time
    // this returns.
    void send(const std::vector<std::uint8_t>& bytes) {
        pair.send_to_program(bytes.data(), bytes.size());
        mm_layer::drain();
    }

    static std::vector<std::string>
    texts(const std::vector<boost::shared_ptr<midi_msg_t>>& records) {
        std::vector<std::string> out;
        for (const auto& record : records) {
            out.push_back(
                (record->kind() == midi_msg_t::kind_sysex ? "S:" : "M:") +
                layer_probe::hex(record->data(), static_cast<std::size_t>(record->length())));
        }
        return out;
    }

    // A failed allocate or set_bytes counts as a test failure; a refused allocation gives back an
    // empty pointer.
    boost::shared_ptr<midi_msg_t> record_of(const std::vector<std::uint8_t>& bytes, int kind) {
        boost::shared_ptr<midi_msg_t> record;
        EXPECT_EQ(pool->allocate(record), 0);
        if (record) {
            EXPECT_EQ(record->set_bytes(bytes.data(), static_cast<int>(bytes.size()), kind, 0, 0),
                      0);
        }
        return record;
    }

    std::uint32_t in_port() const { return static_cast<std::uint32_t>(pair.input_port_number()); }
    std::uint32_t out_port() const { return static_cast<std::uint32_t>(pair.output_port_number()); }

    layer_probe::peer_t peer;
    // Declared after peer, which it is given, so peer is constructed before it and destroyed after
    // it.
    virtual_ports::port_pair_t pair{"Device Test Port", peer};
    boost::shared_ptr<midi_msg_pool_t> pool = make_midi_msg_pool(pool_count, pool_size);
};
