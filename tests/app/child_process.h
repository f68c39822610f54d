#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A program started for a test, its standard output collected line by line.
class ChildProcess {
public:
    // With `withStandardError` the program's standard error joins its output.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 bool withStandardError = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid > 0; }
    // Waits until a line of output satisfies `match`, starting at line `from`;
    // gives the index of that line.
    template <typename Match>
    std::optional<std::size_t> waitForLine(Match match, std::chrono::milliseconds timeout,
                                           std::size_t from = 0) {
        std::unique_lock<std::mutex> lock(mutex);
        std::optional<std::size_t> found;
        changed.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (match(lines[i])) {
                    found = i;
                    return true;
                }
            }
            return closed;
        });
        return found;
    }
    std::size_t lineCount();
    std::vector<std::string> output();
    // The exit code, or nothing when the process has not ended within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // The most memory the process held resident, known once it has ended.
    std::optional<long> peakResidentKiB() const { return peakKiB; }

private:
    void readOutput(int fd);

    pid_t pid = -1;
    std::optional<int> exitCode;
    std::optional<long> peakKiB;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool closed = false;
};
