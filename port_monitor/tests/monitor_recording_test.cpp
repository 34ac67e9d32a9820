// Recording a client's session: the monitor writes the bytes and events of
// one process's connections to one port into a file the client passed, and
// never into a path a client names.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "qtl/lm_recording.h"
#include "qtl/session_script.h"
#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/raw_client.h"
#include "qtl/unique_fd.h"
#include "spawned_client.h"

namespace qtl::monitor::testing {
namespace {

constexpr LONG kClaimTimeout = 10000;

std::string Contents(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n;
         (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

struct Seen {
    Bytes written;
    Bytes read;
    std::vector<std::string> events;
    std::vector<std::string> speeds;
};

Seen Gather(const std::string& text) {
    const auto parsed = script::Parse(text);
    EXPECT_TRUE(parsed.script.has_value()) << parsed.error;
    Seen seen;
    if (!parsed.script) {
        return seen;
    }
    for (const auto& step : parsed.script->steps) {
        if (step.kind == script::StepKind::kWrite) {
            seen.written.insert(seen.written.end(), step.bytes.begin(), step.bytes.end());
        } else if (step.kind == script::StepKind::kRead) {
            seen.read.insert(seen.read.end(), step.bytes.begin(), step.bytes.end());
        } else if (step.key == script::kEventKey) {
            seen.events.push_back(step.text);
        } else if (step.key == script::kLineSpeedKey) {
            seen.speeds.push_back(step.text);
        }
    }
    return seen;
}

// One request on a connection of its own, optionally with a descriptor.
DWORD AskToRecord(std::u16string_view printer, int passed, std::u16string_view value = u"") {
    DWORD error = 0;
    UniqueFd fd(lm::ConnectToMonitor(MonitorSocketPath(), error));
    lm::FrameReader reader;
    std::vector<BYTE> request;
    lm::FrameHeader header;
    std::span<const BYTE> body;
    DWORD result = RawClient::kBroken;
    lm::WireHandle handle = 0;
    lm::EncodeConnectRequest(request, static_cast<LONG>(::getpid()), printer);
    if (!lm::SendAll(fd.get(), request) ||
        reader.Read(fd.get(), lm::MaxReplyBody, header, body) != lm::FrameReader::Status::kFrame ||
        !lm::DecodeHandleReply(body, result, handle) || result != ERROR_SUCCESS) {
        return RawClient::kBroken;
    }
    lm::EncodeIoCtlRequest(request, handle, lm::kIoCtlRecordClaims, value, {}, 0);
    const bool sent = passed >= 0 ? lm::SendAllWithDescriptor(fd.get(), request, passed)
                                  : lm::SendAll(fd.get(), request);
    std::span<const BYTE> bytes;
    if (!sent ||
        reader.Read(fd.get(), lm::MaxReplyBody, header, body) != lm::FrameReader::Status::kFrame ||
        !lm::DecodeBytesReply(body, 0, result, bytes)) {
        return RawClient::kBroken;
    }
    return result;
}

class MonitorRecording : public MonitorWithPrinter {
  protected:
    void SetUp() override {
        MonitorWithPrinter::SetUp();
        // No printer table of the machine's is asked whether the monitor runs.
        ::setenv("QTL_REGISTRY", (folder_ + "/none.reg").c_str(), 1);
        ASSERT_TRUE(second_.ok());
        AddPrinter(u"Second QTL7300", second_.slave());
        file_.reset(::memfd_create("recording", MFD_CLOEXEC));
        ASSERT_TRUE(file_);
    }
    void TearDown() override {
        ::unsetenv("QTL_REGISTRY");
        MonitorWithPrinter::TearDown();
    }

    // A whole claim with a write, a read and a speed change.
    void Session(std::u16string_view printer, PtyPrinter& device, const Bytes& command,
                 const Bytes& answer) {
        RawClient client;
        const auto h = client.Connect(printer).handle;
        ASSERT_NE(h, 0u);
        ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
        ASSERT_EQ(client.Write(h, command).result, ERROR_SUCCESS);
        EXPECT_EQ(device.Receive(command.size()), command);
        device.Send(answer);
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < answer.size() && std::chrono::steady_clock::now() < end) {
            const auto read = client.Read(h, 1024);
            got.insert(got.end(), read.bytes.begin(), read.bytes.end());
        }
        EXPECT_EQ(got, answer);
        const Bytes baud = {0x00, 0xC2, 0x01, 0x00};  // 115200
        EXPECT_EQ(client.IoCtl(h, 0x1B0004, u"", baud, 0).result, ERROR_SUCCESS);
        EXPECT_EQ(client.Release(h), ERROR_SUCCESS);
        EXPECT_EQ(client.Disconnect(h).result, ERROR_SUCCESS);
    }

    PtyPrinter second_;
    UniqueFd file_;
};

TEST_F(MonitorRecording, RecordsTheBytesAndEventsOfItsOwnClaimOnly) {
    lm::ClaimRecording recording;
    std::string why;
    ASSERT_EQ(recording.Start(u"Talvik QTL7300", file_.get(), why), ERROR_SUCCESS) << why;

    // Another process on the same printer, after the recorded claim.
    const Bytes mine = ToBytes("\x1b\x07L0\x00^");
    const Bytes answer = ToBytes("\x1b\x07L\r\n\xff");
    Session(u"Talvik QTL7300", printer_, mine, answer);
    const pid_t child =
        SpawnClient({"write", "Talvik QTL7300", std::to_string(kClaimTimeout), "CHILD"},
                    STDIN_FILENO, STDOUT_FILENO);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printer_.ReceiveText(5), "CHILD");
    // This process on a second printer: another port, not recorded.
    Session(u"Second QTL7300", second_, ToBytes("SECOND"), ToBytes("ANSWER2"));
    recording.Stop();

    const std::string text = Contents(file_.get());
    const Seen seen = Gather(text);
    EXPECT_EQ(seen.written, mine);
    EXPECT_EQ(seen.read, answer);
    EXPECT_EQ(seen.speeds, std::vector<std::string>{"115200"});
    const std::vector<std::string> events = {"recording begins", "port opened", "claim begins",
                                             "claim ends",       "port closed", "recording ends"};
    EXPECT_EQ(seen.events, events);
    EXPECT_EQ(text.find("CHILD"), std::string::npos);
    EXPECT_EQ(text.find("SECOND"), std::string::npos);
    EXPECT_NE(text.find("# node: "), std::string::npos);
    EXPECT_NE(text.find("# line: 9600,n,8,1"), std::string::npos);
}

// The monitor reads only when its client asks; a recording still holds the
// time the printer's answer came, not the time the client looked, so that a
// replay hands the answer over as early as the printer did.
TEST_F(MonitorRecording, AnAnswerIsRecordedAtTheTimeItCameNotWhenTheClientReadIt) {
    lm::ClaimRecording recording;
    std::string why;
    ASSERT_EQ(recording.Start(u"Talvik QTL7300", file_.get(), why), ERROR_SUCCESS) << why;
    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    EXPECT_TRUE(client.Read(h, 1024).bytes.empty());  // the line is watched from here
    const Bytes query = ToBytes("\x1b[100%u");
    const Bytes answer = ToBytes("\x1b[100;9600%u");
    ASSERT_EQ(client.Write(h, query).result, ERROR_SUCCESS);
    EXPECT_EQ(printer_.Receive(query.size()), query);
    printer_.Send(answer);
    // A client that looks only a good while later.
    constexpr auto kLate = std::chrono::milliseconds(1500);
    std::this_thread::sleep_for(kLate);
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < answer.size() && std::chrono::steady_clock::now() < end) {
        const auto read = client.Read(h, 1024);
        got.insert(got.end(), read.bytes.begin(), read.bytes.end());
    }
    EXPECT_EQ(got, answer);
    EXPECT_EQ(client.Release(h), ERROR_SUCCESS);
    EXPECT_EQ(client.Disconnect(h).result, ERROR_SUCCESS);
    recording.Stop();

    const auto parsed = script::Parse(Contents(file_.get()));
    ASSERT_TRUE(parsed.script.has_value()) << parsed.error;
    unsigned long readDelay = 0;
    bool seenRead = false;
    for (const auto& step : parsed.script->steps) {
        if (step.kind == script::StepKind::kRead && !seenRead) {
            readDelay = step.delayMs;
            seenRead = true;
        }
    }
    ASSERT_TRUE(seenRead);
    EXPECT_LT(readDelay, static_cast<unsigned long>(kLate.count() / 2))
        << "the answer is recorded at the time the client read it";
}

TEST_F(MonitorRecording, TwoClientsOnTwoPrintersEachGetOnlyTheirOwnBytes) {
    // The second client records its printer from a process of its own.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    UniqueFd secondFile(::memfd_create("second", MFD_CLOEXEC));
    const pid_t child =
        SpawnClient({"record", "Second QTL7300", std::to_string(kClaimTimeout), "FROM-SECOND"},
                    go[0], ready[1], secondFile.get());
    ASSERT_GT(child, 0);
    char started = 0;
    ASSERT_EQ(::read(ready[0], &started, 1), 1);
    ASSERT_EQ(started, 'S');

    lm::ClaimRecording recording;
    std::string why;
    ASSERT_EQ(recording.Start(u"Talvik QTL7300", file_.get(), why), ERROR_SUCCESS) << why;
    RawClient client;
    const auto h = client.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(client.Claim(h, kClaimTimeout), ERROR_SUCCESS);
    ASSERT_EQ(client.Write(h, ToBytes("FROM-FIRST")).result, ERROR_SUCCESS);
    (void)!::write(go[1], "g", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(second_.ReceiveText(11), "FROM-SECOND");
    EXPECT_EQ(printer_.ReceiveText(10), "FROM-FIRST");
    ASSERT_EQ(client.Write(h, ToBytes("AGAIN")).result, ERROR_SUCCESS);
    recording.Stop();
    for (int fd : {ready[0], ready[1], go[0], go[1]}) {
        ::close(fd);
    }

    EXPECT_EQ(Gather(Contents(file_.get())).written, ToBytes("FROM-FIRSTAGAIN"));
    EXPECT_EQ(Gather(Contents(secondFile.get())).written, ToBytes("FROM-SECOND"));
}

TEST_F(MonitorRecording, TakesOnlyAPassedWritableRegularFile) {
    const std::string named = folder_ + "/named-by-the-client";
    UniqueFd readOnly(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    UniqueFd pipeRead(pipeEnds[0]);
    UniqueFd pipeWrite(pipeEnds[1]);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const struct {
        const char* what;
        int fd;
        std::u16string value;
    } cases[] = {
        {"no descriptor", -1, u""},
        {"a path in the request's value", -1, Utf8ToUtf16(named)},
        {"a file open for reading only", readOnly.get(), u""},
        {"a folder", folder.get(), u""},
        {"a pipe", pipeWrite.get(), u""},
        {"a socket", socket.get(), u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AskToRecord(u"Talvik QTL7300", c.fd, c.value), ERROR_INVALID_PARAMETER) << c.what;
    }
    struct stat st {};
    EXPECT_NE(::lstat(named.c_str(), &st), 0) << "the monitor created the path a client named";
    EXPECT_EQ(AskToRecord(u"Nobody", file_.get()), RawClient::kBroken);
}

TEST_F(MonitorRecording, OneRecordingAtATimePerProcessAndPort) {
    lm::ClaimRecording first;
    std::string why;
    ASSERT_EQ(first.Start(u"Talvik QTL7300", file_.get(), why), ERROR_SUCCESS) << why;
    lm::ClaimRecording again;
    EXPECT_EQ(again.Start(u"Talvik QTL7300", file_.get(), why), ERROR_BUSY);
    EXPECT_NE(why.find("already being recorded"), std::string::npos) << why;
    // Another port of the same process may be recorded meanwhile.
    UniqueFd other(::memfd_create("other", MFD_CLOEXEC));
    lm::ClaimRecording second;
    EXPECT_EQ(second.Start(u"Second QTL7300", other.get(), why), ERROR_SUCCESS) << why;
    first.Stop();
    EXPECT_EQ(again.Start(u"Talvik QTL7300", file_.get(), why), ERROR_SUCCESS) << why;
}

TEST_F(MonitorRecording, NothingIsRecordedAfterTheRecordingEnds) {
    {
        lm::ClaimRecording recording;
        std::string why;
        ASSERT_EQ(recording.Start(u"Talvik QTL7300", file_.get(), why), ERROR_SUCCESS) << why;
    }
    Session(u"Talvik QTL7300", printer_, ToBytes("LATE"), ToBytes("ok"));
    const Seen seen = Gather(Contents(file_.get()));
    EXPECT_TRUE(seen.written.empty());
    EXPECT_EQ(seen.events, (std::vector<std::string>{"recording begins", "recording ends"}));
}

}  // namespace
}  // namespace qtl::monitor::testing
