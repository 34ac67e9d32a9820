// Test fixture: a temporary runtime folder and event log, pseudo-terminals
// played by the test as printers, and the monitor served from this process
// with a printer table of the test's own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor_server.h"
#include "qtl/runtime_dir.h"
#include "qtl/testing/file_text.h"
#include "qtl/testing/pty_printer.h"
#include "qtl/text.h"

namespace qtl::monitor::testing {

using qtl::testing::PtyPrinter;

using Bytes = std::vector<BYTE>;

inline Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Runtime folder, event log and the monitor.
class MonitorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/qtl-monitor-test-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ::setenv("QTL_RUNTIME_DIR", folder_.c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder_ + "/events.txt").c_str(), 1);
        StartMonitor();
    }
    void TearDown() override {
        server_.reset();
        std::remove((folder_ + "/events.txt").c_str());
        EXPECT_EQ(::rmdir(folder_.c_str()), 0) << "the test left files in " << folder_;
        ::unsetenv("QTL_RUNTIME_DIR");
        ::unsetenv("QTL_EVENTLOG");
    }

    void StartMonitor() {
        ServerOptions options;
        options.socketPath = MonitorSocketPath();
        Configure(options);
        options.service.lookup = [this](std::u16string_view name) {
            std::lock_guard lock(printersLock_);
            for (const auto& [key, record] : printers_) {
                if (EqualsIgnoreCase(key, name)) {
                    return std::optional(record);
                }
            }
            return std::optional<spooler::PrinterRecord>();
        };
        server_ = std::make_unique<MonitorServer>(options);
        ASSERT_EQ(server_->Start(), ERROR_SUCCESS);
    }

    // Lets a test change the monitor's options before it starts.
    virtual void Configure(ServerOptions& /*options*/) {}

    void AddPrinter(std::u16string name, const std::string& device,
                    std::u16string port = u"COM1:") {
        spooler::PrinterRecord record;
        record.name = name;
        record.port = std::move(port);
        record.device = Utf8ToUtf16(device);
        std::lock_guard lock(printersLock_);
        printers_[name] = record;
    }

    std::vector<std::string> EventLines() const {
        return qtl::testing::FileLines(folder_ + "/events.txt");
    }

    std::string folder_;
    std::unique_ptr<MonitorServer> server_;
    std::mutex printersLock_;
    std::map<std::u16string, spooler::PrinterRecord> printers_;
};

// The fixture with one virtual printer on a pseudo-terminal in the table, as
// "Talvik QTL7300".
class MonitorWithPrinter : public MonitorFixture {
  protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        ASSERT_TRUE(printer_.ok());
        AddPrinter(u"Talvik QTL7300", printer_.slave());
    }
    PtyPrinter printer_;
};

}  // namespace qtl::monitor::testing
