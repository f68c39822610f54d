/*
 * Test doubles for the platform layer's MIDI calls. recorder_t is passed as callback and instance
 * to midiInOpen or midiOutOpen, and turns each notification into a seen_t with a short text.
 * peer_t stands at the far end of a virtual port pair; it keeps what the program sends and can
 * echo it back. buffer_t owns a receive or send buffer together with its MIDIHDR, and open_input
 * opens an input with buffers queued. Callbacks run on the layer's thread while tests read from
 * their own, so both doubles keep their lists under a mutex.
 */
#pragma once

#include "platform/mm_api.h"
#include "platform/virtual_ports.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Test doubles for our own platform layer: a callback that writes down every
// notification it gets, and a peer that writes down every message it gets.
namespace layer_probe {

// "90 3C 40"
inline std::string hex(const std::uint8_t* data, std::size_t size) {
    // Two hex digits per byte, with a space before every byte but the first; byte[4] holds " XX"
    // and its NUL.
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
        out += byte;
    }
    return out;
}

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    return hex(bytes.data(), bytes.size());
}

struct seen_t {
    mm::UINT notification;
    mm::DWORD_PTR param1;
    std::string text; // "D:90 3C 40", "L:F0 01 F7", "X:F0 01", "E:05 00 00", "open"...
    mm::DWORD flags;  // of the header, when there is one
    std::thread::id thread;
};

class recorder_t {
public:
    // Long data with bytes is queued again, as the devices do.
    bool hand_back = false;

    std::vector<seen_t> seen() const {
        std::lock_guard<std::mutex> held(lock);
        return notes;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const seen_t& s : seen()) {
            out.push_back(s.text);
        }
        return out;
    }
    void forget() {
        std::lock_guard<std::mutex> held(lock);
        notes.clear();
    }

    // The recorder's address travels as the instance word and comes back to the static callbacks,
    // which cast it back, so the recorder must outlive any handle opened with it.
    mm::DWORD_PTR instance() { return reinterpret_cast<mm::DWORD_PTR>(this); }
    static mm::DWORD_PTR in_callback() { return reinterpret_cast<mm::DWORD_PTR>(&on_input); }
    static mm::DWORD_PTR out_callback() { return reinterpret_cast<mm::DWORD_PTR>(&on_output); }

private:
    static void ZG_MM_CALLBACK on_input(mm::HMIDIIN handle, mm::UINT notification,
                                        mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                        mm::DWORD_PTR) {
        auto* self = reinterpret_cast<recorder_t*>(instance);
        seen_t s{notification, param1, "", 0, std::this_thread::get_id()};
        // A short message arrives packed in param1 with its first byte lowest: 0x403C90 unpacks to
        // 90 3C 40.
        const auto word = static_cast<std::uint32_t>(param1);
        const std::uint8_t packed[3] = {static_cast<std::uint8_t>(word & 0xFF),
                                        static_cast<std::uint8_t>((word >> 8) & 0xFF),
                                        static_cast<std::uint8_t>((word >> 16) & 0xFF)};
        // This pointer is meaningful only for the two long notifications. It is read only in those
        // cases and in the hand-back check, which first requires MIM_LONGDATA.
        auto* header = reinterpret_cast<mm::MIDIHDR*>(param1);
        switch (notification) {
        case mm::MIM_OPEN:
            s.text = "open";
            break;
        case mm::MIM_CLOSE:
            s.text = "close";
            break;
        case mm::MIM_DATA:
            s.text = "D:" + hex(packed, 3);
            break;
        case mm::MIM_ERROR:
            s.text = "E:" + hex(packed, 3);
            break;
        case mm::MIM_LONGDATA:
        case mm::MIM_LONGERROR:
            s.text =
                (notification == mm::MIM_LONGDATA ? "L:" : "X:") +
                hex(reinterpret_cast<const std::uint8_t*>(header->lpData), header->dwBytesRecorded);
            s.flags = header->dwFlags;
            break;
        default:
            s.text = "?";
        }
        {
            std::lock_guard<std::mutex> held(self->lock);
            self->notes.push_back(s);
        }
        // Only buffers that carry bytes go back into the queue, so the empty buffers a reset hands
        // back are not queued again. This runs after the lock is released.
        if (notification == mm::MIM_LONGDATA && self->hand_back && header->dwBytesRecorded > 0) {
            (void)mm::midiInAddBuffer(handle, header, sizeof(mm::MIDIHDR));
        }
    }

    static void ZG_MM_CALLBACK on_output(mm::HMIDIOUT, mm::UINT notification,
                                         mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                         mm::DWORD_PTR) {
        auto* self = reinterpret_cast<recorder_t*>(instance);
        seen_t s{notification, param1, "", 0, std::this_thread::get_id()};
        switch (notification) {
        case mm::MOM_OPEN:
            s.text = "open";
            break;
        case mm::MOM_CLOSE:
            s.text = "close";
            break;
        case mm::MOM_DONE:
            s.text = "done";
            s.flags = reinterpret_cast<mm::MIDIHDR*>(param1)->dwFlags;
            break;
        default:
            s.text = "?";
        }
        std::lock_guard<std::mutex> held(self->lock);
        self->notes.push_back(s);
    }

    mutable std::mutex lock;
    std::vector<seen_t> notes;
};

// Writes down every message the program sends; optionally answers each one
// from inside receive().
class peer_t : public virtual_ports::peer_t {
public:
    virtual_ports::port_pair_t* echo_to = nullptr;

    // The lock is dropped before echoing, so it is not held while the pair delivers the answer to
    // the program.
    void receive(const std::uint8_t* data, std::size_t size) override {
        {
            std::lock_guard<std::mutex> held(lock);
            got.push_back(hex(data, size));
        }
        if (echo_to != nullptr) {
            echo_to->send_to_program(data, size);
        }
    }
    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> held(lock);
        return got;
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> got;
};

// A receive buffer of its own.
struct buffer_t {
    // lpData points into this object's own vector, so a copy would still point at the original's
    // bytes. Tests therefore keep these in deques, which never relocate them as more are added.
    explicit buffer_t(std::size_t size) : bytes(size) {
        header.lpData = bytes.data();
        header.dwBufferLength = static_cast<mm::DWORD>(size);
    }
    std::vector<char> bytes;
    mm::MIDIHDR header{};
};

// Opens input `number` with the recorder's callback and every one of
// `buffers` prepared and queued; the first refusal, or MMSYSERR_NOERROR. The
// input is not started.
template <class Buffers>
mm::MMRESULT open_input(mm::HMIDIIN& in, std::size_t number, recorder_t& recorder,
                        Buffers& buffers) {
    // Each step runs only while every step before it succeeded, so after a refusal nothing more is
    // prepared or queued. If the refusal came after the open, `in` is left open for the caller to
    // close.
    mm::MMRESULT result =
        mm::midiInOpen(&in, static_cast<mm::UINT>(number), recorder_t::in_callback(),
                       recorder.instance(), mm::CALLBACK_FUNCTION);
    for (buffer_t& buffer : buffers) {
        if (result == mm::MMSYSERR_NOERROR) {
            result = mm::midiInPrepareHeader(in, &buffer.header, sizeof buffer.header);
        }
        if (result == mm::MMSYSERR_NOERROR) {
            result = mm::midiInAddBuffer(in, &buffer.header, sizeof buffer.header);
        }
    }
    return result;
}

} // namespace layer_probe
