#include "child_process.h"

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// How long, at most, the output is read on after the process has ended.
constexpr std::chrono::seconds OutputDrainLimit{5};

// The environment of this process with `overrides` (NAME=value) put on top.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> result(overrides);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string assignment(*entry);
        const std::string name = assignment.substr(0, assignment.find('=') + 1);
        bool overridden = false;
        for (const std::string& o : overrides) {
            overridden = overridden || o.compare(0, name.size(), name) == 0;
        }
        if (!overridden) {
            result.push_back(assignment);
        }
    }
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}
} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, bool withStandardError) {
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed in a threaded parent.
    std::vector<std::string> args(argv);
    std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(environment);
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    pid = fork();
    if (pid == 0) {
        // The program goes with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(fds[1], STDOUT_FILENO);
        if (withStandardError) {
            dup2(fds[1], STDERR_FILENO);
        }
        close(fds[0]);
        close(fds[1]);
        execvpe(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    reader = std::thread([this, fd = fds[0]] { readOutput(fd); });
}

ChildProcess::~ChildProcess() {
    if (pid > 0 && !exitCode) {
        kill(pid, SIGKILL);
        (void)waitForExit(std::chrono::seconds(10));
    }
    if (reader.joinable()) {
        reader.join();
    }
}

void ChildProcess::readOutput(int fd) {
    std::string pending;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            changed.notify_all();
        }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    changed.notify_all();
}

std::size_t ChildProcess::lineCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines.size();
}

std::vector<std::string> ChildProcess::output() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exitCode || pid <= 0) {
        return exitCode;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            peakKiB = usage.ru_maxrss;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // The reader may not have taken the last lines from the pipe yet:
            // a caller that reads the output next must find all of it. A
            // grandchild still holding the pipe open bounds the wait.
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_until(
                lock, std::min(deadline, std::chrono::steady_clock::now() + OutputDrainLimit),
                [this] { return closed; });
            return exitCode;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
