#include "cli/box_session.h"

#include <QMutexLocker>
#include <thread>

namespace {

// An id no message of ours carries: the program numbers its messages from 1.
// While a table awaits its answer this id sits among the pending ones. An
// answer removes only its own id, but the silence supervision forgets every
// pending id at once, the marker with them; so the marker tells which of the
// two took the table's id away. It goes in just before the table is sent and
// out once the table is answered, so the supervision counts as it would for
// the table alone. (A stray message with id 0 would take it too, and read as
// silence.)
constexpr int SilenceMarker = 0;

constexpr auto PendingPollPeriod = std::chrono::milliseconds(10);

} // namespace

CBoxSession::CBoxSession(const std::string& boxPortName) : CDaruControl(nullptr, boxPortName) {
    // Direct: the thread that emits records what it says; there is no event loop.
    connect(
        this, &CDaruControl::msgConfirmed, this,
        [this](int cmd, int value) { onConfirmed(cmd, value); }, Qt::DirectConnection);
    connect(
        this, &CDaruControl::connectionProblems, this, [this] { onConnectionProblems(); },
        Qt::DirectConnection);
}

CBoxSession::~CBoxSession() {
    stopRequested = true;
    wait();
}

void CBoxSession::onConfirmed(int cmd, int value) {
    std::lock_guard<std::mutex> lock(mutex);
    switch (cmd) {
    case AddrBoxStatus:
        heard.boxStatus = value;
        // A box with a zero status is not asked for its state: it counts as 0.
        if (value == 0) {
            heard.boxState = 0;
        }
        break;
    case AddrBoxState:
        heard.boxState = value;
        break;
    case AddrMicStatus:
        heard.arrayPresent = value;
        break;
    case AddrCalibration:
        heard.calibrationLoaded = value;
        break;
    default:
        break;
    }
    changed.notify_all();
}

void CBoxSession::onConnectionProblems() {
    int sent = 0;
    {
        QMutexLocker lock(&sendLock);
        sent = lastId;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // The thread sends its first request as soon as the ports are open; with
    // nothing sent, the ports were missing or refused. A box whose port left
    // the list later is not there either.
    lost = sent == 0 || portsGone ? Lost::NotFound : Lost::Silent;
    changed.notify_all();
}

bool CBoxSession::startUpOver() const {
    const bool boxDone = heard.boxStatus == 0 || (heard.boxStatus == 1 && heard.boxState != -1);
    const bool arrayDone =
        heard.arrayPresent == 0 || (heard.arrayPresent == 1 && heard.calibrationLoaded != -1);
    return boxDone && arrayDone;
}

CBoxSession::Outcome CBoxSession::startUp(clock::time_point deadline) {
    start();
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_until(lock, deadline, [this] { return startUpOver() || lost != Lost::No; })) {
        return Outcome::TimedOut;
    }
    lock.unlock();
    return lostOutcome().value_or(Outcome::Done);
}

std::optional<CBoxSession::Outcome> CBoxSession::lostOutcome() const {
    std::lock_guard<std::mutex> lock(mutex);
    switch (lost) {
    case Lost::NotFound:
        return Outcome::NotFound;
    case Lost::Silent:
        return Outcome::Silent;
    case Lost::No:
        break;
    }
    return std::nullopt;
}

CBoxSession::Report CBoxSession::report() const {
    std::lock_guard<std::mutex> lock(mutex);
    return heard;
}

std::vector<float> CBoxSession::capsuleOffsetsDb() {
    QMutexLocker lock(&gainLock);
    if (!calibration.loaded) {
        return {};
    }
    // A second decoded record would be appended; the gains use the first.
    const auto first = calibration.capsuleOffsets.begin();
    const auto count = std::min<std::size_t>(calibration.capsuleOffsets.size(), MaxTableCodes);
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(count));
}

template <class Send>
CBoxSession::Outcome CBoxSession::sendAndConfirm(Send send, clock::time_point deadline) {
    int before = 0;
    {
        QMutexLocker lock(&sendLock);
        before = lastId;
        pendingIds.append(SilenceMarker);
    }
    const int result = send();
    int after = 0;
    {
        QMutexLocker lock(&sendLock);
        after = lastId;
        if (result != 0) {
            (void)pendingIds.removeOne(SilenceMarker);
            return portsGone ? Outcome::NotFound : Outcome::SendFailed;
        }
    }
    // Ids taken meanwhile by the dialogue's own sends are waited for too:
    // the table's is among them and a sound box answers them all.
    for (;;) {
        if (const std::optional<Outcome> end = lostOutcome()) {
            return *end;
        }
        {
            QMutexLocker lock(&sendLock);
            if (!pendingIds.contains(SilenceMarker)) {
                return Outcome::Silent;
            }
            bool answered = true;
            for (int id = before + 1; id <= after && answered; ++id) {
                answered = !pendingIds.contains(id);
            }
            if (answered) {
                (void)pendingIds.removeOne(SilenceMarker);
                return Outcome::Done;
            }
            if (clock::now() >= deadline) {
                (void)pendingIds.removeOne(SilenceMarker);
                return Outcome::TimedOut;
            }
        }
        std::this_thread::sleep_for(PendingPollPeriod);
    }
}

CBoxSession::Outcome CBoxSession::setGainAndConfirm(float gainDb, bool calibrated,
                                                    clock::time_point deadline) {
    return sendAndConfirm([&] { return setGain(gainDb, calibrated); }, deadline);
}

CBoxSession::Outcome CBoxSession::muteAndConfirm(clock::time_point deadline) {
    return sendAndConfirm([&] { return mute(); }, deadline);
}
