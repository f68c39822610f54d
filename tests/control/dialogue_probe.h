#pragma once

#include "control/CDaruControl.h"
#include "control/mscp.h"
#include "midi/midi_output_dev.h"

#include <boost/make_shared.hpp>
#include <cstdio>
#include <string>
#include <vector>

// Decodes what the dialogue sends, in the words of the event log.
inline std::string describeSent(const std::uint8_t* data, int size) {
    if (mscp_check_header(data, size) != 0 || mscp_check_message(data, size) != 0) {
        return "invalid";
    }
    const char* codes[] = {"??", "RQ", "RS", "CH", "CF", "ER", "AL"};
    char head[64];
    std::snprintf(head, sizeof head, "%s %X @%02X", codes[mscp_get_type(data)],
                  mscp_get_address(data), mscp_get_hex2(data + 12));
    const std::string payload(reinterpret_cast<const char*>(mscp_get_payload(data, nullptr)),
                              mscp_get_length(data));
    return payload.empty() ? std::string(head) : std::string(head) + " " + payload;
}

inline std::string describeConfirmation(int cmd, int value) {
    char text[48];
    std::snprintf(text, sizeof text, "confirm %X %d", static_cast<unsigned>(cmd), value);
    return text;
}

// An output port that writes into the shared event log and drops the record.
class capture_output_t : public midi_output_dev_t {
public:
    explicit capture_output_t(std::vector<std::string>& to) : log(to) {}
    const std::string& name() const override { return portName; }
    int open() override { return 0; }
    int close() override { return 0; }
    int start() override { return 0; }
    int stop() override { return 0; }
    int write(const boost::shared_ptr<midi_msg_t>& msg) override {
        if (refuse != 0) {
            return refuse;
        }
        log.push_back(describeSent(msg->data(), msg->length()));
        ids.push_back(static_cast<int>(mscp_get_id(msg->data())));
        return 0;
    }

    int refuse = 0;
    std::vector<int> ids;

private:
    std::vector<std::string>& log;
    std::string portName = "capture";
};

// The control thread object without its thread: the dialogue is driven from
// the test, sends land in `log` together with the confirmations, in order.
class DialogueProbe : public CDaruControl {
public:
    DialogueProbe() : capture(boost::make_shared<capture_output_t>(log)) {
        output = capture;
        connect(this, &CDaruControl::msgConfirmed, this,
                [this](int cmd, int value) { log.push_back(describeConfirmation(cmd, value)); });
        connect(this, &CDaruControl::connectionProblems, this,
                [this] { log.push_back("connection problems"); });
    }

    using CDaruControl::AddrCalibration;
    using CDaruControl::boxPresent;
    using CDaruControl::boxState;
    using CDaruControl::calibration;
    using CDaruControl::handleMessage;
    using CDaruControl::lastId;
    using CDaruControl::micPresent;
    using CDaruControl::output;
    using CDaruControl::pendingIds;
    using CDaruControl::pool;
    using CDaruControl::readCalibration;
    using CDaruControl::sendRequest;
    using CDaruControl::sendTable;
    using CDaruControl::sendValue;

    int answer(int address, const std::string& payload) {
        return handleMessage(address, payload.data(), static_cast<int>(payload.size()), 2);
    }

    std::vector<std::string> log;
    boost::shared_ptr<capture_output_t> capture;
};

// The array's calibration record: bytes 0..16 unused, format, length L, then
// L - 3 bytes: the version and big-endian offsets in 1/4096 dB, capsule 0 first.
inline std::string calibrationRecordHex(const std::vector<int>& offsets, int format = 1,
                                        int length = 0x44, int version = 1) {
    std::string hex;
    char byte[3];
    for (int i = 0; i < 17; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", 0x30 + i);
        hex += byte;
    }
    for (const int b : {format, length, version}) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        hex += byte;
    }
    for (const int offset : offsets) {
        std::snprintf(byte, sizeof byte, "%02X", (offset >> 8) & 0xFF);
        hex += byte;
        std::snprintf(byte, sizeof byte, "%02X", offset & 0xFF);
        hex += byte;
    }
    // A record longer than the offsets is padded.
    while (static_cast<int>(hex.size()) < 2 * (19 + length - 3)) {
        hex += "00";
    }
    return hex;
}

// The answers the array gives to reads at 0, 32, 64, ...: 64 characters each.
inline std::vector<std::string> calibrationPieces(const std::string& recordHex) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < recordHex.size(); at += 64) {
        pieces.push_back(recordHex.substr(at, 64));
    }
    return pieces;
}
