/*
 * Runs a program as a child through posix_spawn and collects what it writes to standard output and
 * standard error through two pipes. The constructor starts the child at once; started() tells
 * whether that worked. wait_for_output and wait_for_exit then drain the pipes into out and err
 * through read_some, whose timeouts bound each wait, and output() and errors() read the collected
 * text. Destruction kills and reaps a child that has not been waited for, so every object leaves
 * no process behind.
 */
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the child gets the test's own environment.
extern char** environ;

// A program run by a test, with its standard output and error read back.
class child_process_t {
public:
    // argv[0] is used as the path itself, not searched for in PATH, because posix_spawn and not
    // posix_spawnp is called.
    explicit child_process_t(std::vector<std::string> arguments) {
        int out_pipe[2];
        int err_pipe[2];
        // O_CLOEXEC keeps these ends out of the child; only the dup2 copies on descriptors 1 and 2
        // survive the exec.
        if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        // The pointers point into `arguments`, which lives until the end of the constructor, past
        // the spawn that reads them.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write ends so that a read reaches end of stream once the child and
        // its copies close theirs.
        close(out_pipe[1]);
        close(err_pipe[1]);
        out_fd = out_pipe[0];
        err_fd = err_pipe[0];
    }
    // A child still running, for instance after a timed-out wait_for_exit, is killed and reaped
    // here.
    ~child_process_t() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(out_fd);
        close(err_fd);
    }
    // Copies are refused because each copy would close the same descriptors and kill the same
    // child.
    child_process_t(const child_process_t&) = delete;
    child_process_t& operator=(const child_process_t&) = delete;

    bool started() const { return pid > 0; }
    void signal(int number) const { kill(pid, number); }

    // Reads standard output until it holds `text` or `timeout` passes.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
        // One deadline for the whole wait: each read gets only the milliseconds that are left, so
        // a slow trickle of output cannot stretch it.
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (out.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            // read_some also returns true when poll times out, so the loop goes round again and
            // ends here once `left` has reached zero.
            if (left.count() <= 0 || !read_some(out_fd, out, static_cast<int>(left.count()))) {
                return false;
            }
        }
        return true;
    }

    // Waits for the end, reading both outputs to their ends. The exit status,
    // or -1 for a death by signal or a timeout (the child is then killed).
    int wait_for_exit(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        bool out_open = true;
        bool err_open = true;
        // Both pipes are polled in turns of at most 20 ms each, so a child that fills one pipe
        // while the other is quiet never blocks.
        while ((out_open || err_open) && std::chrono::steady_clock::now() < until) {
            if (out_open) {
                out_open = read_some(out_fd, out, 20);
            }
            if (err_open) {
                err_open = read_some(err_fd, err, 20);
            }
        }
        // Either stream still open at the deadline gives -1 without reaping; pid stays set, so the
        // destructor kills the child.
        if (out_open || err_open) {
            return -1;
        }
        int status = 0;
        // Both ends of stream mean the child has closed its outputs; waitpid then blocks until it
        // is reaped.
        waitpid(pid, &status, 0);
        // Cleared so the destructor neither signals nor waits on a reaped process.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& output() const { return out; }
    const std::string& errors() const { return err; }

private:
    // False at the end of the stream.
    static bool read_some(int fd, std::string& into, int timeout_ms) {
        pollfd ready{fd, POLLIN, 0};
        // A poll timeout or error is not an end: true keeps the stream open for the caller.
        if (poll(&ready, 1, timeout_ms) <= 0) {
            return true;
        }
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // Zero bytes is end of stream; an error counts as an end too, unless the read was
        // interrupted by a signal.
        if (got <= 0) {
            return got < 0 && errno == EINTR;
        }
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    std::string out;
    std::string err;
};
