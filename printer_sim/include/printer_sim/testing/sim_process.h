// Starts qtl-printer-sim from a test and reads back what it recorded.
//
//   qtl::sim::testing::SimProcess printer;
//   ASSERT_TRUE(printer.Start(tempFolder, {"--baud", "115200"})) << printer.Error();
//   ... open printer.LinkPath() like a serial port ...
//   printer.Stop();
//   EXPECT_EQ(printer.Received(), expectedBytes);
//
// The link, the transcript and the file of received bytes are created in the
// given folder (printer, transcript.txt, received.bin). The program is the one
// built with this project, or the one named by QTL_PRINTER_SIM.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace qtl::sim::testing {

// One transcript line.
struct TranscriptEntry {
    double ms = 0;      // system milliseconds since the simulator started
    std::string kind;   // "RX" (received from the host), "TX" (sent), "EV" (event)
    std::string bytes;  // RX / TX: the bytes
    std::string text;   // EV: the event's text; RX / TX: the readable form
};

// Parses a transcript's text; comment and malformed lines are skipped.
std::vector<TranscriptEntry> ParseTranscript(const std::string& text);

class SimProcess {
  public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { Stop(); }

    // Starts the simulator and waits until its link exists. `extraArgs` are
    // added to --link, --transcript and --received. Returns false, with the
    // reason in Error(), when it does not come up.
    bool Start(const std::string& folder, const std::vector<std::string>& extraArgs = {});
    // Sends SIGTERM and waits for the end. Returns true when the simulator
    // ended with status 0 and removed its link. Does nothing when not started.
    bool Stop();
    bool Running() const { return pid_ > 0; }

    const std::string& LinkPath() const { return link_; }
    const std::string& TranscriptPath() const { return transcript_; }
    const std::string& ReceivedPath() const { return received_; }
    const std::string& Error() const { return error_; }
    pid_t Pid() const { return pid_; }

    // Every byte the simulator has received so far, exactly.
    std::string Received() const;
    // Waits until the simulator has received at least `bytes` bytes in all,
    // woken by each write to its file of received bytes (no polling), for at
    // most `limit`. A writer that hands bytes over a line (a print server's
    // backend) is done before the simulator has read them all.
    bool WaitForReceived(std::size_t bytes, std::chrono::milliseconds limit) const;
    // Every byte it has sent so far (from the transcript).
    std::string Sent() const;
    std::vector<TranscriptEntry> Transcript() const;

  private:
    pid_t pid_ = -1;
    std::string link_;
    std::string transcript_;
    std::string received_;
    std::string error_;
};

// The path of the simulator program.
std::string SimulatorPath();

}  // namespace qtl::sim::testing
