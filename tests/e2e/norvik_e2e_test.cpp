// The device handler through the real port monitor (qtl-monitor): a close
// that races a waiting read, a handle closed after the monitor restarted, an
// identifier answer whose continuation pauses, and several threads using
// handles on two virtual printers at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/prt_record.h"
#include "monitor_client/lm_client.h"
#include "printer_sim/testing/sim_process.h"
#include "prt_api.h"
#include "qtl/runtime_dir.h"
#include "qtl/testing/file_text.h"
#include "qtl/testing/monitor_process.h"
#include "qtl/testing/printer_commands.h"
#include "qtl/testing/pty_printer.h"

namespace {

using Clock = std::chrono::steady_clock;
using qtl::testing::kAskIdentifiers;

// Read waits in system milliseconds. The tests run at QTL_TIME_SCALE 0.02,
// so kLongWait is about a minute of real time: a read that ends sooner than
// that was ended by something else than its own time-out.
constexpr DWORD kLongWait = 3'000'000;
constexpr DWORD kAnswerWait = 1'000'000;
constexpr DWORD kClaimWait = 10'000;
constexpr DWORD kNotYet = 0xFFFF;
const std::atomic<DWORD> kNotYetGiven{kNotYet};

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

// Waits (real time) until a PrtRead waits on `handle` or `result` was given;
// the caller holds the handle open, so its record stays.
void AwaitWaitingRead(PRTHANDLE handle, const std::atomic<DWORD>& result) {
    for (bool waiting = false; !waiting && result.load() == kNotYet;) {
        {
            std::lock_guard lock(handle->hStateLock);
            waiting = (handle->dwFlags & norvik::kFlagReadWaiting) != 0;
        }
        if (!waiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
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
        EXPECT_EQ(PrtClaim(handle, kClaimWait), 0u);
        return handle;
    }
    std::string Events() const { return qtl::testing::ReadFileText(folder_ + "/events.txt"); }

    std::string folder_;
    qtl::testing::MonitorProcess monitor_;
};

TEST_F(NorvikE2e, CloseWakesAWaitingReadAtOnce) {
    qtl::testing::PtyPrinter printer;
    ASSERT_TRUE(printer.ok());
    WriteTable({printer.slave()});
    StartMonitor();
    PRTHANDLE handle = OpenClaimed(u"Talvik 1");
    ASSERT_NE(handle, nullptr);
    const PRTHANDLE readHandle = handle;
    std::atomic<DWORD> result{kNotYet};
    Clock::time_point returned;
    std::thread reader([&] {
        result = ReadOne(readHandle, kLongWait).result;
        returned = Clock::now();
    });
    AwaitWaitingRead(handle, result);
    const auto closing = Clock::now();
    EXPECT_EQ(PrtClose(&handle), 0u);
    const auto closed = Clock::now();
    reader.join();
    const auto ms = [&](Clock::time_point end) {
        return std::chrono::duration<double, std::milli>(end - closing).count();
    };
    std::printf(
        "close while a read waits: the read returned after %.1f ms, the close after %.1f ms\n",
        ms(returned), ms(closed));
    EXPECT_EQ(result.load(), static_cast<DWORD>(PRT_NOT_OPENED));
    // Generous: the read's own time-out would come after about a minute.
    EXPECT_LT(ms(returned), 20000.0) << "woken by the close, not by its own time-out";
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(norvik::IsBound());
}

TEST_F(NorvikE2e, AClaimedHandleIsClosedOnceAfterTheMonitorRestarted) {
    qtl::testing::PtyPrinter printer;
    ASSERT_TRUE(printer.ok());
    WriteTable({printer.slave()});
    StartMonitor();
    PRTHANDLE handle = OpenClaimed(u"Talvik 1");
    ASSERT_NE(handle, nullptr);
    monitor_.Stop();
    StartMonitor();
    const DWORD first = PrtClose(&handle);
    std::printf("closing the claimed handle after the restart gave %lu\n",
                static_cast<unsigned long>(first));
    EXPECT_NE(first, 0u) << "the lost connection is reported once";
    EXPECT_EQ(handle, nullptr) << "and the handle is gone";
    EXPECT_EQ(PrtClose(&handle), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(norvik::IsBound());

    // The new monitor serves a new handle on the same printer.
    handle = OpenClaimed(u"Talvik 1");
    ASSERT_NE(handle, nullptr);
    DWORD written = 0;
    EXPECT_EQ(PrtWrite(handle, kAskIdentifiers.data(), 3, &written), 0u);
    EXPECT_EQ(printer.ReceiveText(3), kAskIdentifiers);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(NorvikE2e, AnIdentifierWhoseContinuationPausesIsDelivered) {
    qtl::testing::PtyPrinter printer;
    ASSERT_TRUE(printer.ok());
    WriteTable({printer.slave()});
    StartMonitor();
    PRTHANDLE handle = OpenClaimed(u"Talvik 1");
    ASSERT_NE(handle, nullptr);
    DWORD written = 0;
    ASSERT_EQ(PrtWrite(handle, kAskIdentifiers.data(), 3, &written), 0u);
    EXPECT_EQ(printer.ReceiveText(3), kAskIdentifiers);
    // A read waits meanwhile, so that the device handler polls the line
    // during the pause (an idle handle would poll only every 30 s).
    Answer id;
    std::thread reader([&] { id = ReadOne(handle, kAnswerWait); });
    AwaitWaitingRead(handle, kNotYetGiven);
    printer.Send("\x1bID$MOD$ QTL7300 FW 1.23 QTLFW123.MOD;$MO");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    printer.Send("D$ ELJ\x1b[0!z");
    reader.join();
    EXPECT_EQ(id.result, 0u);
    EXPECT_EQ(id.type, static_cast<DWORD>(PRT_MOD_ID));
    EXPECT_EQ(id.data, "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD;");
    // The late rest of the continuation is skipped; the status after it comes.
    const Answer status = ReadOne(handle, kAnswerWait);
    EXPECT_EQ(status.result, 0u);
    EXPECT_EQ(status.type, 0x217Au);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

// Several threads on two virtual printers, a bounded number of cycles each:
// open, claim (waiting while another thread holds the printer), ask for the
// identifiers, read them, write again, then release and close; every third
// cycle a second thread waits in PrtRead while the handle is closed instead.
TEST_F(NorvikE2e, ThreadsOpenClaimReadWriteAndCloseOnTwoPrinters) {
    qtl::sim::testing::SimProcess printers[2];
    for (int p = 0; p < 2; ++p) {
        const std::string folder = folder_ + "/p" + std::to_string(p + 1);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(printers[p].Start(folder)) << printers[p].Error();
    }
    WriteTable({printers[0].LinkPath(), printers[1].LinkPath()});
    StartMonitor();

    constexpr int kThreads = 4;
    constexpr int kCycles = 20;
    std::mutex problemsLock;
    std::vector<std::string> problems;
    std::atomic<int> identifiers{0};
    std::atomic<int> racedCloses{0};
    auto worker = [&](int t) {
        auto fail = [&](int cycle, const std::string& what, DWORD code) {
            std::lock_guard lock(problemsLock);
            problems.push_back("thread " + std::to_string(t) + " cycle " + std::to_string(cycle) +
                               ": " + what + " " + std::to_string(code));
        };
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            const char16_t* name = (t + cycle) % 2 == 0 ? u"Talvik 1" : u"Talvik 2";
            PRTHANDLE handle = nullptr;
            if (const DWORD rc = PrtOpenW(&handle, name); rc != 0) {
                fail(cycle, "open", rc);
                continue;
            }
            DWORD rc = WAIT_TIMEOUT;
            for (int attempt = 0; attempt < 100 && rc == WAIT_TIMEOUT; ++attempt) {
                rc = PrtClaim(handle, kClaimWait);
            }
            if (rc != 0) {
                fail(cycle, "claim", rc);
                PrtClose(&handle);
                continue;
            }
            DWORD written = 0;
            if ((rc = PrtWrite(handle, kAskIdentifiers.data(), 3, &written)) != 0) {
                fail(cycle, "write", rc);
            }
            bool found = false;
            for (int read = 0; read < 20 && !found; ++read) {
                const Answer answer = ReadOne(handle, kAnswerWait);
                if (answer.result != 0) {
                    fail(cycle, "read", answer.result);
                    break;
                }
                found = answer.type == PRT_MOD_ID;
            }
            identifiers += found ? 1 : 0;
            // A second request whose answers the close throws away.
            if ((rc = PrtWrite(handle, kAskIdentifiers.data(), 3, &written)) != 0) {
                fail(cycle, "second write", rc);
            }
            if (cycle % 3 == 0) {
                // A close that races a read on another thread: the read either
                // gets a queued answer or is woken by the close.
                const PRTHANDLE readHandle = handle;
                std::atomic<DWORD> raced{kNotYet};
                std::thread reader([&] {
                    Answer answer;
                    do {
                        answer = ReadOne(readHandle, kLongWait);
                    } while (answer.result == 0);
                    raced = answer.result;
                });
                if (cycle % 2 == 0) {
                    AwaitWaitingRead(handle, raced);
                }
                if ((rc = PrtClose(&handle)) != 0) {
                    fail(cycle, "close", rc);
                }
                reader.join();
                if (raced != PRT_NOT_OPENED) {
                    fail(cycle, "raced read", raced);
                }
                ++racedCloses;
            } else {
                if ((rc = PrtRelease(handle)) != 0) {
                    fail(cycle, "release", rc);
                }
                if ((rc = PrtClose(&handle)) != 0) {
                    fail(cycle, "close", rc);
                }
            }
            if (handle != nullptr) {
                fail(cycle, "handle left after the close", 0);
            }
        }
    };
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(worker, t);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::printf("%d threads x %d cycles (%d closes racing a read) in %.1f s\n", kThreads, kCycles,
                racedCloses.load(), std::chrono::duration<double>(Clock::now() - start).count());
    for (const std::string& problem : problems) {
        ADD_FAILURE() << problem;
    }
    EXPECT_EQ(identifiers.load(), kThreads * kCycles);
    EXPECT_FALSE(norvik::IsBound());
    const std::string events = Events();
    EXPECT_EQ(events.find("has gone"), std::string::npos) << events;
}

}  // namespace
