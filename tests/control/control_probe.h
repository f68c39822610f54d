#pragma once

#include "control/CDaruControl.h"

#include <QMutexLocker>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The control thread object with a view of its state for tests. Everything
// it reads belongs to the control thread: only after stopAndWait(), or under
// the lock that guards it.
class ControlProbe : public CDaruControl {
public:
    using CDaruControl::boxPresent;
    using CDaruControl::boxState;
    using CDaruControl::calibration;
    using CDaruControl::micPresent;
    using CDaruControl::openPorts;
    using CDaruControl::pool;
    using CDaruControl::sendRequest;

    QList<int> pending() {
        QMutexLocker lock(&sendLock);
        return pendingIds;
    }
    int lastUsedId() {
        QMutexLocker lock(&sendLock);
        return lastId;
    }

    // What the destructor does first: the loop ends within one cycle.
    void stopAndWait() {
        stopRequested = true;
        wait();
    }
};

// Collects the signals where they are emitted, on the control thread, and
// lets the test thread wait for them.
class SignalLog {
public:
    explicit SignalLog(CDaruControl& control) {
        // No context object: the lambdas run directly on the emitting thread.
        QObject::connect(&control, &CDaruControl::msgConfirmed, [this](int cmd, int value) {
            char text[48];
            std::snprintf(text, sizeof text, "confirm %X %d", static_cast<unsigned>(cmd), value);
            add(text);
        });
        QObject::connect(&control, &CDaruControl::connectionProblems,
                         [this] { add("connection problems"); });
    }

    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

    std::size_t count(const std::string& entry) const {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
    }

    // True once `entry` has been logged `times` times; false after `timeout`.
    bool waitFor(const std::string& entry, std::chrono::milliseconds timeout,
                 std::size_t times = 1) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry)) >= times;
        });
    }

    bool waitForSize(std::size_t size, std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return log.size() >= size; });
    }

private:
    void add(const std::string& entry) {
        // Notified under the lock: a waiter that has seen the entry may go on
        // to destroy this log, which must not happen while we still notify.
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(entry);
        changed.notify_all();
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> log;
};
