/*
 * Turns the host's bytes into answers, notes and changes of state. Feed gives bytes to the command
 * reader or, while a download runs, to that download; the reader's events pass through HandleEvent
 * to HandleCommand. Advance does what depends on time, and NextDeadline tells when that is due.
 * Feed ends no download because of silence, so Advance has to run for the current time before
 * bytes that follow a pause are fed. Answer queues the replies, and lastDue_ keeps their due times
 * from ever decreasing, even after TakeEmissions has emptied the queue.
 */
#include "model/printer_model.h"

#include <algorithm>
#include <set>

namespace qtl::sim {

namespace {

constexpr std::string_view kAcknowledge = "\x1b\x07L";
// Up to this many bytes may follow a download's announced size: the size is
// the file's size cut down to a multiple of 32, the pages carry the rest.
constexpr std::uint64_t kMaxExtraBytes = 31;
// Noise holds nothing the host's answer parser could take for the start or
// the continuation of an answer: no ESC, no STX, no '$'.
constexpr std::string_view kNoiseAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
constexpr std::string_view kGlobalStatus = "\x1b[0!z";
constexpr std::string_view kControlPoint = "\x1b[1!t\x02READY\x03";

std::string ShortPrintable(std::string_view bytes) {
    constexpr std::size_t kShown = 48;
    std::string text = Printable(bytes.substr(0, kShown));
    if (bytes.size() > kShown) {
        text += "...";
    }
    return text;
}

}  // namespace

std::string Printable(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative without the cast and index
        // before the start of kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            text.push_back(c);
        } else {
            text += '<';
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
            text += '>';
        }
    }
    return text;
}

// Code and value are written by the same rule: as Unsigned, -100000 becomes 4294967296 - 100000 =
// 4294867296, while numbers from 0 up look alike in both forms.
std::string ValueAnswer(std::int32_t code, std::int32_t value, NegativeForm form) {
    const auto number = [form](std::int32_t n) {
        return n < 0 && form == NegativeForm::Unsigned
                   ? std::to_string(static_cast<std::uint32_t>(n))
                   : std::to_string(n);
    };
    return "\x1b[" + number(code) + ";" + number(value) + "%u";
}

// The seed is read from config_ because the parameter has been moved from by then; config_ must
// stay declared before random_.
PrinterModel::PrinterModel(ModelConfig config)
    : config_(std::move(config)), random_(config_.faults.seed) {}

void PrinterModel::Feed(std::string_view bytes, double now) {
    lastInput_ = now;
    while (!bytes.empty()) {
        if (download_) {
            const DownloadRecord& record = download_->record;
            // What the download may still take: with 64 bytes announced and 60 received, 64 + 31 -
            // 60 = 35. It is at least 1 here, since the download ends when it reaches 0, so each
            // pass consumes something.
            const std::uint64_t room = record.announced + kMaxExtraBytes - record.received;
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()));
            TakeData(bytes.substr(0, take), now);
            bytes.remove_prefix(take);
            // The end is dated as if the quiet time had already followed the last byte.
            // FinishDownload empties download_, so `record` must not be used after it.
            if (take == room) {
                // Nothing more can belong to this download: later bytes are commands.
                FinishDownload(now + config_.reportQuietMs);
            }
            continue;
        }
        // Bytes go in one at a time because any of them may complete a load command, and the very
        // next byte is then module data.
        for (const ReadEvent& event : reader_.Push(bytes.front())) {
            HandleEvent(event, now);
        }
        bytes.remove_prefix(1);
    }
    if (auto skipped = reader_.FlushSkipped()) {
        HandleEvent(*skipped, now);
    }
}

void PrinterModel::Advance(double now) {
    if (download_) {
        const DownloadRecord& record = download_->record;
        const double idle = now - download_->lastByteTime;
        // Once the announced size is there, the end is dated from the last byte and not from
        // `now`, so a late call does not shift it. A download still short waits for dataTimeoutMs
        // instead.
        if (record.received >= record.announced && idle >= config_.reportQuietMs) {
            FinishDownload(download_->lastByteTime + config_.reportQuietMs);
        } else if (record.received < record.announced && idle >= config_.dataTimeoutMs) {
            GiveUpDownload(now);
        }
    }
    if (reader_.HasUnfinished() && now - lastInput_ >= config_.commandTimeoutMs) {
        HandleEvent(*reader_.DropUnfinished(), now);
    }
    if (config_.statusIntervalMs > 0) {
        // The first call only starts the clock, so NextDeadline reports no status time before
        // Advance has run once.
        if (!nextStatus_) {
            nextStatus_ = now + config_.statusIntervalMs;
        } else if (*nextStatus_ <= now) {
            SendStatus(*nextStatus_);
            *nextStatus_ += config_.statusIntervalMs;
            // After a long gap one status is sent and the missed ones are skipped: with an
            // interval of 1000, a status due at 5000 and `now` 7500, the next time would be 6000,
            // already past, so it becomes 8500.
            if (*nextStatus_ <= now) {
                nextStatus_ = now + config_.statusIntervalMs;
            }
        }
    }
}

// Mirrors the waits in Advance; a timed action added there has to be considered here too, or its
// time is not reported.
std::optional<double> PrinterModel::NextDeadline() const {
    std::optional<double> next;
    const auto consider = [&next](double t) { next = next ? std::min(*next, t) : t; };
    if (download_) {
        const DownloadRecord& record = download_->record;
        consider(download_->lastByteTime + (record.received >= record.announced
                                                ? config_.reportQuietMs
                                                : config_.dataTimeoutMs));
    }
    if (reader_.HasUnfinished()) {
        consider(lastInput_ + config_.commandTimeoutMs);
    }
    if (nextStatus_) {
        consider(*nextStatus_);
    }
    return next;
}

std::vector<Emission> PrinterModel::TakeEmissions() {
    std::vector<Emission> taken;
    taken.swap(emissions_);
    return taken;
}

std::vector<Note> PrinterModel::TakeNotes() {
    std::vector<Note> taken;
    taken.swap(notes_);
    return taken;
}

void PrinterModel::HandleEvent(const ReadEvent& event, double now) {
    switch (event.kind) {
        case ReadEvent::Kind::Command:
            HandleCommand(event.command, now);
            break;
        case ReadEvent::Kind::Skipped:
            skippedBytes_ += event.bytes.size();
            AddNote(now, "skipped " + std::to_string(event.bytes.size()) +
                             " bytes that are no command: " + ShortPrintable(event.bytes));
            break;
        case ReadEvent::Kind::Dropped:
            ++droppedCommands_;
            AddNote(now, "dropped " + event.reason + ": " + ShortPrintable(event.bytes));
            break;
    }
}

void PrinterModel::HandleCommand(const Command& command, double now) {
    const double due = now + config_.answerDelayMs;
    switch (command.kind) {
        case CommandKind::EnterLoad: {
            loadMode_ = true;
            AddNote(now, std::string("load mode on (ESC BEL L ") + command.portDigit + ")");
            if (command.portDigit == '7') {
                Answer(Reply::Enter, std::string(kAcknowledge), due);
                break;
            }
            double ackDue = now + config_.usbAckDelayMs;
            // The restart is queued without Answer, so silencing the acknowledgement does not
            // suppress it, and it has to move lastDue_ itself. The acknowledgement waits for the
            // port to return: from time 0 with an answer delay of 50, an acknowledgement delay of
            // 8000 and 10000 down, the restart is due at 50 and the acknowledgement at max(8000,
            // 50 + 10000 + 50) = 10100.
            if (config_.faults.usbReenumerateMs > 0) {
                Emission restart;
                restart.kind = Emission::Kind::LineRestart;
                restart.due = std::max(due, lastDue_);
                restart.downMs = config_.faults.usbReenumerateMs;
                lastDue_ = restart.due;
                emissions_.push_back(restart);
                ackDue = std::max(ackDue, restart.due + restart.downMs + config_.answerDelayMs);
            }
            Answer(Reply::Enter, std::string(kAcknowledge), ackDue);
            break;
        }
        case CommandKind::Leave:
            loadMode_ = false;
            AddNote(now, "load mode off (ESC BEL E)");
            Answer(Reply::Leave, std::string(kAcknowledge), due);
            break;
        case CommandKind::QueryIds:
            Answer(Reply::Id, IdentifierAnswer(config_.identifiers), due);
            break;
        case CommandKind::Load:
            if (!loadMode_) {
                AddNote(now, "load command ignored, the printer is not in load mode: " +
                                 Printable(command.raw));
                break;
            }
            // The ready answer is queued before the download begins; withholding it does not stop
            // the download.
            Answer(Reply::Ready, "\x1b" + config_.readyAnswers[Index(command.module)], due);
            StartDownload(command, now);
            break;
        case CommandKind::ParamQuery: {
            const auto found = config_.parameters.find(command.code);
            // Only committed values are looked up, so a value set but not yet closed is not seen;
            // an unknown code is answered with 0.
            const std::int32_t value = found == config_.parameters.end() ? 0 : found->second;
            if (config_.silentParameters.contains(command.code)) {
                AddNote(now, "parameter " + std::to_string(command.code) +
                                 " queried: never answered (fault)");
                break;
            }
            const auto delay = config_.parameterDelays.find(command.code);
            // A parameter's own delay replaces the usual one. Since Answer keeps the order, a slow
            // parameter also holds back the answers queued after it.
            const double answerDue =
                delay == config_.parameterDelays.end() ? due : now + delay->second;
            AddNote(now, "parameter " + std::to_string(command.code) +
                             " queried: " + std::to_string(value));
            Answer(Reply::Query, ValueAnswer(command.code, value, config_.negativeForm), answerDue);
            break;
        }
        case CommandKind::ParamSet:
            pending_[command.code] = command.value;
            AddNote(now, "parameter " + std::to_string(command.code) + " set to " +
                             std::to_string(command.value) + " (not yet committed)");
            break;
        case CommandKind::Closing:
            for (const auto& [code, value] : pending_) {
                config_.parameters[code] = value;
            }
            AddNote(now, "closing sequence: " + std::to_string(pending_.size()) +
                             " parameter values committed");
            pending_.clear();
            break;
        case CommandKind::Final:
            AddNote(now, "final sequence");
            break;
        case CommandKind::OtherControl:
            AddNote(now, "control sequence ignored: " + Printable(command.raw));
            break;
    }
}

void PrinterModel::StartDownload(const Command& command, double now) {
    ActiveDownload download;
    download.record.module = command.module;
    download.record.announced = command.announced;
    // Both waits count from the load command until data comes, so a download whose data never
    // arrives is given up as well.
    download.lastByteTime = now;
    download_ = std::move(download);
    AddNote(now, "download of a ." + std::string(ModuleExtension(command.module)) + " module, " +
                     std::to_string(command.announced) + " bytes announced");
}

void PrinterModel::TakeData(std::string_view data, double now) {
    download_->record.received += data.size();
    download_->scanner.Feed(data);
    download_->lastByteTime = now;
}

void PrinterModel::FinishDownload(double at) {
    // Copied, like the identifier below, because reset() destroys the download that holds it.
    DownloadRecord record = download_->record;
    std::string identifier = download_->scanner.Found();
    if (identifier.empty()) {
        identifier = MadeUpIdentifier(record.module, record.received);
    }
    download_.reset();
    if (config_.keepIdentifiers) {
        AddNote(at, "module not taken (fault): the identifiers stay as they were");
    } else {
        config_.identifiers[Index(record.module)] = identifier;
    }
    record.programmed = true;
    record.identifier = identifier;
    downloads_.push_back(record);
    AddNote(at, "module programmed from " + std::to_string(record.received) +
                    " bytes, identifier \"" + identifier + "\"");
    // Built from the identifiers after the update above; with keepIdentifiers the old ones are
    // reported again, which shows the host that the module was not taken.
    Answer(Reply::Report, IdentifierAnswer(config_.identifiers), at);
    if (RowOf(record.module).restartsPrinter) {
        loadMode_ = false;
        AddNote(at, "load mode off (the new loader starts)");
    }
}

// Nothing is sent to the host, load mode and identifiers stay as they are, and the record keeps
// `programmed` false.
void PrinterModel::GiveUpDownload(double now) {
    DownloadRecord record = download_->record;
    download_.reset();
    downloads_.push_back(record);
    AddNote(now, "download given up after " + std::to_string(record.received) + " of " +
                     std::to_string(record.announced) + " announced bytes");
}

void PrinterModel::SendStatus(double at) {
    Answer(Reply::Status, std::string(controlPointNext_ ? kControlPoint : kGlobalStatus), at);
    controlPointNext_ = !controlPointNext_;
}

void PrinterModel::Answer(Reply reply, std::string bytes, double due) {
    if ((config_.faults.silent & static_cast<std::uint32_t>(reply)) != 0) {
        AddNote(due, "answer withheld (fault): " + ShortPrintable(bytes));
        return;
    }
    // An answer wanted at 100 while the last emission is due at 3000 is moved to 3000, behind it.
    due = std::max(due, lastDue_);
    const Faults& faults = config_.faults;
    if (faults.noiseMax > 0) {
        std::string noise(1 + Random(faults.noiseMax), ' ');
        for (char& c : noise) {
            c = kNoiseAlphabet[Random(static_cast<std::uint32_t>(kNoiseAlphabet.size()))];
        }
        emissions_.push_back({Emission::Kind::Bytes, due, std::move(noise), 0});
    }
    if (!faults.cutAnswers || bytes.size() < 2) {
        emissions_.push_back({Emission::Kind::Bytes, due, std::move(bytes), 0});
        lastDue_ = due;
        return;
    }
    // Two to four pieces, cut at distinct places, a random gap apart.
    const std::size_t pieces =
        2 + Random(static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - 1, 3)));
    // The set drops repeated places, so the loop draws until enough differ. It can end because the
    // pieces are bounded by the length: 2 bytes always give 2 pieces and the one cut at 1, while 4
    // or more bytes give 2 to 4 pieces.
    std::set<std::size_t> cuts;
    while (cuts.size() < pieces - 1) {
        cuts.insert(1 + Random(static_cast<std::uint32_t>(bytes.size() - 1)));
    }
    std::size_t begin = 0;
    // The end is added after the loop so that it does not count as a cut: "ABCDE" cut at 2 and 4
    // goes out as "AB", "CD" and "E".
    cuts.insert(bytes.size());
    for (std::size_t cut : cuts) {
        if (begin > 0) {
            due += faults.pieceGapMs * (1 + Random(1000)) / 1000.0;
        }
        emissions_.push_back({Emission::Kind::Bytes, due, bytes.substr(begin, cut - begin), 0});
        begin = cut;
    }
    // The time of the last piece counts, which keeps the next answer from landing between the
    // pieces.
    lastDue_ = due;
}

void PrinterModel::AddNote(double time, std::string text) {
    notes_.push_back({time, std::move(text)});
}

// The C++ standard fixes the sequence of mt19937, so this remainder is the same for a seed with
// every library, which the standard distributions do not promise. A bound of 0 draws nothing.
std::uint32_t PrinterModel::Random(std::uint32_t bound) {
    return bound == 0 ? 0 : static_cast<std::uint32_t>(random_() % bound);
}

}  // namespace qtl::sim
