#include "control/CDaruControl.h"

#include "control/mscp.h"

#include <QMutexLocker>
#include <cstdint>
#include <cstring>
#include <utility>

CDaruControl::CDaruControl(QObject* parent, std::string boxPortName)
    : QThread(parent), portName(std::move(boxPortName)),
      pool(make_midi_msg_pool(PoolCount, PoolRecordSize)), parser(make_midi_msg_parser(pool)) {
    inbox.reserve(InboxReserve);
}

CDaruControl::~CDaruControl() {
    stopRequested = true;
    // The loop notices at the end of its cycle: at most one sleep plus one cycle.
    wait();
    closePorts();
}

void CDaruControl::run() {
    if (openPorts() != 0) {
        emit connectionProblems();
        return;
    }
    // The answers drive the rest of the dialogue.
    if (sendRequest(AddrBoxStatus, NodeBox) == 0) {
        (void)sendRequest(AddrMicStatus, NodeBox);
    }

    std::vector<boost::shared_ptr<midi_msg_t>> received;
    received.reserve(PoolCount);
    for (;;) {
        (void)input->read(received);
        if (received.empty()) {
            msleep(PollSleepMs);
        } else {
            // Each raw record goes back to the pool as soon as it is parsed:
            // a burst of traffic must not leave the parser without records.
            for (auto& raw : received) {
                (void)parser->parse(raw->data(), raw->length(), inbox);
                raw.reset();
            }
            received.clear();
        }
        // Any complete message shows the line is alive, even one dropped below.
        if (!inbox.empty()) {
            silentCycles = 0;
        }
        handleInbox();
        superviseSilence();
        // No answer can come any more: said once, and the thread ends as it
        // does when the ports cannot be found at start.
        if (portsGone) {
            emit connectionProblems();
            return;
        }
        if (stopRequested) {
            return;
        }
    }
}

void CDaruControl::handleInbox() {
    for (auto& message : inbox) {
        const std::uint8_t* data = message->data();
        const int size = message->length();
        if (mscp_check_header(data, size) == 0 && mscp_check_message(data, size) == 0) {
            std::uint8_t payload[mscp_max_payload];
            (void)mscp_get_payload(data, payload);
            (void)handleMessage(static_cast<int>(mscp_get_address(data)),
                                reinterpret_cast<const char*>(payload), mscp_get_length(data),
                                mscp_get_type(data));
            const int id = static_cast<int>(mscp_get_id(data));
            QMutexLocker lock(&sendLock);
            (void)pendingIds.removeOne(id);
        }
        // Back to the pool now: the dialogue's next sends may need the record.
        message.reset();
    }
    inbox.clear();
}

void CDaruControl::superviseSilence() {
    bool lost = false;
    {
        QMutexLocker lock(&sendLock);
        if (pendingIds.isEmpty()) {
            silentCycles = 0;
        } else if (++silentCycles > SilenceLimit) {
            // Forgotten, not resent: the window tells the user instead.
            pendingIds.clear();
            silentCycles = 0;
            lost = true;
        }
    }
    if (lost) {
        emit connectionProblems();
    }
}

int CDaruControl::sendMessage(int address, int node, int type, const char* text) {
    // The id is used up even when the send fails further down.
    const int id = ++lastId;
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length > static_cast<std::size_t>(mscp_max_payload)) {
        return SendTooLong;
    }
    std::uint8_t message[mscp_message_size];
    if (mscp_build(message, NodeHost, node, type, static_cast<std::uint32_t>(id),
                   static_cast<std::uint32_t>(address), text,
                   static_cast<std::uint8_t>(length)) != 0) {
        return SendTooLong;
    }
    boost::shared_ptr<midi_msg_t> record;
    if (pool->allocate(record) != 0) {
        return SendPoolEmpty;
    }
    if (record->set_bytes(message, mscp_message_size, midi_msg_t::kind_sysex, 0, 0) != 0) {
        return SendRecordTooSmall;
    }
    // The output keeps the record alive until the platform has sent it.
    if (!output) {
        return SendRefused;
    }
    if (output->write(record) != 0) {
        // A refusal is not acted on, unless the box's port has left the list
        // (the box was unplugged, or its program ended).
        if (!boxOutputListed()) {
            portsGone = true;
        }
        return SendRefused;
    }
    pendingIds.append(id);
    return 0;
}

int CDaruControl::sendRequest(int address, int node) {
    QMutexLocker lock(&sendLock);
    return sendMessage(address, node, mscp_type_rq, "");
}

int CDaruControl::sendValue(int address, int node, int value) {
    QMutexLocker lock(&sendLock);
    char text[9] = {};
    mscp_put_hex8(reinterpret_cast<std::uint8_t*>(text), static_cast<std::uint32_t>(value));
    return sendMessage(address, node, mscp_type_ch, text);
}

int CDaruControl::sendTable(int address, int node, std::vector<int> codes) {
    if (codes.size() > static_cast<std::size_t>(MaxTableCodes)) {
        return SendTooLong;
    }
    QMutexLocker lock(&sendLock);
    char text[2 * MaxTableCodes + 1] = {};
    auto* digits = reinterpret_cast<std::uint8_t*>(text);
    // Codes are 0..255; only a code's low byte could ever be written.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        mscp_put_hex2(digits + 2 * i, static_cast<unsigned>(codes[i]));
    }
    return sendMessage(address, node, mscp_type_ch, text);
}
