#include "platform/alsa/seq_output.h"

#include <cerrno>
#include <poll.h>

namespace alsa_seq {
namespace {

// Sleeps until the client can write again; a client has at most a few
// descriptors.
void wait_for_room(snd_seq_t* seq) {
    pollfd fds[4];
    const int count = snd_seq_poll_descriptors(seq, fds, 4, POLLOUT);
    if (count > 0) {
        poll(fds, static_cast<nfds_t>(count), 100);
    }
}

} // namespace

int write_direct(snd_seq_t* seq, snd_seq_event_t& event) {
    event.queue = SND_SEQ_QUEUE_DIRECT;
    for (;;) {
        const int written = snd_seq_event_output_direct(seq, &event);
        if (written >= 0) {
            return 0;
        }
        if (written != -EAGAIN && written != -EINTR) {
            return written;
        }
        if (written == -EAGAIN) {
            wait_for_room(seq);
        }
    }
}

} // namespace alsa_seq
