/*
 * Gives tests the program's side of the MIDI ports. Free functions find ports by comparing names
 * from the device capabilities. program_ports_t opens one output and one input with function
 * callbacks and keeps eight 256-byte input buffers queued. The callbacks run on the platform's
 * thread and append to longs, shorts and done under the mutex, then notify `changed`. send and the
 * wait_* methods block on that condition variable for at most `patience`. Received data is only
 * ever appended, so a wait also finds data that arrived before it was called.
 */
#pragma once

#include "box_test_support.h"
#include "platform/mm_api.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace box_test {

// At most MAXPNAMELEN characters are copied, stopping at the first zero, so a name field with no
// terminator is still bounded.
inline std::u16string port_name_of(const mm::WCHAR* name) {
    std::u16string text;
    for (std::size_t i = 0; i < mm::MAXPNAMELEN && name[i] != 0; ++i) {
        text += name[i];
    }
    return text;
}

// Every output port with this name, in the platform's order.
inline std::vector<mm::UINT> output_ports_named(const std::u16string& name) {
    std::vector<mm::UINT> found;
    // The device count is read again on every pass. Ports whose capabilities cannot be read are
    // skipped.
    for (mm::UINT i = 0; i < mm::midiOutGetNumDevs(); ++i) {
        mm::MIDIOUTCAPSW caps{};
        if (mm::midiOutGetDevCapsW(i, &caps, sizeof caps) == mm::MMSYSERR_NOERROR &&
            port_name_of(caps.szPname) == name) {
            found.push_back(i);
        }
    }
    return found;
}

inline std::vector<mm::UINT> input_ports_named(const std::u16string& name) {
    std::vector<mm::UINT> found;
    for (mm::UINT i = 0; i < mm::midiInGetNumDevs(); ++i) {
        mm::MIDIINCAPSW caps{};
        if (mm::midiInGetDevCapsW(i, &caps, sizeof caps) == mm::MMSYSERR_NOERROR &&
            port_name_of(caps.szPname) == name) {
            found.push_back(i);
        }
    }
    return found;
}

// The program's side of the ports, written straight against the platform's
// MIDI functions: sends long messages, collects what arrives.
class program_ports_t {
public:
    // The buffers are sized and their headers pointed at their own bytes before opening. The
    // vectors are never resized afterwards, so lpData stays valid.
    program_ports_t(mm::UINT input, mm::UINT output) {
        for (buffer_t& buffer : buffers) {
            buffer.bytes.resize(256);
            buffer.header.lpData = buffer.bytes.data();
            buffer.header.dwBufferLength = static_cast<mm::DWORD>(buffer.bytes.size());
        }
        // `this` is passed as the instance value, and the callbacks cast it back. Because of &&,
        // the input is opened only if the output opened. If it was not, `in` stays null.
        opened = mm::midiOutOpen(&out, output, reinterpret_cast<mm::DWORD_PTR>(&on_output),
                                 reinterpret_cast<mm::DWORD_PTR>(this),
                                 mm::CALLBACK_FUNCTION) == mm::MMSYSERR_NOERROR &&
                 mm::midiInOpen(&in, input, reinterpret_cast<mm::DWORD_PTR>(&on_input),
                                reinterpret_cast<mm::DWORD_PTR>(this),
                                mm::CALLBACK_FUNCTION) == mm::MMSYSERR_NOERROR;
        // On failure no buffers are queued. The destructor still closes whichever handle did open.
        if (!opened) {
            return;
        }
        // The results of prepare and add are ignored; only midiInStart decides `opened`.
        for (buffer_t& buffer : buffers) {
            (void)mm::midiInPrepareHeader(in, &buffer.header, sizeof buffer.header);
            (void)mm::midiInAddBuffer(in, &buffer.header, sizeof buffer.header);
        }
        opened = mm::midiInStart(in) == mm::MMSYSERR_NOERROR;
    }

    // The input is stopped and reset first so the platform hands back its queued buffers, with
    // zero bytes recorded, before they are unprepared and closed.
    ~program_ports_t() {
        if (in != nullptr) {
            (void)mm::midiInStop(in);
            (void)mm::midiInReset(in);
            for (buffer_t& buffer : buffers) {
                (void)mm::midiInUnprepareHeader(in, &buffer.header, sizeof buffer.header);
            }
            (void)mm::midiInClose(in);
        }
        if (out != nullptr) {
            (void)mm::midiOutReset(out);
            (void)mm::midiOutClose(out);
        }
    }

    // Copying is deleted because the callbacks hold this object's address.
    program_ports_t(const program_ports_t&) = delete;
    program_ports_t& operator=(const program_ports_t&) = delete;

    bool is_open() const { return opened; }

    // Sends one long message and waits until the platform is done with it.
    bool send(const bytes_t& message) {
        // The bytes are copied into a local buffer that lives until the header is unprepared
        // below.
        std::vector<char> data(message.begin(), message.end());
        mm::MIDIHDR header{};
        header.lpData = data.data();
        header.dwBufferLength = static_cast<mm::DWORD>(data.size());
        if (mm::midiOutPrepareHeader(out, &header, sizeof header) != mm::MMSYSERR_NOERROR) {
            return false;
        }
        // The done count is read before sending, so a completion that arrives straight away still
        // counts. Any completion after this snapshot ends the wait.
        const std::size_t done_before = done_count();
        bool sent = mm::midiOutLongMsg(out, &header, sizeof header) == mm::MMSYSERR_NOERROR;
        if (sent) {
            std::unique_lock<std::mutex> lock(mutex);
            // On timeout, sent becomes false. The header is unprepared in either case.
            sent = changed.wait_for(lock, patience, [&] { return done > done_before; });
        }
        (void)mm::midiOutUnprepareHeader(out, &header, sizeof header);
        return sent;
    }

    // Long-data buffers and short messages (status first) as they arrived.
    std::vector<bytes_t> long_data() const {
        std::lock_guard<std::mutex> lock(mutex);
        return longs;
    }
    std::vector<bytes_t> short_data() const {
        std::lock_guard<std::mutex> lock(mutex);
        return shorts;
    }

    // Returns true once any long buffer received so far equals `expected`, including ones received
    // before the call, and false after `patience`.
    bool wait_for_long(const bytes_t& expected) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] {
            for (const bytes_t& bytes : longs) {
                if (bytes == expected) {
                    return true;
                }
            }
            return false;
        });
    }

    // Counts every long buffer received, whatever its contents.
    bool wait_for_long_count(std::size_t count) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return longs.size() >= count; });
    }

private:
    // Each buffer owns its bytes, and its header points into them.
    struct buffer_t {
        std::vector<char> bytes;
        mm::MIDIHDR header{};
    };

    std::size_t done_count() const {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }

    // For MIM_DATA the word holds the status in its low byte, then two data bytes. For example,
    // 0x7F4090 gives {0x90, 0x40, 0x7F}, and a one-byte message gives two trailing zeros.
    // Listeners are notified after the lock is released.
    static void ZG_MM_CALLBACK on_input(mm::HMIDIIN handle, mm::UINT notification,
                                        mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                        mm::DWORD_PTR) {
        auto* self = reinterpret_cast<program_ports_t*>(instance);
        if (notification == mm::MIM_DATA) {
            const auto word = static_cast<std::uint32_t>(param1);
            bytes_t bytes = {static_cast<std::uint8_t>(word & 0xFF),
                             static_cast<std::uint8_t>(word >> 8 & 0xFF),
                             static_cast<std::uint8_t>(word >> 16 & 0xFF)};
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->shorts.push_back(bytes);
            }
            self->changed.notify_all();
        } else if (notification == mm::MIM_LONGDATA) {
            auto* header = reinterpret_cast<mm::MIDIHDR*>(param1);
            // A buffer handed back by a reset is not queued again, so the destructor can unprepare
            // it.
            if (header->dwBytesRecorded == 0) {
                return; // handed back by a reset
            }
            const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                // The recorded bytes are copied before the buffer is handed back to the input,
                // which keeps all eight buffers in use.
                self->longs.emplace_back(data, data + header->dwBytesRecorded);
            }
            self->changed.notify_all();
            (void)mm::midiInAddBuffer(handle, header, sizeof *header);
        }
    }

    // Only MOM_DONE is counted; send waits on this count.
    static void ZG_MM_CALLBACK on_output(mm::HMIDIOUT, mm::UINT notification,
                                         mm::DWORD_PTR instance, mm::DWORD_PTR, mm::DWORD_PTR) {
        auto* self = reinterpret_cast<program_ports_t*>(instance);
        if (notification == mm::MOM_DONE) {
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                ++self->done;
            }
            self->changed.notify_all();
        }
    }

    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    bool opened = false;
    // Eight buffers are queued at once, each 256 bytes long.
    buffer_t buffers[8];

    // Mutable, so that const readers can lock it and wait.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<bytes_t> longs;
    std::vector<bytes_t> shorts;
    // The number of long sends the platform has reported as done.
    std::size_t done = 0;
};

} // namespace box_test
