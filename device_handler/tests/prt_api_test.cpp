/*
 * Runs the Prt calls of the device handler from end to end: writes pass through the client and the
 * monitor to a pseudo-terminal on which the test plays the printer, and what the printer sends is
 * split into typed answers that a read thread queues for PrtRead. A handle is opened, claimed,
 * used, released and closed in that order, and the tests also leave out, repeat or interrupt these
 * steps. The handles share one binding to the monitor, which goes when the last of them is closed.
 * Where timing matters, a test looks into the handle's record under its queue or state lock
 * instead of trusting a pause.
 */
#include "prt_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "api/handle_list.h"
#include "monitor_client/lm_client.h"
#include "qtl/kernel.h"
#include "qtl/testing/prt_fixture.h"
#include "settings/settings.h"

namespace norvik {
namespace {

using testing::Answer;
using testing::kAnswerWaitMs;
using testing::ReadOne;

// Looks at `done` every 10 real milliseconds for up to 60 real seconds;
// true as soon as it holds.
template <typename Condition>
bool EventuallyTrue(Condition done) {
    // Sleep runs on the tests' time scale, 50 times faster than real time: 500 is 10 real
    // milliseconds, and 6000 rounds make 60 seconds.
    for (int i = 0; i < 6000; ++i) {
        if (done()) {
            return true;
        }
        Sleep(500);
    }
    // One more look, for a condition that became true during the last pause.
    return done();
}

class PrtApi : public testing::PrtFixture {
  protected:
    // The monitor is started here and not in PrtFixture, so that PrtWithoutMonitor can share the
    // fixture and open with nobody listening, or add a printer before it starts the monitor.
    void SetUp() override {
        PrtFixture::SetUp();
        StartMonitor();
    }
};

TEST_F(PrtApi, OpenClaimWriteReadReleaseClose) {
    PRTHANDLE handle = nullptr;
    ASSERT_EQ(PrtOpenW(&handle, kPrinter), 0u);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(PrtClaim(handle, 10000), 0u);

    DWORD written = 0;
    // Four bytes: ESC, BEL, "L" and "7". "L" is no hex digit, so it ends the escape \x07.
    ASSERT_EQ(PrtWrite(handle, "\x1b\x07L7", 4, &written), 0u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(printer_.ReceiveText(4), "\x1b\x07L7");

    printer_.Send("\x1b\x07L");
    const Answer ack = ReadOne(handle, kAnswerWaitMs);
    EXPECT_EQ(ack.result, 0u);
    EXPECT_EQ(ack.type, PRT_BEL_L);
    EXPECT_TRUE(ack.params.empty());

    // The literal is cut after \x02 because a hex escape takes all hex digits that follow, and
    // "abc" would become part of it. The printer sends ESC [ with parameter 5, the type "!t", and
    // the data between 0x02 and 0x03.
    printer_.Send(
        "\x1b[5!t\x02"
        "abc\x03");
    const Answer point = ReadOne(handle, kAnswerWaitMs);
    EXPECT_EQ(point.type, PRT_CONTROL_POINT);
    EXPECT_EQ(point.params, std::vector<LONG>{5});
    EXPECT_EQ(point.data, "abc");

    EXPECT_EQ(PrtRelease(handle), 0u);
    EXPECT_EQ(PrtClose(&handle), 0u);
    // PrtClose takes the address of the handle so that it can set the caller's variable to null.
    // As this was the only handle, the binding goes too.
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(IsBound());
}

TEST_F(PrtApi, SecondClaimIsBusy) {
    PRTHANDLE handle = OpenClaimed();
    // The handle that already holds the claim gets ERROR_BUSY, not the WAIT_TIMEOUT that a second
    // handle gets from the monitor. The close that follows works without a PrtRelease before it.
    EXPECT_EQ(PrtClaim(handle, 10000), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, OperationsBeforeClaimAreRefused) {
    PRTHANDLE handle = nullptr;
    ASSERT_EQ(PrtOpenW(&handle, kPrinter), 0u);
    // `count` goes in as the room in `params`, in elements. The arguments are otherwise usable, so
    // that the missing claim is what these calls are refused for.
    DWORD written = 0, type = 0, count = 2, length = 0, outLength = 0;
    LONG params[2];
    const DWORD baud = 115200;
    EXPECT_EQ(PrtWrite(handle, "x", 1, &written), PRT_NOT_CLAIMED);
    EXPECT_EQ(PrtRead(handle, 0, &type, params, &count, nullptr, &length), PRT_NOT_CLAIMED);
    EXPECT_EQ(PrtIoCtlW(handle, IOCTL_SERIAL_SET_BAUD_RATE, u"", &baud, 4, nullptr, &outLength),
              PRT_NOT_CLAIMED);
    EXPECT_EQ(PrtRelease(handle), PRT_NOT_CLAIMED);
    // Opened but not claimed: the close disconnects without a release.
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, NullAndStaleHandlesAreRefused) {
    PRTHANDLE none = nullptr;
    DWORD written = 0;
    // A null handle and a stale one give different codes: ERROR_INVALID_HANDLE here,
    // PRT_NOT_OPENED below. PrtOpenW, which gets the address of a variable to fill, reports a null
    // address as ERROR_INVALID_PARAMETER.
    EXPECT_EQ(PrtClose(&none), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(PrtClaim(nullptr, 10), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(PrtWrite(nullptr, "x", 1, &written), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(PrtOpenW(nullptr, kPrinter), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    PRTHANDLE handle = nullptr;
    ASSERT_EQ(PrtOpenW(&handle, kPrinter), 0u);
    // PrtClose clears only the variable it is given; this copy keeps the old value.
    PRTHANDLE stale = handle;
    ASSERT_EQ(PrtClose(&handle), 0u);
    // A freed handle is recognised, not dereferenced.
    EXPECT_EQ(PrtClaim(stale, 10), PRT_NOT_OPENED);
    EXPECT_EQ(PrtClose(&stale), PRT_NOT_OPENED);
}

TEST_F(PrtApi, PrinterNameLengths) {
    struct Case {
        std::size_t length;
        DWORD expected;
    };
    // Names of 0 and 257 characters fail the length check. 256 is the longest that passes it,
    // which shows in the different error: the name is looked up and not found.
    for (const Case& c : {Case{0, ERROR_BAD_LENGTH}, Case{257, ERROR_BAD_LENGTH},
                          Case{256, ERROR_INVALID_PRINTER_NAME}}) {
        const std::u16string name(c.length, u'N');
        // A value that is neither null nor a real handle: the null expected below can then only
        // come from PrtOpenW, which clears the variable on failure as well.
        PRTHANDLE handle = reinterpret_cast<PRTHANDLE>(1);
        EXPECT_EQ(PrtOpenW(&handle, name.c_str()), c.expected) << c.length;
        EXPECT_EQ(handle, nullptr);
    }
    PRTHANDLE handle = nullptr;
    EXPECT_EQ(PrtOpenA(&handle, std::string(257, 'n').c_str()),
              static_cast<DWORD>(ERROR_BAD_LENGTH));
    EXPECT_EQ(PrtOpenA(&handle, "Talvik QTL7300"), 0u);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, OfflinePrinterIsRefusedBeforeTheClaim) {
    AddPrinter(u"Talvik Offline", u"USB002", printer_.slave(), PRINTER_ATTRIBUTE_WORK_OFFLINE);
    PRTHANDLE offline = nullptr;
    // The offline attribute does not hinder the open; it is the claim that looks at it.
    ASSERT_EQ(PrtOpenW(&offline, u"Talvik Offline"), 0u);
    EXPECT_EQ(PrtClaim(offline, 10000), PRT_COMMUNICATION_BROKEN);
    // The port was not claimed: another handle gets it at once.
    PRTHANDLE other = nullptr;
    ASSERT_EQ(PrtOpenW(&other, kPrinter), 0u);
    // With a timeout of 0 the claim cannot wait for another holder, so success shows that the
    // refused claim left the port free.
    EXPECT_EQ(PrtClaim(other, 0), 0u);
    EXPECT_EQ(PrtClose(&other), 0u);
    EXPECT_EQ(PrtClose(&offline), 0u);
}

TEST_F(PrtApi, WriteChecks) {
    PRTHANDLE handle = OpenClaimed();
    DWORD written = 7;
    EXPECT_EQ(PrtWrite(handle, "abc", 0, &written), static_cast<DWORD>(ERROR_BAD_LENGTH));
    EXPECT_EQ(PrtWrite(handle, nullptr, 3, &written), static_cast<DWORD>(ERROR_BAD_LENGTH));
    EXPECT_EQ(PrtWrite(handle, "abc", 3, nullptr), static_cast<DWORD>(RPC_X_NULL_REF_POINTER));
    // Waits a short while for a single byte: none of the three refused writes may have reached the
    // printer, not even in part.
    EXPECT_EQ(printer_.ReceiveText(1, 200), "");
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, IoCtlWithNullValueIsRefusedByTheClient) {
    // Turns off the debug output but not the event log: Trace writes a level 1 line there whatever
    // the setting, so the failure must still be found below.
    GlobalSettings().traceLevel = 0;
    PRTHANDLE handle = OpenClaimed();
    DWORD outLength = 0;
    const DWORD baud = 115200;
    EXPECT_EQ(PrtIoCtlW(handle, IOCTL_SERIAL_SET_BAUD_RATE, nullptr, &baud, 4, nullptr, &outLength),
              static_cast<DWORD>(RPC_X_NULL_REF_POINTER));
    bool traced = false;
    for (const std::string& line : EventLines()) {
        traced |= line.find("portIoCtl failed (0x6f4, 1780)") != std::string::npos;
    }
    EXPECT_TRUE(traced);
    // An empty value is accepted where a null one is not, and the handle is still usable after the
    // refusal.
    EXPECT_EQ(PrtIoCtlA(handle, IOCTL_SERIAL_SET_BAUD_RATE, "", &baud, 4, nullptr, &outLength), 0u);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, AnswerSplitOverTwoReadsIsQueuedOnce) {
    // The two halves come as two replayed port reads, so the cut falls
    // between reads however slowly the machine runs (a pause on the real
    // line races the read thread's give-up count).
    const std::string replay = folder_ + "/split.txt";
    // Each line of the file is one read, and its line end is not part of the data. The cut falls
    // inside a number: "2" ends the first read and "3" starts the second, which must give the
    // parameter 23 and not 2 and 3.
    std::ofstream(replay) << "\x1b[1;2\n3\"t\x02xy\x03\n";
    GlobalSettings().readFile = replay;
    PRTHANDLE handle = OpenClaimed();
    const Answer answer = ReadOne(handle, kAnswerWaitMs);
    // The type is made of the two characters after the parameters: 0x22 is the quotation mark,
    // 0x74 is "t".
    EXPECT_EQ(answer.type, 0x2274u);
    EXPECT_EQ(answer.params, (std::vector<LONG>{1, 23}));
    EXPECT_EQ(answer.data, "xy");
    // With a timeout of 0 an empty queue gives ERROR_NO_MORE_ITEMS at once; a second copy of the
    // answer would be returned here instead.
    EXPECT_EQ(ReadOne(handle, 0).result, static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, QueuedAnswersOutliveADroppedLine) {
    PRTHANDLE handle = OpenClaimed();
    printer_.Send("\x1b\x07L\x1b\x07L\x1b\x07L");
    // The line drops only once all three are queued: bytes still on their
    // way through the monitor would go with the line. Then the read thread
    // (at its idle poll) finds the port gone; only after that are the
    // answers read. Both are waited for as they happen, for as long as a
    // busy machine or a sanitizer needs, instead of for a fixed time.
    ASSERT_TRUE(EventuallyTrue([&] {
        // The read thread changes the queue, so its count is read under the queue lock. The lock
        // goes at the end of each look, which lets the thread go on during the pause.
        std::lock_guard lock(handle->hQueueLock);
        return handle->dwNoOfEntries == 3;
    })) << "the three answers were never queued";
    printer_.Close();
    ASSERT_TRUE(EventuallyTrue([&] {
        std::lock_guard lock(handle->hStateLock);
        return handle->dwReadThreadResult == PRT_COMMUNICATION_BROKEN;
    })) << "the read thread never found the port gone";
    // Answers already queued come before the error: the broken line is reported only when the
    // queue is empty.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadOne(handle, 0).type, PRT_BEL_L) << i;
    }
    // The long timeout must not be waited out: the result is PRT_COMMUNICATION_BROKEN, not
    // WAIT_TIMEOUT.
    EXPECT_EQ(ReadOne(handle, 100000).result, PRT_COMMUNICATION_BROKEN);
    DWORD written = 0;
    EXPECT_EQ(PrtWrite(handle, "x", 1, &written), PRT_COMMUNICATION_BROKEN);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, TooSmallBuffersGiveTheSizesAndKeepTheAnswer) {
    PRTHANDLE handle = OpenClaimed();
    printer_.Send(
        "\x1b[1;2;3#z\x02"
        "data\x03");
    // Room for two parameters and no data is announced, while the answer has three and four bytes.
    // The array itself is larger, so the second call can use it with the count that the first one
    // returned.
    DWORD type = 0, count = 2, length = 0;
    LONG params[PRT_MAX_PARAMS];
    ASSERT_EQ(PrtRead(handle, 20000, &type, params, &count, nullptr, &length),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(type, PRT_PRINTING_UNIT);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(length, 4u);
    // Asking for the sizes first is how callers use it: no event-log entry.
    for (const std::string& event : EventLines()) {
        EXPECT_EQ(event.find("NULL pointer for data string"), std::string::npos) << event;
    }

    char data[4];
    // `count` and `length` now hold the sizes from the first call, 3 and 4. The timeout of 0 shows
    // that the answer was still in the queue and not sent again.
    ASSERT_EQ(PrtRead(handle, 0, &type, params, &count, data, &length), 0u);
    // Exactly four bytes with no room for a terminator, so the string is built from the length.
    EXPECT_EQ(std::string(data, length), "data");
    EXPECT_EQ(params[2], 3);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, FortyParametersAreDeliveredAsThirtyTwo) {
    PRTHANDLE handle = OpenClaimed();
    std::string answer = "\x1b[";
    for (int i = 1; i <= 40; ++i) {
        // Gives ESC [ 1;2; and so on up to 40, with the type "!z" after the last number instead of
        // a semicolon.
        answer += std::to_string(i) + (i < 40 ? ";" : "!z");
    }
    printer_.Send(answer);
    const Answer read = ReadOne(handle, kAnswerWaitMs);
    ASSERT_EQ(read.params.size(), 32u);
    // Each parameter equals its position, so a last value of 32 shows that the first 32 were kept
    // and the surplus dropped from the end.
    EXPECT_EQ(read.params.back(), 32);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, TheOldestAnswerMakesRoomWhenTheQueueIsFull) {
    PRTHANDLE handle = OpenClaimed();
    std::string answers;
    // One answer more than the queue holds, each numbered by its parameter. When number 501 comes,
    // number 1 is dropped, so the first read gives 2.
    for (int i = 1; i <= 501; ++i) {
        answers += "\x1b[" + std::to_string(i) + "!z";
    }
    printer_.Send(answers);
    // Let the read thread take everything before the first read (its idle
    // poll takes what a wake-up did not).
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(handle->hQueueLock);
            // The queue may still be empty on the first looks, hence the null check. The inner
            // block frees the lock before the pause; held any longer, it would keep the read
            // thread from adding answers.
            if (handle->pLastEntry != nullptr && handle->pLastEntry->alParam[0] == 501) {
                break;
            }
        }
        Sleep(2500);
    }
    EXPECT_EQ(ReadOne(handle, 0).params, std::vector<LONG>{2});
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, ReplayFileLinesAreReadsOfThePort) {
    const std::string replay = folder_ + "/replay.txt";
    // One line ends in CR LF and the other in LF; either way the next line starts a new answer.
    std::ofstream(replay) << "\x1b\x07L\r\n\x1b[7!z\n";
    GlobalSettings().readFile = replay;
    PRTHANDLE handle = OpenClaimed();
    EXPECT_EQ(ReadOne(handle, kAnswerWaitMs).type, PRT_BEL_L);
    const Answer status = ReadOne(handle, kAnswerWaitMs);
    EXPECT_EQ(status.type, PRT_GLOBAL_STATUS);
    EXPECT_EQ(status.params, std::vector<LONG>{7});
    // The file is played once: after its last line the port has nothing more, and the read runs
    // into its timeout.
    EXPECT_EQ(ReadOne(handle, 200).result, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, ReleaseWhileAReadWaitsOnAnotherThread) {
    PRTHANDLE handle = OpenClaimed();
    // 0xFFFF stands for "no result yet". The loop below also ends when the reader has returned, so
    // a read that fails early cannot hang the test.
    std::atomic<DWORD> result{0xFFFF};
    std::thread reader([&] { result = ReadOne(handle, 10000).result; });
    // Release only once the reader waits.
    for (bool waiting = false; !waiting && result == 0xFFFF; Sleep(1)) {
        std::lock_guard lock(handle->hStateLock);
        // The flag is set while a read waits and is looked at under the state lock. The lock ends
        // with the loop body, before the Sleep in the loop header, so the reader can get it.
        waiting = (handle->dwFlags & kFlagReadWaiting) != 0;
    }
    EXPECT_EQ(PrtRelease(handle), 0u);
    reader.join();
    // A release does not wake the reader; it waits out its full time and reports an ordinary
    // timeout.
    EXPECT_EQ(result.load(), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(PrtClose(&handle), 0u);
}

TEST_F(PrtApi, CloseWakesAReadThatWaitsOnAnotherThread) {
    // The close has to wake the reader both when it must release the port itself and when the port
    // was released before.
    for (const bool claimedByClose : {true, false}) {
        SCOPED_TRACE(claimedByClose ? "close releases" : "released first");
        PRTHANDLE handle = OpenClaimed();
        std::atomic<DWORD> result{0xFFFF};
        // Without the wake-up the reader would return 258 after 60 s.
        std::thread reader([&] { result = ReadOne(handle, 60000).result; });
        for (bool waiting = false; !waiting && result == 0xFFFF; Sleep(1)) {
            std::lock_guard lock(handle->hStateLock);
            waiting = (handle->dwFlags & kFlagReadWaiting) != 0;
        }
        if (!claimedByClose) {
            // A release does not end the wait; the close that follows does.
            EXPECT_EQ(PrtRelease(handle), 0u);
        }
        // The reader's lambda refers to `handle`, and the stale call at the end needs its value,
        // so a copy is closed and set to null in its place.
        PRTHANDLE closing = handle;
        EXPECT_EQ(PrtClose(&closing), 0u);
        EXPECT_EQ(closing, nullptr);
        reader.join();
        EXPECT_EQ(result.load(), static_cast<DWORD>(PRT_NOT_OPENED));
        // The record is gone: a late call on the stale handle is refused.
        EXPECT_EQ(ReadOne(handle, 0).result, static_cast<DWORD>(PRT_NOT_OPENED));
    }
}

TEST_F(PrtApi, AClaimedHandleCanBeClosedOnceTheMonitorHasGoneOrRestarted) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "monitor restarted" : "monitor gone");
        PRTHANDLE handle = OpenClaimed();
        // The claim is still held when the monitor goes, so the close cannot finish its work
        // there. In the second round a new monitor runs, but it does not know the old handle.
        server_.reset();
        if (restart) {
            StartMonitor();
        }
        const DWORD first = PrtClose(&handle);
        EXPECT_NE(first, 0u) << "the failure is reported once";
        EXPECT_EQ(handle, nullptr) << "and the handle is gone";
        // The variable is null by now, which is why this is ERROR_INVALID_HANDLE and not
        // PRT_NOT_OPENED.
        EXPECT_EQ(PrtClose(&handle), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(IsBound());
        if (!restart) {
            StartMonitor();
        }
        // Everything works again on a new handle.
        handle = OpenClaimed();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(PrtClose(&handle), 0u);
    }
}

TEST_F(PrtApi, AnOpenUnderWayKeepsTheBindingWhenTheLastHandleCloses) {
    PRTHANDLE first = nullptr;
    ASSERT_EQ(PrtOpenW(&first, kPrinter), 0u);
    // Another thread is between the binding and the listing of its record.
    BeginOpening();
    // This is the last listed handle, but the open under way counts as well. Going by the list
    // alone, the close would take the binding from a thread that is about to connect with it.
    EXPECT_EQ(PrtClose(&first), 0u);
    EXPECT_TRUE(IsBound());
    // Must balance BeginOpening: with an open still counted, the last close below would keep the
    // binding.
    EndOpening();
    PRTHANDLE second = nullptr;
    ASSERT_EQ(PrtOpenW(&second, kPrinter), 0u);
    EXPECT_EQ(PrtClose(&second), 0u);
    EXPECT_FALSE(IsBound());
}

TEST_F(PrtApi, ClosingTheLastOfTwoHandlesReleasesTheBinding) {
    PRTHANDLE first = nullptr;
    PRTHANDLE second = nullptr;
    ASSERT_EQ(PrtOpenW(&first, kPrinter), 0u);
    // Kept to show that the second open uses the binding already there.
    const std::string binding = StringBinding();
    ASSERT_EQ(PrtOpenW(&second, kPrinter), 0u);
    EXPECT_EQ(StringBinding(), binding);
    EXPECT_EQ(PrtClose(&first), 0u);
    EXPECT_TRUE(IsBound());
    EXPECT_EQ(PrtClose(&second), 0u);
    EXPECT_FALSE(IsBound());
}

TEST_F(PrtApi, TraceLinesOfAnOpenAtLevelThree) {
    GlobalSettings().traceLevel = 3;
    PRTHANDLE handle = nullptr;
    ASSERT_EQ(PrtOpenW(&handle, kPrinter), 0u);
    // Taken before the close, so that the last line is the end of PrtOpen and not a trace of
    // PrtClose.
    const auto lines = DebugLines();
    ASSERT_FALSE(lines.empty());
    // The source line number stands between the label and the message, so the two parts are
    // searched for separately.
    EXPECT_NE(lines.front().find("Level 3: Norvik PrtOpen "), std::string::npos);
    EXPECT_NE(lines.front().find(" Start (Printer name: Talvik QTL7300)"), std::string::npos);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Level 4"), std::string::npos) << line;
    }
    EXPECT_NE(lines.back().find("Level 2: Norvik PrtOpen"), std::string::npos);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

class PrtWithoutMonitor : public testing::PrtFixture {};

TEST_F(PrtWithoutMonitor, OpenFailsWithServerUnavailableAndLeavesNothing) {
    // Not null on purpose, as in PrinterNameLengths: the failed open must clear it.
    PRTHANDLE handle = reinterpret_cast<PRTHANDLE>(1);
    EXPECT_EQ(PrtOpenW(&handle, kPrinter), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(handle, nullptr);
    bool traced = false;
    for (const std::string& line : EventLines()) {
        traced |= line.find("portConnect failed (0x6ba, 1722)") != std::string::npos;
    }
    EXPECT_TRUE(traced);
}

TEST_F(PrtWithoutMonitor, PortNotReadyFiveTimesGivesNotReady) {
    // The printer is known to the monitor, but its device does not exist, so the port cannot
    // become ready however often the open is tried.
    AddPrinter(u"Talvik Missing", u"USB009", folder_ + "/no-such-device");
    StartMonitor();
    // The pauses are counted in the debug output, which stays empty at level 0.
    GlobalSettings().traceLevel = 3;
    PRTHANDLE handle = reinterpret_cast<PRTHANDLE>(1);
    EXPECT_EQ(PrtOpenW(&handle, u"Talvik Missing"), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_EQ(handle, nullptr);
    int pauses = 0;
    for (const std::string& line : DebugLines()) {
        pauses += line.find("Open port not yet finished") != std::string::npos;
    }
    // Five attempts have four pauses between them; after the fifth the open gives up without
    // another.
    EXPECT_EQ(pauses, 4);
}

}  // namespace
}  // namespace norvik
