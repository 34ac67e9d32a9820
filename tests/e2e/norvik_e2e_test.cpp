// The device handler through the real port monitor (qtl-monitor): a close
// that races a waiting read, a handle closed after the monitor restarted, an
// identifier answer whose continuation pauses, and several threads using
// handles on two virtual printers at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lm_client.h"
#include "printer_sim/testing/sim_process.h"
#include "prt_api.h"
#include "qtl/runtime_dir.h"
#include "tests/support/monitor_process.h"
#include "tests/support/printer_commands.h"
#include "tests/support/pty_printer.h"

namespace {

using Clock = std::chrono::steady_clock;
using qtl::testing::kAskIdentifiers;

struct Answer {
    DWORD result = 0;
    DWORD type = 0;
    std::string data;
};

Answer ReadOne(PRTHANDLE handle, DWORD waitMs) {
    Answer answer;
    LONG params[PRT_MAX_PARAMS] = {};
    char data[1024] = {};
    DWORD count = PRT_MAX_PARAMS;
    DWORD length = sizeof data;
    answer.result = PrtRead(handle, waitMs, &answer.type, params, &count, data, &length);
    if (answer.result == 0) {
        answer.data.assign(data, length);
    }
    return answer;
}

// A temporary folder with the printer table and the real monitor.
class NorvikE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/norvik-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ::setenv("QTL_REGISTRY", (folder_ + "/registry.reg").c_str(), 1);
        ::setenv("QTL_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder_ + "/events.txt").c_str(), 1);
        ::setenv("QTL_DEBUG_OUTPUT", (folder_ + "/debug.txt").c_str(), 1);
        ASSERT_EQ(qtl::EnsureRuntimeDir(), 0u);
    }
    void TearDown() override {
        monitor_.Stop();
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }

    // Printers "Talvik N" on the given device nodes (COM ports: no USB pause).
    void WriteTable(const std::vector<std::string>& devices) {
        std::string text =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal "
            "Monitor]\r\n\"AutoStart\"=dword:00000000\r\n\r\n";
        for (std::size_t i = 0; i < devices.size(); ++i) {
            text +=
                "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
                "Talvik " +
                std::to_string(i + 1) + "]\r\n\"Port\"=\"COM" + std::to_string(i + 1) +
                ":\"\r\n\"Device\"=\"" + devices[i] +
                "\"\r\n\"Attributes\"=dword:00000000\r\n\"Status\"=dword:00000000\r\n"
                "\"Model\"=\"QTL7300\"\r\n\r\n";
        }
        std::ofstream(folder_ + "/registry.reg", std::ios::binary) << text;
    }
    void StartMonitor() {
        ASSERT_TRUE(
            monitor_.Start(QTL_MONITOR_PATH, qtl::MonitorSocketPath(), folder_ + "/monitor.out"))
            << monitor_.Error();
    }
    PRTHANDLE OpenClaimed(const char16_t* printer) {
        PRTHANDLE handle = nullptr;
        EXPECT_EQ(PrtOpenW(&handle, printer), 0u);
        EXPECT_EQ(PrtClaim(handle, 10000), 0u);
        return handle;
    }

    std::string folder_;
    qtl::testing::MonitorProcess monitor_;
};

TEST_F(NorvikE2e, CloseWakesAWaitingReadAtOnce) {
    qtl::testing::PtyPrinter printer;
    WriteTable({printer.slave()});
    StartMonitor();
    PRTHANDLE handle = OpenClaimed(u"Talvik 1");
    std::atomic<DWORD> result{0xFFFF};
    std::atomic<bool> waiting{false};
    Clock::time_point returned;
    std::thread reader([&] {
        waiting = true;
        result = ReadOne(handle, 60000).result;  // 60 s without the wake-up
        returned = Clock::now();
    });
    while (!waiting) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto closing = Clock::now();
    EXPECT_EQ(PrtClose(&handle), 0u);
    reader.join();
    const double ms = std::chrono::duration<double, std::milli>(returned - closing).count();
    std::printf("the waiting read returned %.1f ms after the close began\n", ms);
    EXPECT_EQ(result.load(), static_cast<DWORD>(PRT_NOT_OPENED));
    EXPECT_LT(ms, 20000.0) << "woken by the close, not by its own time-out";
    EXPECT_FALSE(norvik::IsBound());
}

TEST_F(NorvikE2e, AClaimedHandleIsClosedOnceAfterTheMonitorRestarted) {
    qtl::testing::PtyPrinter printer;
    WriteTable({printer.slave()});
    StartMonitor();
    PRTHANDLE handle = OpenClaimed(u"Talvik 1");
    monitor_.Stop();
    StartMonitor();
    EXPECT_NE(PrtClose(&handle), 0u) << "the lost connection is reported once";
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(PrtClose(&handle), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    handle = OpenClaimed(u"Talvik 1");
    DWORD written = 0;
    EXPECT_EQ(PrtWrite(handle, kAskIdentifiers.data(), 3, &written), 0u);
    EXPECT_EQ(printer.ReceiveText(3), kAskIdentifiers);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(NorvikE2e, AnIdentifierWhoseContinuationPausesIsDelivered) {
    qtl::testing::PtyPrinter printer;
    WriteTable({printer.slave()});
    StartMonitor();
    PRTHANDLE handle = OpenClaimed(u"Talvik 1");
    DWORD written = 0;
    ASSERT_EQ(PrtWrite(handle, kAskIdentifiers.data(), 3, &written), 0u);
    EXPECT_EQ(printer.ReceiveText(3), kAskIdentifiers);
    printer.Send("\x1bID$MOD$ QTL7300 FW 1.23 QTLFW123.MOD;$MO");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    printer.Send("D$ ELJ\x1b[0!z");
    const Answer id = ReadOne(handle, 100000);
    EXPECT_EQ(id.result, 0u);
    EXPECT_EQ(id.type, static_cast<DWORD>(PRT_MOD_ID));
    EXPECT_EQ(id.data, "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD;");
    const Answer status = ReadOne(handle, 100000);
    EXPECT_EQ(status.type, 0x217Au);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

// Four threads, 12 cycles each, on two virtual printers: open, claim (waiting
// while another thread holds the printer), ask for the identifiers, read
// them, and close; every third cycle a second thread waits in PrtRead while
// the handle is closed.
TEST_F(NorvikE2e, ThreadsOpenClaimReadWriteAndCloseOnTwoPrinters) {
    qtl::sim::testing::SimProcess first;
    qtl::sim::testing::SimProcess second;
    ASSERT_TRUE(first.Start(folder_ + "/p1") ||
                (::mkdir((folder_ + "/p1").c_str(), 0700) == 0 && first.Start(folder_ + "/p1")))
        << first.Error();
    ASSERT_TRUE(second.Start(folder_ + "/p2") ||
                (::mkdir((folder_ + "/p2").c_str(), 0700) == 0 && second.Start(folder_ + "/p2")))
        << second.Error();
    WriteTable({first.LinkPath(), second.LinkPath()});
    StartMonitor();

    constexpr int kThreads = 4;
    constexpr int kCycles = 12;
    std::atomic<int> failures{0};
    std::atomic<int> identifiers{0};
    std::vector<std::string> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto fail = [&](const std::string& what, DWORD code) {
                ++failures;
                problems[t] += what + " " + std::to_string(code) + "; ";
            };
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                const char16_t* printer = (t + cycle) % 2 == 0 ? u"Talvik 1" : u"Talvik 2";
                PRTHANDLE handle = nullptr;
                if (DWORD rc = PrtOpenW(&handle, printer); rc != 0) {
                    fail("open", rc);
                    continue;
                }
                DWORD rc = WAIT_TIMEOUT;
                for (int attempt = 0; attempt < 50 && rc == WAIT_TIMEOUT; ++attempt) {
                    rc = PrtClaim(handle, 10000);
                }
                if (rc != 0) {
                    fail("claim", rc);
                    PrtClose(&handle);
                    continue;
                }
                DWORD written = 0;
                if ((rc = PrtWrite(handle, kAskIdentifiers.data(), 3, &written)) != 0) {
                    fail("write", rc);
                }
                bool found = false;
                for (int read = 0; read < 20 && !found; ++read) {
                    const Answer answer = ReadOne(handle, 50000);
                    if (answer.result != 0) {
                        fail("read", answer.result);
                        break;
                    }
                    found = answer.type == PRT_MOD_ID;
                }
                identifiers += found ? 1 : 0;
                if (cycle % 3 == 0) {
                    // A close that races a waiting read.
                    std::atomic<DWORD> raced{0xFFFF};
                    std::thread reader([&] { raced = ReadOne(handle, 60000).result; });
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    if ((rc = PrtClose(&handle)) != 0) {
                        fail("close", rc);
                    }
                    reader.join();
                    if (raced != PRT_NOT_OPENED && raced != 0) {
                        fail("raced read", raced);
                    }
                } else {
                    if ((rc = PrtRelease(handle)) != 0) {
                        fail("release", rc);
                    }
                    if ((rc = PrtClose(&handle)) != 0) {
                        fail("close", rc);
                    }
                }
                if (handle != nullptr) {
                    fail("handle left", 0);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const std::string& problem : problems) {
        EXPECT_TRUE(problem.empty()) << problem;
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(identifiers.load(), kThreads * kCycles);
    EXPECT_FALSE(norvik::IsBound());
    std::ifstream monitorOut(folder_ + "/events.txt");
    const std::string events((std::istreambuf_iterator<char>(monitorOut)), {});
    EXPECT_EQ(events.find("has gone"), std::string::npos) << events;
}

}  // namespace
