/*
 * Writes the text record of a run and, if wanted, a second file with the raw received bytes. Open
 * sets up the streams, after which received and sent bytes go through one line writer, while
 * events have their own. A stream left null means its file is not wanted, and the calls then skip
 * it. Output is flushed after each call, so the files can be followed during the run.
 */
#include "program/transcript.h"

#include <cerrno>
#include <cstring>

#include "model/printer_model.h"
#include "qtl/own_file.h"

namespace qtl::sim {

namespace {

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and give a wrong index; as
        // unsigned char it gives 14 and 9, hence "e9".
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0xF]);
    }
    return hex;
}

// A file of this user's is replaced; a link another user may have planted
// is not followed. A terminal or /dev/null is written as it is.
qtl::OwnFileOptions ReplaceOptions() {
    qtl::OwnFileOptions options;
    options.mode = qtl::OwnFileOptions::Mode::kReplace;
    options.permissions = 0644;
    options.followTrustedLinks = true;
    options.allowDevices = true;
    return options;
}

}  // namespace

// Also closes the transcript when Open succeeded with it but failed on the second file.
Transcript::~Transcript() {
    if (transcript_ != nullptr) {
        std::fclose(transcript_);
    }
    if (received_ != nullptr) {
        std::fclose(received_);
    }
}

// Call it once per object, before anything is recorded: it assigns the stream members without
// looking at earlier values.
std::string Transcript::Open(const std::string& transcriptPath, const std::string& receivedPath) {
    if (!transcriptPath.empty()) {
        std::string problem;
        transcript_ = qtl::OpenOwnFileStream(transcriptPath, ReplaceOptions(), problem);
        if (transcript_ == nullptr) {
            return "cannot create the transcript: " + problem;
        }
        std::fputs(
            "# qtl-printer-sim transcript\n"
            "# TIME RX|TX HEX TEXT: bytes received from / sent to the host\n"
            "# TIME EV TEXT: an event. TIME in system milliseconds since the start\n",
            transcript_);
        std::fflush(transcript_);
    }
    if (!receivedPath.empty()) {
        std::string problem;
        received_ = qtl::OpenOwnFileStream(receivedPath, ReplaceOptions(), problem);
        if (received_ == nullptr) {
            return "cannot create the file of received bytes: " + problem;
        }
    }
    return "";
}

// The raw copy does not depend on the transcript: it is written even when Line returns early.
void Transcript::Received(double ms, std::string_view bytes) {
    Line(ms, "RX", bytes);
    if (received_ != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), received_);
        std::fflush(received_);
    }
}

void Transcript::Sent(double ms, std::string_view bytes) {
    Line(ms, "TX", bytes);
}

void Transcript::Event(double ms, std::string_view text) {
    if (transcript_ == nullptr) {
        return;
    }
    // A string_view need not end in a null character, so its length is passed as the precision,
    // which must be an int.
    std::fprintf(transcript_, "%.3f EV %.*s\n", ms, static_cast<int>(text.size()), text.data());
    std::fflush(transcript_);
}

void Transcript::Line(double ms, const char* kind, std::string_view bytes) {
    if (transcript_ == nullptr) {
        return;
    }
    const std::string hex = Hex(bytes);
    const std::string text = Printable(bytes);
    std::fprintf(transcript_, "%.3f %s %s %s\n", ms, kind, hex.c_str(), text.c_str());
    std::fflush(transcript_);
}

}  // namespace qtl::sim
