/*
 * Turns a record into the JSON text that the store keeps, and supplies the clock, user and host
 * values that go into records. Absent values are written as null, so the top-level keys are the
 * same in every record, while the signature keys inside the file object appear only when there is
 * a signature.
 */
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "qtl/history/record.h"

namespace history {

namespace {

using Json = nlohmann::ordered_json;

Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json IdentifiersJson(const std::optional<Identifiers>& identifiers) {
    if (!identifiers) {
        return nullptr;
    }
    Json object = Json::object();
    for (const IdentifierSlot& slot : *identifiers) {
        object[slot.key] = TextOrNull(slot.value);
    }
    return object;
}

Json FileJson(const Record& record) {
    if (record.filePath.empty()) {
        return nullptr;
    }
    Json file = Json::object();
    file["path"] = record.filePath;
    // Size and hash go together: without a size the hash is written as null, even when the record
    // holds one.
    if (record.fileSize) {
        file["size"] = *record.fileSize;
        file["sha256"] = record.fileSha256;
    } else {
        file["size"] = nullptr;
        file["sha256"] = nullptr;
    }
    if (!record.signature.empty()) {
        file["signature"] = record.signature;
        file["signer"] = TextOrNull(record.signer);
        file["signature_forced"] = record.signatureForced;
    }
    return file;
}

}  // namespace

std::string RecordJson(const Record& record) {
    Json json = Json::object();
    json["operation"] = record.operation;
    json["printer"] = record.printer;
    json["port"] = record.port;
    json["device"] = record.device;
    json["file"] = FileJson(record);
    json["reference_file"] = TextOrNull(record.reference);
    json["identifiers_before"] = IdentifiersJson(record.identifiersBefore);
    json["identifiers_after"] = IdentifiersJson(record.identifiersAfter);
    json["verdict"] = record.verdict ? Json(*record.verdict) : Json(nullptr);
    if (record.result) {
        // The prefix, at most eight digits and the closing zero take 11 of the 16 bytes. A
        // negative result shows its two's complement: -1 gives 0xffffffff.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(*record.result));
        json["result"] = *record.result;
        json["result_hex"] = hex;
    } else {
        json["result"] = nullptr;
        json["result_hex"] = nullptr;
    }
    json["success"] = record.exitStatus == 0;
    json["exit_status"] = record.exitStatus;
    json["error"] = TextOrNull(record.error);
    json["started"] = UtcTimeOfMs(record.startedMs);
    json["finished"] = UtcTimeOfMs(record.finishedMs);
    json["elapsed_ms"] = record.elapsedMs;
    json["time_scale"] = record.timeScale;
    json["user"] = record.user;
    json["host"] = record.host;
    json["log"] = TextOrNull(record.log);
    // The indent of -1 keeps the object on one line, and bytes that are not valid UTF-8 are
    // replaced instead of making dump throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whatever is below a second is dropped: 1500 gives 1970-01-01T00:00:01Z.
std::string UtcTimeOfMs(std::int64_t milliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

std::optional<std::int64_t> MsOfUtcTime(std::string_view text) {
    std::tm parts{};
    const std::string whole(text);
    const char* end = ::strptime(whole.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    // The whole text must match, so anything after the Z gives nullopt.
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    // timegm takes the fields as UTC, where mktime would shift them by the local zone:
    // 1970-01-01T00:00:02Z gives 2000.
    return static_cast<std::int64_t>(::timegm(&parts)) * 1000;
}

std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The numeric id stands in when the lookup fails or finds no account, so a record still tells
// whose it is.
std::string UserName() {
    const uid_t uid = ::getuid();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string HostName() {
    // The last byte is kept out of gethostname's reach and stays zero, so a name that was cut off
    // still ends.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace history
