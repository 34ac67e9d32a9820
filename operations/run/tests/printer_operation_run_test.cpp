// One operation through the layer against a scripted stand-in of the Carrow
// exports: no printer, no library.
#include "printer_operation_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "carrow_status_texts.h"
#include "qtl/text.h"
#include "temp_dir.h"

namespace qtlops {
namespace {

using qtlloader::testing::TempDir;

// What the stand-in publishes and returns: the status and progress steps it
// goes through (each held until the layer has told it), the identifiers it
// leaves and its result.
struct Script {
    // With no steps the export returns at once.
    std::vector<std::pair<const char16_t*, float>> steps;
    // Copied into the caller's buffer after the last step, whatever the result is.
    std::string identifiers;
    DWORD result = 0;
    // Written as the created settings file by a settings read.
    std::string createdSettings;
};

// Works across two threads: the layer calls the exports on its worker, while Status, Progress and
// Saw run on the thread that called the layer. The two published values are atomic and `seen_` is
// guarded by the mutex. `calls` needs no lock, because the worker has been joined by the time a
// test reads it.
class ScriptedExports : public CarrowExports {
  public:
    explicit ScriptedExports(Script script) : script_(std::move(script)) {}

    DWORD Download(char16_t*, const char16_t* file, DLFileType type, char* identifiers) override {
        // The type is noted as its number, so a DL_MOD download reads "Download <path> 1".
        calls.push_back("Download " + qtl::Utf16ToUtf8(file) + " " + std::to_string(type));
        return Play(identifiers);
    }
    DWORD GetQTLVersion(char16_t*, char* identifiers) override {
        calls.push_back("GetQTLVersion");
        return Play(identifiers);
    }
    DWORD LoadSettings(char16_t*, const char16_t* send, const char16_t*, const char16_t* create,
                       DLFileType, char* identifiers, IniHeader) override {
        // The direction is judged from the path to send: present means a write, empty a read.
        calls.push_back(std::string("LoadSettings ") + (*send != 0 ? "write" : "read"));
        if (*create != 0) {
            // Written before the result is returned, since the layer reads this file to find the
            // keys left out.
            std::ofstream(qtl::Utf16ToUtf8(create)) << script_.createdSettings;
        }
        return Play(identifiers);
    }
    float Progress() override { return progress_.load(); }
    const char16_t* Status() override { return status_.load(); }

    // The layer told this status and progress.
    void Saw(const char16_t* status, float progress) {
        // The status is compared by pointer, which works because the layer passes on the pointer
        // it got from Status. An update that comes late, or that mixes the status of one step with
        // the progress of another, does not match and so does not release the current step.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (status == status_.load() && progress == progress_.load()) {
            seen_ = true;
            told_.notify_all();
        }
    }

    std::vector<std::string> calls;

  private:
    // Runs on the worker thread. For each step it clears `seen_`, publishes the values and waits
    // until Saw reports them, all under the mutex that the wait lets go. Without this handshake a
    // short step could pass between two ticks and be missing from the updates.
    DWORD Play(char* identifiers) {
        for (const auto& [status, progress] : script_.steps) {
            std::unique_lock<std::mutex> lock(mutex_);
            seen_ = false;
            status_.store(status);
            progress_.store(progress);
            // The limit keeps a test from hanging when nobody calls Saw: after 10 seconds the
            // script moves on and the expectations fail instead.
            told_.wait_for(lock, std::chrono::seconds(10), [this] { return seen_; });
        }
        // Leaves the last byte of the buffer alone; the layer passes it zeroed, so the text stays
        // terminated even at full length.
        std::strncpy(identifiers, script_.identifiers.c_str(), QTL_VERSION_BUFFER_SIZE - 1);
        return script_.result;
    }

    Script script_;
    std::mutex mutex_;
    std::condition_variable told_;
    bool seen_ = false;
    // Null until the first step, so the tick before the worker starts finds no status.
    std::atomic<const char16_t*> status_{nullptr};
    std::atomic<float> progress_{0};
};

// Refuses when `refuseWith` has text and holds otherwise. The counts tell where an operation
// ended: no hold means it was refused earlier, one hold without a release means the queues
// themselves refused.
class RecordingQueues : public PrintQueueHold {
  public:
    bool Hold(const std::u16string&, std::string& refusal) override {
        ++holds;
        refusal = refuseWith;
        return refuseWith.empty();
    }
    void Release() override { ++releases; }
    std::string refuseWith;
    int holds = 0;
    int releases = 0;
};

// Keeps copies, so a test can look at what was recorded independently of the outcome that Run
// returned.
class RecordingHistory : public OperationHistory {
  public:
    void Record(const OperationRequest& request, const OperationOutcome& outcome) override {
        records.emplace_back(request, outcome);
    }
    std::vector<std::pair<OperationRequest, OperationOutcome>> records;
};

class PrinterOperationRun : public ::testing::Test {
  protected:
    OperationOutcome Run(const OperationRequest& request, const Script& script) {
        exports = std::make_unique<ScriptedExports>(script);
        OperationServices services{.exports = *exports, .queues = queues, .history = &history};
        // Notes the wait instead of sleeping, so a settle of 10000 ms costs the test no time.
        services.wait = [this](DWORD ms) { waits.push_back(ms); };
        services.progress = [this](const ProgressUpdate& update) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                updates.push_back(update);
            }
            // Releases the step that Play is holding; without it each step would last its full 10
            // seconds.
            exports->Saw(update.status, update.progress);
        };
        services.stop = &stop;
        return RunPrinterOperation(request, services);
    }
    // The file really exists under `name`, and the name matters: the layer's check wants it to end
    // in .MOD for the type DL_MOD.
    OperationRequest DownloadOf(const std::string& name, const std::string& content) {
        OperationRequest request;
        request.kind = OperationKind::Download;
        request.printer = u"Talvik A";
        request.type = DL_MOD;
        request.file = dir.Write(name, content).string();
        return request;
    }

    TempDir dir;
    std::unique_ptr<ScriptedExports> exports;
    RecordingQueues queues;
    RecordingHistory history;
    std::vector<DWORD> waits;
    std::mutex mutex;
    std::vector<ProgressUpdate> updates;
    std::atomic<bool> stop{false};
};

// Two records, each opened by $MOD$. The three texts differ only in the first one: 1.23 before,
// 2.00 as the file says, and 1.99, which is neither.
constexpr char kBefore[] = "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD $MOD$ LOADER 2.01 QTLLD201.FRM";
constexpr char kAfterNew[] = "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD $MOD$ LOADER 2.01 QTLLD201.FRM";
constexpr char kAfterOther[] = "$MOD$ QTL7300 FW 1.99 QTLFW199.MOD $MOD$ LOADER 2.01 QTLLD201.FRM";

struct VerdictCase {
    const char* name;
    std::string content;  // of QTLFW200.MOD
    std::string after;    // the identifiers Download leaves
    DWORD result;
    carrow_verdict::Verdict verdict;
    // Kept apart from the result, because a result of 0 may still end in a verdict that is no
    // success.
    bool succeeded;
};

class EveryVerdict : public PrinterOperationRun,
                     public ::testing::WithParamInterface<VerdictCase> {};

// Runs one download per case, with a script without steps, and follows the verdict from the
// outcome into the history record.
TEST_P(EveryVerdict, TheOutcomeCarriesTheVerdictAndTheSettleWait) {
    const VerdictCase& c = GetParam();
    OperationRequest request = DownloadOf("QTLFW200.MOD", c.content);
    request.identifiersBefore = kBefore;
    const OperationOutcome outcome = Run(request, {{}, c.after, c.result, ""});

    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.result, c.result);
    ASSERT_TRUE(outcome.verdict);
    EXPECT_EQ(outcome.verdict->verdict, c.verdict);
    EXPECT_EQ(outcome.Succeeded(), c.succeeded);
    EXPECT_EQ(outcome.identifiersAfter, c.after);
    EXPECT_EQ(outcome.identifiersBefore, std::optional<std::string>(kBefore));
    // The size comes from the check of the real file; "no record in here" gives 17.
    EXPECT_EQ(outcome.file.size, c.content.size());
    // The printer leaves its load mode after every download, failed or not.
    EXPECT_EQ(waits, (std::vector<DWORD>{10000}));
    // One hold and one release, also when the download failed.
    EXPECT_EQ(queues.holds, 1);
    EXPECT_EQ(queues.releases, 1);
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].second.verdict->verdict, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, EveryVerdict,
    ::testing::Values(VerdictCase{"Verified", "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\nfw", kAfterNew,
                                  0, carrow_verdict::Verdict::Verified, true},
                      VerdictCase{"Mismatch", "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\nfw", kAfterOther,
                                  0, carrow_verdict::Verdict::Mismatch, false},
                      VerdictCase{"Changed", "no record in here", kAfterNew, 0,
                                  carrow_verdict::Verdict::Changed, true},
                      VerdictCase{"Unchanged", "no record in here", kBefore, 0,
                                  carrow_verdict::Verdict::Unchanged, false},
                      VerdictCase{"Unconfirmed", "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\nfw", "", 0,
                                  carrow_verdict::Verdict::Unconfirmed, false},
                      VerdictCase{"Failed", "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\nfw", "",
                                  LDR_WRITE_FAILED, carrow_verdict::Verdict::Failed, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One result is worded twice, for the dialog and for the command line; the two next steps differ
// in how the user starts over.
TEST_F(PrinterOperationRun, AFailedResultIsNamedAndWordedForTheDialog) {
    const OperationOutcome outcome =
        Run(DownloadOf("QTLFW200.MOD", "fw"), {{}, "", LDR_LOAD_MODE_FAILED, ""});
    EXPECT_EQ(outcome.resultName, "LDR_LOAD_MODE_FAILED");
    EXPECT_EQ(outcome.dialogWording.code, "0x20000104");
    EXPECT_EQ(outcome.dialogWording.nextStep, "switch the printer off and on, then try again");
    // And for the command line, in its own terms.
    EXPECT_EQ(outcome.commandLineWording.name, "LDR_LOAD_MODE_FAILED");
    EXPECT_EQ(outcome.commandLineWording.nextStep,
              "switch the printer off and on, then run the command again");
}

// The type stays DL_MOD while the name ends in .FRM, so the file check refuses before Hold is
// called.
TEST_F(PrinterOperationRun, ARefusedFileNeverReachesTheQueuesOrTheLibrary) {
    const OperationOutcome outcome = Run(DownloadOf("QTLLD202.FRM", "loader"), {});
    EXPECT_FALSE(outcome.called);
    EXPECT_EQ(outcome.fileRefusal, FileRefusal::WrongType);
    EXPECT_EQ(outcome.refusal, "QTLLD202.FRM is not a .MOD file (its name must end in .MOD).");
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_TRUE(exports->calls.empty());
    EXPECT_EQ(queues.holds, 0);
    EXPECT_TRUE(waits.empty());
    // The refusal is recorded too.
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].second.fileRefusal, FileRefusal::WrongType);
}

// carrow checks the file itself before a version query that comes first, and
// sends a mistyped file on --force: the layer sends the checked copy as given.
TEST_F(PrinterOperationRun, AFileCheckedByTheFrontEndIsSentWithoutASecondCheck) {
    OperationRequest request = DownloadOf("QTLLD202.FRM", "loader");
    std::string why;
    const std::shared_ptr<qtl::trust::PrivateCopy> copy =
        qtl::trust::PrivateCopy::Make(std::span<const char>("loader", 6), "QTLLD202.FRM", why);
    // An assertion, because the lines below dereference the copy.
    ASSERT_TRUE(copy) << why;
    CheckedDownloadFile checked;
    checked.facts.readable = true;
    checked.facts.size = 6;
    checked.copy = copy;
    request.checkedFile = checked;
    // Switches off the wait that a failed download gets otherwise; see the EveryVerdict cases for
    // the default.
    request.settleAfterFailedDownload = false;
    const OperationOutcome failed = Run(request, {{}, "", LDR_WRITE_FAILED, ""});
    EXPECT_FALSE(failed.fileRefusal);
    // Taken from the facts handed in, not from a look at the file.
    EXPECT_EQ(failed.file.size, 6u);
    EXPECT_EQ(exports->calls,
              (std::vector<std::string>{"Download " + copy->path().string() + " 1"}));
    // A failed download ends at once when the front end asks so ...
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(queues.releases, 1);
    // ... and a completed one still settles.
    const OperationOutcome done = Run(request, {{}, kAfterNew, 0, ""});
    EXPECT_TRUE(done.called);
    EXPECT_EQ(waits, (std::vector<DWORD>{10000}));
}

// The file passes its checks first, so the refusal comes from Hold. As nothing was held, no
// release may follow.
TEST_F(PrinterOperationRun, QueuesThatCannotBeHeldStopTheOperationBeforeThePrinter) {
    queues.refuseWith = "the print queue Office cannot be held";
    const OperationOutcome outcome = Run(DownloadOf("QTLFW200.MOD", "fw"), {});
    EXPECT_FALSE(outcome.called);
    EXPECT_EQ(outcome.refusal, "the print queue Office cannot be held");
    EXPECT_TRUE(exports->calls.empty());
    EXPECT_EQ(queues.releases, 0);
}

// The flag is up before the run starts. The file is still checked, and the stop takes effect just
// ahead of the queues, hence no hold.
TEST_F(PrinterOperationRun, AStopBeforeTheStartCallsNothing) {
    stop.store(true);
    const OperationOutcome outcome = Run(DownloadOf("QTLFW200.MOD", "fw"), {});
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_FALSE(outcome.called);
    EXPECT_TRUE(exports->calls.empty());
    EXPECT_EQ(queues.holds, 0);
}

// Sets up the services by hand, because the progress callback of Run does not raise the stop flag.
TEST_F(PrinterOperationRun, AStopWhileTheExportRunsLetsItAndTheSettleWaitEnd) {
    OperationRequest request = DownloadOf("QTLFW200.MOD", "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\n");
    // The single step keeps the export running until the callback has seen it, so the stop falls
    // inside the call.
    Script script{{{carrow::kStatusSwitchToLoader, 0}}, kAfterNew, 0, ""};
    exports = std::make_unique<ScriptedExports>(script);
    OperationServices services{.exports = *exports, .queues = queues, .history = &history};
    services.wait = [this](DWORD ms) { waits.push_back(ms); };
    // The stop comes with the first tick, while the export runs.
    services.progress = [this](const ProgressUpdate& update) {
        // The first tick has no status and its event is None, so it does not raise the flag; the
        // layer's own check for a stop is already behind it by then.
        if (update.event.step == ProgressStep::EnteringLoadMode) {
            stop.store(true);
        }
        exports->Saw(update.status, update.progress);
    };
    services.stop = &stop;
    const OperationOutcome outcome = RunPrinterOperation(request, services);
    EXPECT_TRUE(outcome.called);
    EXPECT_TRUE(outcome.interrupted);
    // The verdict is still decided after a stop, since the download did run to its end.
    EXPECT_EQ(outcome.verdict->verdict, carrow_verdict::Verdict::Verified);
    // The printer is still given its time to leave the load mode.
    EXPECT_EQ(waits, (std::vector<DWORD>{10000}));
    EXPECT_EQ(queues.releases, 1);
}

// The created file has a value for BAUD and an empty one for PARITY, so just PARITY counts as not
// read. That BAUD differs from the reference, 9600 against 100, does not matter: the reference
// supplies the names to look for. Keys are reported with their section in front.
TEST_F(PrinterOperationRun, AnIncompleteSettingsReadNamesTheKeysNotRead) {
    const auto reference = dir.Write("printer.ref", "[MAIN]\nBAUD=100\nPARITY=114\n");
    OperationRequest request;
    request.kind = OperationKind::SettingsRead;
    request.printer = u"Talvik A";
    request.createFile = (dir.path() / "read.ini").string();
    request.reference = reference.string();
    const OperationOutcome outcome =
        Run(request, {{}, "", LDR_SETTINGS_INCOMPLETE, "[MAIN]\nBAUD=9600\nPARITY=\n"});
    EXPECT_EQ(exports->calls, (std::vector<std::string>{"LoadSettings read"}));
    EXPECT_EQ(outcome.result, LDR_SETTINGS_INCOMPLETE);
    EXPECT_EQ(outcome.resultName, "LDR_SETTINGS_INCOMPLETE");
    ASSERT_EQ(outcome.keysLeftOut.size(), 1u);
    EXPECT_EQ(outcome.keysLeftOut[0].key, "[MAIN]PARITY");
    EXPECT_FALSE(outcome.Succeeded());
    // A settings transfer has no settle wait of the layer's.
    EXPECT_TRUE(waits.empty());
}

// A binary reference file or one with more parameters than a printer has
// is refused with its reason, for a read and for a write, before the queues
// or the printer are touched; the refusal is recorded.
TEST_F(PrinterOperationRun, ABinaryOrAbsurdReferenceFileNeverReachesThePrinter) {
    std::string tooMany = "[PRINT]\n";
    // Runs from 0 to 4096 inclusive, which makes the 4097 parameters named in the expected reason.
    for (int i = 0; i <= 4096; ++i) {
        tooMany += "P" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    struct Case {
        std::string content;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {std::string("\x7f"
                     "ELF\x02\x01\x01\0\0",
                     9),
         "it holds binary data (byte 127 at offset 0)"},
        {tooMany, "it lists 4097 parameters"},
    };
    const auto settings = dir.Write("printer.ini", "[PRINT]\nP0=1\n");
    for (const OperationKind kind : {OperationKind::SettingsRead, OperationKind::SettingsWrite}) {
        for (const Case& c : cases) {
            OperationRequest request;
            request.kind = kind;
            request.printer = u"Talvik A";
            // Overwrites the reference of the pass before; the folder is shared by the whole test.
            request.reference = dir.Write("printer.ref", c.content).string();
            if (kind == OperationKind::SettingsRead) {
                request.createFile = (dir.path() / "read.ini").string();
            } else {
                request.file = settings.string();
            }
            const OperationOutcome outcome = Run(request, {});
            EXPECT_TRUE(exports->calls.empty()) << c.reason;
            EXPECT_EQ(queues.holds, 0) << c.reason;
            EXPECT_FALSE(outcome.called);
            EXPECT_TRUE(outcome.referenceRefused);
            // The reason must follow the path directly, so this also fixes the order of the
            // message.
            EXPECT_NE(outcome.refusal.find("Cannot use the reference file " + request.reference +
                                           ": " + c.reason),
                      std::string::npos)
                << outcome.refusal;
            EXPECT_NE(outcome.refusal.find("nothing was sent to the printer"), std::string::npos);
            // The file a read would create must not appear either.
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "read.ini"));
        }
    }
    // Two kinds times two files, each refusal recorded once.
    EXPECT_EQ(history.records.size(), 4u);
}

// The wait after a query is 12000 ms, unlike the 10000 ms after a download, and a query that
// failed gets none.
TEST_F(PrinterOperationRun, AVersionQuerySettlesOnlyAfterItSucceeded) {
    OperationRequest request;
    request.kind = OperationKind::VersionQuery;
    request.printer = u"Talvik A";
    const OperationOutcome ok = Run(request, {{}, kBefore, 0, ""});
    // One for each $MOD$ record in the text.
    EXPECT_EQ(ok.identifierCount, 2u);
    EXPECT_EQ(waits, (std::vector<DWORD>{12000}));
    // The fixture gathers waits over both runs; without this the check at the end would see the
    // first one.
    waits.clear();
    const OperationOutcome failed = Run(request, {{}, "", WAIT_TIMEOUT, ""});
    EXPECT_EQ(failed.resultName, "WAIT_TIMEOUT");
    EXPECT_TRUE(waits.empty());
}

TEST_F(PrinterOperationRun, TheProgressEventsOfADownloadComeInTheirOrder) {
    // One page is 12.5 percent, or 128 bytes of the 1024. Four pages make 50 percent and 512
    // bytes, eight make 100 percent and 1024, which are the values expected in `sent`.
    const float page = 100.0f / 8;  // a file of 1024 bytes: 8 pages
    const Script script{{{u"Opening printer port ....  pls wait ..", 0},
                         {carrow::kStatusSwitchToLoader, 0},
                         {carrow::kStatusReadingFile, 0},
                         {carrow::kStatusDownloading, 0},
                         {carrow::kStatusDownloading, 4 * page},
                         {carrow::kStatusDownloading, 8 * page},
                         {carrow::kStatusCompleting, 100},
                         {carrow::kStatusDownloadCompleted, 100}},
                        kAfterNew,
                        0,
                        ""};
    std::string content = "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\n";
    // Pads behind the record to exactly 1024 bytes, so the page arithmetic above comes out even.
    content.resize(1024, 'x');
    Run(DownloadOf("QTLFW200.MOD", content), script);

    // Each step once, in the order the printer goes through them, with the
    // bytes sent while the pages go out; the settle wait last.
    std::vector<ProgressStep> steps;
    std::vector<std::uint64_t> sent;
    for (const ProgressUpdate& update : updates) {
        // The tick before the first status and the port-opening text carry no step of their own.
        if (update.event.step == ProgressStep::None) {
            continue;
        }
        if (update.event.step == ProgressStep::SendingPages) {
            // Ticks repeat the same state while a step lasts, so a value equal to the last one is
            // dropped. Only the last is compared: a step that came back later would be listed
            // again and fail the test.
            if (sent.empty() || sent.back() != update.event.bytesSent) {
                sent.push_back(update.event.bytesSent);
            }
            EXPECT_EQ(update.event.bytesTotal, 1024u);
        }
        if (steps.empty() || steps.back() != update.event.step) {
            steps.push_back(update.event.step);
        }
    }
    // Settling is sent by the layer itself after the export has returned; the steps before it come
    // from the scripted statuses.
    EXPECT_EQ(steps,
              (std::vector<ProgressStep>{ProgressStep::EnteringLoadMode, ProgressStep::Announcing,
                                         ProgressStep::AwaitingReady, ProgressStep::SendingPages,
                                         ProgressStep::Storing, ProgressStep::Settling}));
    // Begins at 512: the downloading status at progress 0 is not yet reported as sending pages.
    EXPECT_EQ(sent, (std::vector<std::uint64_t>{512, 1024}));
}

}  // namespace
}  // namespace qtlops
