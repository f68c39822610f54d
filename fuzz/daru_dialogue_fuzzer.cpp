// The device dialogue under a hostile box: a sequence of well-formed MSCP
// answers built from the input (any type, id, nodes, address, length and
// payload; calibration pieces in any order, size and content), interleaved
// with gain and mute calls and with an output port that refuses. Each answer
// goes through the control thread's own inbox handling, as from the poll loop.
//
// Checked after every step, besides what the sanitizers watch:
// - the calibration text is only written where a piece belongs, never resized
//   but by a first piece, and the read's counters stay within it;
// - every confirmation carries an address and a value the window knows;
// - a decoded calibration holds 32 finite offsets of 0 to 16 dB, and the one
//   in use never changes once loaded;
// - every message sent is sound MSCP from our node; every gain table holds 32
//   codes, each between the codes of the gain and of the gain plus 16 dB (flat
//   and muted tables exactly the one code);
// - the pending ids grow only by the messages sent and shrink only by the
//   first entry equal to an answer's id.
//
// Input layout, read from the front; a step that runs out of bytes is dropped:
//   op % 8: 0..4 an answer, 5 setGain, 6 mute, 7 the output refuses or not.
//   answer: type byte, address choice byte [+ offset byte / 2 bytes / 4 bytes],
//           id choice byte [+ 4 bytes], source, destination, payload choice...
#include "control/CDaruControl.h"
#include "control/mscp.h"
#include "midi/midi_output_dev.h"

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Bytes taken from the front of the input.
class reader_t {
public:
    reader_t(const std::uint8_t* data, std::size_t size) : at(data), end(data + size) {}

    [[nodiscard]] bool empty() const { return at == end; }
    [[nodiscard]] bool failed() const { return ran_out; }

    std::uint8_t byte() {
        if (at == end) {
            ran_out = true;
            return 0;
        }
        return *at++;
    }

    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }

private:
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool ran_out = false;
};

constexpr char hex_digits[] = "0123456789ABCDEF";
constexpr int table_codes = 32;
constexpr float max_offset_db = 16.0f;

// The calibration record of a healthy array: 17 unused bytes, format 1,
// L = 0x44, version 1, then 32 offsets; as the hex text the pieces carry.
std::string healthy_record_hex() {
    std::string hex;
    auto put = [&hex](int b) {
        hex.push_back(hex_digits[(b >> 4) & 0xF]);
        hex.push_back(hex_digits[b & 0xF]);
    };
    for (int i = 0; i < 17; ++i) {
        put(0x30 + i);
    }
    put(1);
    put(0x44);
    put(1);
    for (int c = 0; c < 32; ++c) {
        const int offset = c * 0x1F3 % 0x10000;
        put(offset >> 8);
        put(offset & 0xFF);
    }
    return hex;
}

int hex_at(const std::string& text, std::size_t at) {
    const int high = mscp_hex_value(static_cast<std::uint8_t>(text[at]));
    const int low = mscp_hex_value(static_cast<std::uint8_t>(text[at + 1]));
    require(high >= 0 && low >= 0);
    return high * 16 + low;
}

// What the dialogue wrote to the port, in order.
struct sent_t {
    int id;
    int type;
    std::uint32_t address;
    std::string payload;
};

class capture_output_t : public midi_output_dev_t {
public:
    const std::string& name() const override { return port_name; }
    int open() override { return 0; }
    int close() override { return 0; }
    int start() override { return 0; }
    int stop() override { return 0; }
    int write(const boost::shared_ptr<midi_msg_t>& msg) override {
        if (refuse) {
            return 9;
        }
        const std::uint8_t* data = msg->data();
        const int size = msg->length();
        require(size == mscp_message_size);
        require(mscp_check_header(data, size) == 0 && mscp_check_message(data, size) == 0);
        require(mscp_get_hex2(data + 9) == 0x00);
        const std::uint8_t* payload = mscp_get_payload(data, nullptr);
        sent.push_back({static_cast<int>(mscp_get_id(data)), mscp_get_type(data),
                        mscp_get_address(data),
                        std::string(payload, payload + mscp_get_length(data))});
        return 0;
    }

    bool refuse = false;
    std::vector<sent_t> sent;

private:
    std::string port_name = "capture";
};

class probe_t : public CDaruControl {
public:
    probe_t() : capture(boost::make_shared<capture_output_t>()) {
        output = capture;
        connect(this, &CDaruControl::msgConfirmed, this,
                [this](int cmd, int value) { on_confirmed(cmd, value); });
    }

    // One answer, through the inbox as the poll loop hands it over.
    void answer(const std::uint8_t* message) {
        boost::shared_ptr<midi_msg_t> record;
        require(pool->allocate(record) == 0);
        require(record->set_bytes(message, mscp_message_size, midi_msg_t::kind_sysex, 0, 0) == 0);
        inbox.push_back(record);
        record.reset();
        handleInbox();
        require(inbox.empty());
    }

    // A pool lasts until the process ends, so one probe serves every input;
    // this puts it back as it was built. Every record must be back.
    void reset() {
        require(pool->in_use() == 0);
        calibration = CalibrationData{};
        micPresent = -1;
        boxPresent = -1;
        boxState = -1;
        lastId = 0;
        pendingIds.clear();
        capture->refuse = false;
        capture->sent.clear();
        offsets_in_use.clear();
    }

    [[nodiscard]] std::vector<int> pending() {
        QMutexLocker lock(&sendLock);
        return std::vector<int>(pendingIds.begin(), pendingIds.end());
    }

    using CDaruControl::calibration;
    using CDaruControl::lastId;
    using CDaruControl::pool;

    boost::shared_ptr<capture_output_t> capture;
    std::vector<float> offsets_in_use;

private:
    void on_confirmed(int cmd, int value) {
        switch (cmd) {
        case AddrBoxStatus:
        case AddrMicStatus:
            require(value == 0 || value == 1);
            return;
        case AddrBoxState:
            require(value == -2 || (value >= 1 && value <= 3));
            return;
        case AddrCalibration:
            require(value == 0 || value == 1);
            break;
        default:
            require(false);
        }
        if (value == 1) {
            require(calibration.loaded);
        }
        if (!calibration.loaded) {
            return;
        }
        require(calibration.capsuleOffsets.size() == table_codes);
        for (const float offset : calibration.capsuleOffsets) {
            require(std::isfinite(offset) && offset >= 0.0f && offset <= max_offset_db);
        }
        if (offsets_in_use.empty()) {
            offsets_in_use = calibration.capsuleOffsets;
        }
        require(calibration.capsuleOffsets == offsets_in_use);
    }
};

std::uint32_t address_from(reader_t& in) {
    switch (in.byte() % 9) {
    case 0:
        return CDaruControl::AddrBoxStatus;
    case 1:
        return CDaruControl::AddrBoxState;
    case 2:
        return CDaruControl::AddrMicStatus;
    case 3:
        return CDaruControl::AddrMicSetup;
    case 4:
        return CDaruControl::AddrGainTable;
    case 5:
        return CDaruControl::AddrAuxTable;
    case 6: // a piece where the dialogue asks for them, in any order
        return CDaruControl::AddrCalibration + 32u * (in.byte() % 8u);
    case 7: // a piece at any offset
        return CDaruControl::AddrCalibration + (in.u32() & 0xFFFFu);
    default:
        return in.u32();
    }
}

std::uint32_t id_from(reader_t& in, probe_t& probe) {
    const std::uint8_t choice = in.byte();
    const std::vector<int> pending = probe.pending();
    if (choice & 0x80) {
        return in.u32();
    }
    if (pending.empty()) {
        return static_cast<std::uint32_t>(probe.lastId);
    }
    return static_cast<std::uint32_t>(pending[choice % pending.size()]);
}

std::string payload_from(reader_t& in, const std::string& record) {
    std::string payload;
    const std::uint8_t choice = in.byte();
    switch (choice % 4) {
    case 0: { // any 7-bit bytes, as they pass the MIDI parser
        const int length = in.byte() % (mscp_max_payload + 1);
        for (int i = 0; i < length; ++i) {
            payload.push_back(static_cast<char>(in.byte() & 0x7F));
        }
        break;
    }
    case 1: { // a value of 8 digits
        char text[9];
        const std::uint32_t value = in.u32();
        for (int i = 7; i >= 0; --i) {
            text[7 - i] = hex_digits[(value >> (4 * i)) & 0xF];
        }
        payload.assign(text, 8);
        break;
    }
    case 2: { // a slice of a healthy record, possibly with a few digits changed
        const std::size_t start = in.byte() % (record.size() + 1);
        const std::size_t length = in.byte() % (mscp_max_payload + 1);
        payload = record.substr(start, length);
        const int changes = in.byte() % 4;
        for (int i = 0; i < changes && !payload.empty(); ++i) {
            const std::size_t at = in.byte() % payload.size();
            payload[at] = hex_digits[in.byte() & 0xF];
        }
        break;
    }
    default: { // hex digits of any number
        const int length = in.byte() % (mscp_max_payload + 1);
        for (int i = 0; i < length; ++i) {
            payload.push_back(hex_digits[in.byte() & 0xF]);
        }
        break;
    }
    }
    return payload;
}

// The pending ids after a step: those before, then the ids sent during it,
// less the first entry equal to the answered id, if any.
std::vector<int> expected_pending(std::vector<int> before, const std::vector<sent_t>& sent,
                                  std::size_t sent_before, const int* answered) {
    for (std::size_t i = sent_before; i < sent.size(); ++i) {
        before.push_back(sent[i].id);
    }
    if (answered != nullptr) {
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (*it == *answered) {
                before.erase(it);
                break;
            }
        }
    }
    return before;
}

void check_table(const sent_t& table, int lowest, int highest) {
    require(table.payload.size() == 2 * table_codes);
    for (std::size_t i = 0; i < table.payload.size(); i += 2) {
        const int code = hex_at(table.payload, i);
        require(code >= lowest && code <= highest);
    }
}

// What the dialogue sends of its own accord when answered.
void check_dialogue_send(const sent_t& sent) {
    const std::uint32_t address = sent.address;
    if (address == CDaruControl::AddrMicSetup) {
        require(sent.type == mscp_type_ch && sent.payload == "000001FE");
    } else if (address == CDaruControl::AddrAuxTable) {
        require(sent.type == mscp_type_ch && sent.payload == std::string(64, '0'));
    } else if (address == CDaruControl::AddrBoxState ||
               (address & 0xFFFF0000u) == CDaruControl::AddrCalibration) {
        require(sent.type == mscp_type_rq && sent.payload.empty());
        require((address & 0x1Fu) == 0);
    } else {
        require(false);
    }
}

// The calibration text may change only by a first piece, or where a later
// piece belongs: from the collected count before to the count after.
void check_calibration_text(const CalibrationData& before, const CalibrationData& after,
                            bool first_piece) {
    if (after.format == CalibrationData::Format && after.blockLength >= 0) {
        require(after.hexText.size() == 2 * static_cast<std::size_t>(after.blockLength));
        require(after.collected >= 0 && after.collected <= after.blockLength);
    }
    if (first_piece) {
        return;
    }
    require(after.hexText.size() == before.hexText.size());
    const std::size_t from = 2 * static_cast<std::size_t>(before.collected);
    const std::size_t to = 2 * static_cast<std::size_t>(after.collected);
    require(after.collected >= before.collected);
    require(to <= after.hexText.size());
    for (std::size_t i = 0; i < after.hexText.size(); ++i) {
        if (i < from || i >= to) {
            require(after.hexText[i] == before.hexText[i]);
        }
    }
}

void answer_step(reader_t& in, probe_t& probe, const std::string& record) {
    const int type = 1 + in.byte() % 6;
    const std::uint32_t address = address_from(in);
    const std::uint32_t id = id_from(in, probe);
    const int source = in.byte();
    const int destination = in.byte();
    const std::string payload = payload_from(in, record);
    if (in.failed()) {
        return;
    }
    std::uint8_t message[mscp_message_size];
    require(mscp_build(message, source, destination, type, id, address, payload.data(),
                       static_cast<std::uint8_t>(payload.size())) == 0);

    const std::vector<int> pending_before = probe.pending();
    const std::size_t sent_before = probe.capture->sent.size();
    const CalibrationData calibration_before = probe.calibration;
    probe.answer(message);

    const bool first_piece = address == CDaruControl::AddrCalibration;
    check_calibration_text(calibration_before, probe.calibration, first_piece);
    for (std::size_t i = sent_before; i < probe.capture->sent.size(); ++i) {
        check_dialogue_send(probe.capture->sent[i]);
    }
    if (probe.calibration.loaded) {
        require(probe.calibration.capsuleOffsets == probe.offsets_in_use);
    }
    const int answered = static_cast<int>(id);
    require(probe.pending() ==
            expected_pending(pending_before, probe.capture->sent, sent_before, &answered));
}

void gain_step(reader_t& in, probe_t& probe, bool muting) {
    float gain = 0.0f;
    bool calibrated = false;
    if (!muting) {
        const std::uint32_t bits = in.u32();
        std::memcpy(&gain, &bits, sizeof gain);
        calibrated = (in.byte() & 1) != 0;
    }
    if (in.failed()) {
        return;
    }
    const std::vector<int> pending_before = probe.pending();
    const std::size_t sent_before = probe.capture->sent.size();
    const int result = muting ? probe.mute() : probe.setGain(gain, calibrated);
    require(result == 0 || result == 7 || result == 8 || result == 9);
    require(probe.capture->sent.size() == sent_before + (result == 0 ? 1 : 0));
    require(probe.pending() ==
            expected_pending(pending_before, probe.capture->sent, sent_before, nullptr));
    if (result != 0) {
        return;
    }
    const sent_t& table = probe.capture->sent.back();
    require(table.type == mscp_type_ch && table.address == CDaruControl::AddrGainTable);
    require(table.id == probe.lastId);
    if (muting) {
        check_table(table, 0, 0);
    } else if (calibrated && probe.calibration.loaded) {
        check_table(table, CDaruControl::gainCode(gain),
                    CDaruControl::gainCode(gain + max_offset_db));
    } else {
        const int code = CDaruControl::gainCode(gain);
        check_table(table, code, code);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string record = healthy_record_hex();
    static probe_t probe;
    probe.reset();
    reader_t in(data, size);
    while (!in.empty() && !in.failed()) {
        switch (in.byte() % 8) {
        case 5:
            gain_step(in, probe, false);
            break;
        case 6:
            gain_step(in, probe, true);
            break;
        case 7:
            probe.capture->refuse = (in.byte() & 1) != 0;
            break;
        default:
            answer_step(in, probe, record);
            break;
        }
    }
    require(probe.pool->in_use() == 0);
    return 0;
}
