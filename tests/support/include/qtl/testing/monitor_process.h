// Test support: qtl-monitor run in the foreground as a child of a test, for
// the end-to-end tests of every deliverable.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qtl/lm_transport.h"
#include "qtl/testing/file_text.h"

extern char** environ;

namespace qtl::testing {

class MonitorProcess {
  public:
    MonitorProcess() = default;
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;
    ~MonitorProcess() { Stop(); }

    // Starts `program` with its output in `outPath` and waits until it
    // listens on `socketPath`. `environment` ("NAME=value" texts) replaces the
    // test's own environment when it is not empty. On failure Error() says
    // why, with what the monitor wrote.
    bool Start(const std::string& program, const std::string& socketPath,
               const std::string& outPath, const std::vector<std::string>& environment = {}) {
        Stop();
        std::vector<std::string> envTexts = environment;
        std::vector<char*> envp;
        for (std::string& text : envTexts) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        std::string programText = program;
        char* const argv[] = {programText.data(), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::execve(programText.c_str(), argv, environment.empty() ? environ : envp.data());
            ::_exit(127);
        }
        if (pid_ < 0) {
            error_ = "cannot start qtl-monitor";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (!qtl::lm::SomeoneListens(socketPath)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error_ = "qtl-monitor ended at its start: " + ReadFileText(outPath);
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error_ = "qtl-monitor does not listen: " + ReadFileText(outPath);
                return false;
            }
            std::this_thread::sleep_for(kLookAgain);
        }
        return true;
    }

    // Ends the monitor (SIGTERM) and waits for it.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // Ends the monitor at once (SIGKILL), as a crash would: it removes
    // nothing and tells no client.
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    const std::string& Error() const { return error_; }
    // The running monitor's process id, or -1.
    pid_t Pid() const { return pid_; }

  private:
    static constexpr auto kStartLimit = std::chrono::seconds(20);
    static constexpr auto kLookAgain = std::chrono::milliseconds(20);

    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace qtl::testing
