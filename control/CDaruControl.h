#pragma once

#include "control/box_port_match.h"
#include "control/calibration_data.h"
#include "midi/midi_input_dev.h"
#include "midi/midi_msg.h"
#include "midi/midi_msg_parser.h"
#include "midi/midi_msg_pool.h"
#include "midi/midi_output_dev.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

// The thread that owns the connection to the interface box: it opens the two
// ports, polls and parses the input, hands valid MSCP answers to the device
// dialogue, matches them to the messages sent and reports a silent box.
//
// Locks are always taken in the order gainLock, sendLock, then the pool's own
// lock; the control thread holds no other lock while it holds gainLock.
class CDaruControl : public QThread {
    Q_OBJECT

public:
    // `boxPortName` names the box's ports: that name exactly, or that name
    // followed by " MIDI <n>" (box_port::matches).
    explicit CDaruControl(QObject* parent = nullptr, std::string boxPortName = PortName);
    // Stops the thread, waits for it without a time limit, closes the ports.
    ~CDaruControl() override;

    // Sends one gain for all 32 capsules; `calibrated` adds each capsule's
    // offset once a calibration is loaded. Result of the table send.
    [[nodiscard]] int setGain(float gain, bool calibrated);
    // Sends the lowest gain to every capsule. Result of the table send.
    [[nodiscard]] int mute();

    // The array's code for a gain in dB: 0 to 255 in 0.5 dB steps from -97.5 dB.
    [[nodiscard]] static int gainCode(float gain);

    // Parameter addresses of the box and the array; a confirmation carries
    // the address it confirms as `cmd`.
    static constexpr int AddrBoxStatus = 0x10004;
    static constexpr int AddrBoxState = 0x11000;
    static constexpr int AddrMicStatus = 0x30001;
    static constexpr int AddrMicSetup = 0x4F706;
    static constexpr int AddrCalibration = 0x80000;
    static constexpr int AddrGainTable = 0x90000;
    static constexpr int AddrAuxTable = 0x90001;

signals:
    void msgConfirmed(int cmd, int value);
    void connectionProblems();

protected:
    static constexpr const char* PortName = box_port::default_name;
    static constexpr int PoolCount = 64;
    static constexpr int PoolRecordSize = 256;
    static constexpr int InboxReserve = 64;
    static constexpr unsigned long PollSleepMs = 200;
    static constexpr int SilenceLimit = 10;
    static constexpr int NodeHost = 0x00;
    static constexpr int NodeBox = 0x01;
    static constexpr int NodeMic = 0x0A;
    static constexpr int MaxTableCodes = 32;

    // Results of the sends.
    static constexpr int SendPoolEmpty = 7;
    static constexpr int SendRecordTooSmall = 8;
    static constexpr int SendRefused = 9;
    static constexpr int SendTooLong = 11;

    void run() override;

    // 0 both ports open and started; 1..6 which step failed, nothing left open.
    [[nodiscard]] int openPorts();
    void closePorts();

    // Results 0, 7, 8, 9, 11. sendMessage wants sendLock held by its caller;
    // the others take it themselves.
    [[nodiscard]] int sendMessage(int address, int node, int type, const char* text);
    [[nodiscard]] int sendRequest(int address, int node);
    [[nodiscard]] int sendValue(int address, int node, int value);
    [[nodiscard]] int sendTable(int address, int node, std::vector<int> codes);

    // The device dialogue, on the control thread: reacts to one valid answer.
    // Result of the last send made, else 0.
    int handleMessage(int address, const char* payload, int length, int type);
    // One piece of the calibration record at `offset`. 0, a send result, or 1
    // for a piece or record that was rejected.
    int readCalibration(int offset, std::string payload);
    // Hands every valid MSCP message in `inbox` to the dialogue, removes the
    // id each one answers from `pendingIds`, and empties `inbox`.
    void handleInbox();

    const std::string portName;
    CalibrationData calibration;
    int micPresent = -1;
    int boxPresent = -1;
    int boxState = -1;
    QMutex sendLock;
    QMutex gainLock;
    int silentCycles = 0;
    std::atomic<bool> stopRequested{false};
    // Set by a send that found the box's output port gone from the list.
    std::atomic<bool> portsGone{false};
    int lastId = 0;
    QList<int> pendingIds;
    boost::shared_ptr<midi_msg_pool_t> pool;
    boost::shared_ptr<midi_msg_parser_t> parser;
    std::vector<boost::shared_ptr<midi_msg_t>> inbox;
    boost::shared_ptr<midi_input_dev_t> input;
    boost::shared_ptr<midi_output_dev_t> output;

private:
    // Whether the box's output port is still among the platform's ports.
    bool boxOutputListed() const;
    void superviseSilence();
    int endCalibrationRead(int result);
};
