// Test fixture for the API: a temporary registry with a printer table, a
// runtime folder, the event log and debugger output in files, the port
// monitor served from this process, and a pseudo-terminal played by the test
// as the printer.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "monitor_client/lm_client.h"
#include "monitor_server.h"
#include "prt_api.h"
#include "qtl/registry.h"
#include "qtl/runtime_dir.h"
#include "qtl/spooler.h"
#include "qtl/testing/log_capture.h"
#include "qtl/testing/pty_printer.h"
#include "settings/settings.h"

namespace norvik::testing {

using qtl::testing::PtyPrinter;

class PrtFixture : public ::testing::Test {
  protected:
    static constexpr const char16_t* kPrinter = u"Talvik QTL7300";

    void SetUp() override {
        char folder[] = "/tmp/norvik-prt-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ::setenv("QTL_REGISTRY", (folder_ + "/registry.reg").c_str(), 1);
        ::setenv("QTL_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder_ + "/events.txt").c_str(), 1);
        ::setenv("QTL_DEBUG_OUTPUT", (folder_ + "/debug.txt").c_str(), 1);
        savedSettings_ = GlobalSettings();
        GlobalSettings() = Settings{};
        ASSERT_EQ(qtl::EnsureRuntimeDir(), 0u);
        // The tests start the monitor themselves; nothing is started behind their back.
        ASSERT_EQ(qtl::registry::Update([](qtl::registry::Hive& hive) {
                      hive.CreateKey(
                              u"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\"
                              u"Print\\Monitors\\Quintal Monitor")
                          .SetValue(qtl::registry::DwordValue(u"AutoStart", 0));
                  }),
                  0u);
        AddPrinter(kPrinter, u"USB001", printer_.slave());
    }

    void TearDown() override {
        server_.reset();
        // The binding names the socket of this test's runtime folder; the
        // next test has a folder of its own.
        if (IsBound()) {
            ReleaseBinding();
        }
        GlobalSettings() = savedSettings_;
        for (const char* name :
             {"/registry.reg", "/registry.reg.lock", "/events.txt", "/debug.txt", "/replay.txt"}) {
            std::remove((folder_ + name).c_str());
        }
        ::rmdir((folder_ + "/run").c_str());
        ::rmdir(folder_.c_str());
        for (const char* name :
             {"QTL_REGISTRY", "QTL_RUNTIME_DIR", "QTL_EVENTLOG", "QTL_DEBUG_OUTPUT"}) {
            ::unsetenv(name);
        }
    }

    void AddPrinter(std::u16string name, std::u16string port, const std::string& device,
                    DWORD attributes = 0) {
        qtl::spooler::PrinterRecord record;
        record.name = std::move(name);
        record.port = std::move(port);
        record.device = std::u16string(device.begin(), device.end());
        record.attributes = attributes;
        record.model = u"QTL7300";
        ASSERT_EQ(qtl::spooler::AddPrinter(record, false), 0u);
    }

    void StartMonitor() {
        qtl::monitor::ServerOptions options;
        options.socketPath = qtl::MonitorSocketPath();
        options.service.lookup = [](std::u16string_view name) {
            return qtl::spooler::FindPrinter(name);
        };
        server_ = std::make_unique<qtl::monitor::MonitorServer>(options);
        ASSERT_EQ(server_->Start(), 0u);
    }

    // Opens and claims the test printer.
    PRTHANDLE OpenClaimed() {
        PRTHANDLE handle = nullptr;
        EXPECT_EQ(PrtOpenW(&handle, kPrinter), 0u);
        EXPECT_EQ(PrtClaim(handle, 10000), 0u);
        return handle;
    }

    std::vector<std::string> EventLines() const { return FileLines(folder_ + "/events.txt"); }
    std::vector<std::string> DebugLines() const { return FileLines(folder_ + "/debug.txt"); }

    std::string folder_;
    PtyPrinter printer_;
    Settings savedSettings_;
    std::unique_ptr<qtl::monitor::MonitorServer> server_;
};

// How long a read that expects an answer waits for it: 20 real seconds at the
// tests' time scale, for a busy machine. It returns as soon as the answer is
// queued, so only a failing test waits that long.
inline constexpr DWORD kAnswerWaitMs = 1000000;

// One answer as PrtRead hands it out.
struct Answer {
    DWORD result = 0;
    DWORD type = 0;
    std::vector<LONG> params;
    std::string data;
};

inline Answer ReadOne(PRTHANDLE handle, DWORD waitMs) {
    Answer answer;
    LONG params[PRT_MAX_PARAMS] = {};
    char data[1024] = {};
    DWORD count = PRT_MAX_PARAMS;
    DWORD length = sizeof data;
    answer.result = PrtRead(handle, waitMs, &answer.type, params, &count, data, &length);
    if (answer.result == 0) {
        answer.params.assign(params, params + count);
        answer.data.assign(data, length);
    }
    return answer;
}

}  // namespace norvik::testing
