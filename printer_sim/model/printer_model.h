// The virtual printer without any I/O: bytes from the host go in with the time
// they arrived, and out come the bytes it answers, each with the time it is
// due, and notes for the transcript. Times are milliseconds of system time on
// any monotonic base. The model is deterministic: the same bytes at the same
// times give the same answers (random faults follow the configured seed).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/command_reader.h"
#include "model/identifiers.h"
#include "model/sim_config.h"

namespace qtl::sim {

// One thing the printer does on its line at a given time.
struct Emission {
    enum class Kind {
        Bytes,        // send `bytes`
        LineRestart,  // the port disappears for `downMs` and comes back as a new device
    };
    Kind kind = Kind::Bytes;
    double due = 0;
    std::string bytes;
    double downMs = 0;
};

struct Note {
    double time = 0;
    std::string text;
};

// A download as the printer saw it.
struct DownloadRecord {
    ModuleType module = ModuleType::Mod;
    std::uint32_t announced = 0;
    std::uint64_t received = 0;
    bool programmed = false;  // false: given up before the announced size
    std::string identifier;   // the identifier it left (programmed only)
};

class PrinterModel {
  public:
    explicit PrinterModel(ModelConfig config);

    // Bytes from the host that arrived at `now`.
    void Feed(std::string_view bytes, double now);
    // Lets time pass: ends downloads, drops unfinished commands, sends status.
    void Advance(double now);
    // The next time at which Advance has something to do, if any.
    std::optional<double> NextDeadline() const;

    // What was scheduled since the last call, in the order of sending; due
    // times never decrease.
    std::vector<Emission> TakeEmissions();
    std::vector<Note> TakeNotes();

    bool InLoadMode() const { return loadMode_; }
    bool Downloading() const { return download_.has_value(); }
    const std::array<std::string, kModuleTypeCount>& Identifiers() const {
        return config_.identifiers;
    }
    const std::map<std::int32_t, std::int32_t>& Parameters() const { return config_.parameters; }
    const std::map<std::int32_t, std::int32_t>& PendingParameters() const { return pending_; }
    const std::vector<DownloadRecord>& Downloads() const { return downloads_; }
    std::uint64_t SkippedBytes() const { return skippedBytes_; }
    std::uint64_t DroppedCommands() const { return droppedCommands_; }

  private:
    struct ActiveDownload {
        DownloadRecord record;
        double lastByteTime = 0;
        IdentifierScanner scanner;
    };

    void HandleEvent(const ReadEvent& event, double now);
    void HandleCommand(const Command& command, double now);
    void StartDownload(const Command& command, double now);
    void TakeData(std::string_view data, double now);
    void FinishDownload(double at);
    void GiveUpDownload(double now);
    void SendStatus(double at);

    // Schedules an answer (unless `reply` is silenced) at `due` or after the
    // answers before it, with the configured noise and cutting.
    void Answer(Reply reply, std::string bytes, double due);
    void AddNote(double time, std::string text);
    std::uint32_t Random(std::uint32_t bound);

    ModelConfig config_;
    CommandReader reader_;
    bool loadMode_ = false;
    std::optional<ActiveDownload> download_;
    std::map<std::int32_t, std::int32_t> pending_;  // set, not yet committed
    std::vector<DownloadRecord> downloads_;
    double lastInput_ = 0;  // when the last byte arrived
    double lastDue_ = 0;    // due time of the last emission
    std::optional<double> nextStatus_;
    bool controlPointNext_ = false;
    std::uint64_t skippedBytes_ = 0;
    std::uint64_t droppedCommands_ = 0;
    std::mt19937 random_;
    std::vector<Emission> emissions_;
    std::vector<Note> notes_;
};

// The bytes of a parameter value answer: ESC [ code ; value % u.
std::string ValueAnswer(std::int32_t code, std::int32_t value, NegativeForm form);

// Renders bytes for a note: printable ASCII as is, others as <1b>.
std::string Printable(std::string_view bytes);

}  // namespace qtl::sim
