#pragma once

#include "midi/midi_input_dev.h"
#include "midi/midi_msg.h"
#include "midi/midi_msg_pool.h"
#include "platform/mm_api.h"

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A MIDI input port on the Windows Multimedia MIDI API. The platform calls back
// on a thread of its own; the callback copies each message or filled receive
// buffer into a pooled record and queues it for read().
//
// Two locks meet here and are never held together: the queue lock (this
// device) and the pool lock (inside allocate and the records' return). The
// callback allocates before it takes the queue lock; read() and close() drop
// no record while holding it.
class win32_midi_input_dev_t : public midi_input_dev_t {
public:
    win32_midi_input_dev_t(std::uint32_t device_index, std::string name);
    // Closes the port first if it is still open.
    ~win32_midi_input_dev_t() override;

    const std::string& name() const override;
    int open(boost::shared_ptr<midi_msg_pool_t> pool) override;
    int close() override;
    int start() override;
    int stop() override;
    int read(std::vector<boost::shared_ptr<midi_msg_t>>& out) override;

private:
    struct receive_buffer_t {
        mm::MIDIHDR header{};
        std::unique_ptr<char[]> data;
    };

    static void ZG_MM_CALLBACK callback(mm::HMIDIIN handle, mm::UINT notification,
                                        mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                        mm::DWORD_PTR param2);
    void on_short(mm::DWORD_PTR packed);
    void on_long_data(mm::HMIDIIN handle, mm::MIDIHDR* header);
    void on_long_error(mm::HMIDIIN handle, mm::MIDIHDR* header);
    void enqueue(boost::shared_ptr<midi_msg_t>& record);
    void give_back(mm::HMIDIIN handle, mm::MIDIHDR* header);

    std::string name_;
    std::uint32_t device_index_;
    bool started_ = false;
    mm::HMIDIIN handle_ = nullptr;
    boost::shared_ptr<midi_msg_pool_t> pool_;
    std::vector<std::unique_ptr<receive_buffer_t>> receive_buffers_;
    // Set while close() runs: the callback then hands no buffer back, so that
    // the reset can take every buffer off the platform before they are freed.
    std::atomic<bool> closing_{false};
    std::mutex lock_;
    std::vector<boost::shared_ptr<midi_msg_t>> queue_;
};

// A closed device for platform input port `index`, with an empty name; 0.
int make_win32_midi_input_dev(std::uint32_t index, boost::shared_ptr<midi_input_dev_t>& out);
