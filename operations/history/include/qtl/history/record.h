// One printer operation as the history keeps it, and its JSON form: one
// object whose members and their order every reader of the history relies
// on ("operation", "printer", ..., "user", "host", "log").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace history {

// One module type's identifier as the printer reported it: the JSON key
// ("mod") and the identifier, empty when the printer reported none.
struct IdentifierSlot {
    std::string key;
    std::string value;
};
using Identifiers = std::vector<IdentifierSlot>;

struct Record {
    std::string operation;  // "version", "download", "settings read", "settings write"
    std::string printer;
    std::string port;
    std::string device;
    // The file sent (download, settings write) or written (settings read).
    std::string filePath;
    // Known when the file could be read.
    std::optional<std::uint64_t> fileSize;
    std::string fileSha256;  // hexadecimal
    // A download's signature: the verdict's text, the signer's fingerprint
    // (empty unless good) and whether a bad one was overridden.
    std::string signature;
    std::string signer;
    bool signatureForced = false;
    std::string reference;  // the settings' reference file
    std::optional<Identifiers> identifiersBefore;
    std::optional<Identifiers> identifiersAfter;
    std::optional<std::string> verdict;
    std::optional<std::uint32_t> result;  // the library's result code, when it was called
    int exitStatus = 0;
    std::string error;            // why the operation failed, when it did
    std::int64_t startedMs = 0;   // wall clock, milliseconds since 1970
    std::int64_t finishedMs = 0;  // wall clock
    std::int64_t elapsedMs = 0;   // real milliseconds
    double timeScale = 1;         // QTL_TIME_SCALE in force
    std::string user;             // filled in by the store: the writing user
    std::string host;             // filled in by the store
    std::string log;              // the kept log, relative to the store's folder; empty when none
};

// The record as one line of JSON (without a line end). Invalid UTF-8 becomes
// U+FFFD, so the line is always valid JSON.
std::string RecordJson(const Record& record);

// "2024-03-05T14:07:09Z" (whole seconds) from milliseconds since 1970.
std::string UtcTimeOfMs(std::int64_t milliseconds);
// The milliseconds since 1970 of such a text; nullopt when it is not one.
std::optional<std::int64_t> MsOfUtcTime(std::string_view text);
// Wall clock now, in milliseconds since 1970.
std::int64_t WallClockMs();
// This process's user: the login name, or the uid when it has none.
std::string UserName();
std::string HostName();

}  // namespace history
