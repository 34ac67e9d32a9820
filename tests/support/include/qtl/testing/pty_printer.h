// The printer's side of a pseudo-terminal, played by a test: the port
// monitor opens the slave, the test writes the printer's answers to the
// master and reads there what the host sent.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "qtl/win_types.h"

namespace qtl::testing {

class PtyPrinter {
  public:
    PtyPrinter() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0) {
            slave_ = name;
        }
    }
    ~PtyPrinter() { Close(); }
    PtyPrinter(const PtyPrinter&) = delete;
    PtyPrinter& operator=(const PtyPrinter&) = delete;

    bool ok() const { return master_ >= 0 && !slave_.empty(); }
    const std::string& slave() const { return slave_; }
    int master() const { return master_; }

    void Send(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Send(const std::vector<BYTE>& bytes) {
        Send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // Reads until `n` bytes came or nothing came for `quietMs` real ms.
    std::string ReceiveText(std::size_t n, int quietMs = 5000) {
        std::string out;
        while (out.size() < n) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0 || (p.revents & POLLIN) == 0) {
                break;
            }
            char chunk[4096];
            const ssize_t got = ::read(master_, chunk, std::min(sizeof chunk, n - out.size()));
            if (got <= 0) {
                break;
            }
            out.append(chunk, static_cast<std::size_t>(got));
        }
        return out;
    }
    std::vector<BYTE> Receive(std::size_t n, int quietMs = 5000) {
        const std::string text = ReceiveText(n, quietMs);
        return std::vector<BYTE>(text.begin(), text.end());
    }

    // The line drops: every later port read fails.
    void Close() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    std::string slave_;
};

}  // namespace qtl::testing
