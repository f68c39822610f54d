#pragma once

#include "midi_msg.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

// A fixed set of records, all made up front. allocate() hands one out wrapped
// in a shared pointer whose deleter puts it back; nothing is allocated on the
// heap after construction.
class midi_msg_pool_t : boost::noncopyable {
public:
    // 0, or midi_result::pool_empty with `out` left as it was.
    [[nodiscard]] int allocate(boost::shared_ptr<midi_msg_t>& out);

    int count() const;
    int message_size() const;
    // Snapshots taken under the pool lock, for checks and tests.
    int in_use() const;
    int free_top() const;
};

// A size below 8 is raised to 8.
boost::shared_ptr<midi_msg_pool_t> make_midi_msg_pool(int count, int size);
