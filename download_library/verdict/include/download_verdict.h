// The verdict of a download: did the printer take the file it was sent?
//
// The download library forgives a printer that stays silent after a
// download (a restarting printer may legitimately say nothing), so a result
// of 0 from Download alone does not prove that the module arrived. The front
// ends (the carrow tool and the dialog program) decide what to tell the user
// from three texts instead:
//
//   - the module identification record that the file itself carries
//     ("$MOD$", one separator character, then a text whose last
//     blank-separated word is a file name with the type's extension, exactly
//     as the printer reports the module once it is loaded);
//   - the printer's module identifiers before the download (optional);
//   - the printer's module identifiers that Download left in its buffer.
//
// Usage (identifier texts are the 8-bit text of the identifiers buffer):
//
//   carrow_verdict::DownloadFileFacts facts =
//       carrow_verdict::InspectDownloadFile(path, ".MOD");
//   if (const auto problem = carrow_verdict::RefusalOf(facts)) { ... refuse ... }
//   DWORD result = Download(printer, widePath, DL_MOD, buffer);
//   carrow_verdict::VerdictInput input;
//   input.downloadResult = result;
//   input.extension = ".MOD";
//   input.fileRecord = facts.record;
//   input.after = buffer;                         // up to its first zero byte
//   const carrow_verdict::VerdictOutcome outcome = carrow_verdict::DecideVerdict(input);
//   show VerdictName(outcome.verdict) and DescribeVerdict(outcome)
//
// No Qt, no link to libcarrow.so or libnorvik.so: plain C++20 and the
// standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace carrow_verdict {

// ---------------------------------------------------------------------------
// The file to download
// ---------------------------------------------------------------------------

// Longest record text that is looked for (the printer's whole identifiers
// answer holds at most 299 characters).
inline constexpr std::size_t kMaxRecordLength = 299;

// Finds the module identification record in `data` for a module type whose
// file names end in `extension` (".MOD", ".FRM", ".FNT", ".TBF", ".PGA",
// ".MSR"; compared case-sensitively, as the printer reports them).
//
// The record is the first "$MOD$" followed by one separator character and a
// text of printable ASCII characters (0x20 to 0x7E, no ';'), ended by any
// other byte, whose last blank-separated word is longer than the extension
// and ends with it. Blanks at the end are dropped. The result is that text,
// without "$MOD$" and the separator: "QTL7300 FW 2.00 QTLFW200.MOD". An
// occurrence of "$MOD$" that does not form such a record is passed over.
std::optional<std::string> FindModuleRecord(std::string_view data, std::string_view extension);

// The same search over data that arrives in pieces (a file read in blocks).
class ModuleRecordScanner {
  public:
    explicit ModuleRecordScanner(std::string_view extension);
    void Feed(std::string_view data);
    // Ends the data: a record that runs to the end of the data counts.
    void Finish();
    // The record found so far (after Finish: the record of the whole data).
    const std::optional<std::string>& Record() const { return record_; }

  private:
    void EndCapture();

    enum class State { Searching, Separator, Capturing, Done };
    std::string extension_;
    State state_ = State::Searching;
    std::size_t matched_ = 0;  // bytes of "$MOD$" matched so far
    std::string captured_;
    std::optional<std::string> record_;
};

// What a front end needs to know about a file before it is sent.
struct DownloadFileFacts {
    bool readable = false;              // the file could be opened and read
    std::string readError;              // why not (the system's text), when not readable
    std::uint64_t size = 0;             // bytes read
    bool extensionMatches = false;      // its name ends with the extension, any letter case
    std::optional<std::string> record;  // the module identification record, if any
};

// Opens `path` (UTF-8 file name), reads it to its end and finds its record
// for a module type whose file names end in `extension`.
DownloadFileFacts InspectDownloadFile(const std::string& path, std::string_view extension);

// Why a file must not be sent without the user's explicit "send it anyway".
enum class FileRefusal {
    Unreadable,         // the file cannot be opened or read
    Empty,              // the file holds no byte
    ExtensionMismatch,  // the file name does not end with the type's extension
};

// The first reason to refuse the file, or none when it may be sent.
std::optional<FileRefusal> RefusalOf(const DownloadFileFacts& facts);

// One English sentence for a refusal, naming the file and the extension:
// "QTLFW200.FRM is not a .MOD file (its name must end in .MOD)."
std::string DescribeRefusal(FileRefusal refusal, const DownloadFileFacts& facts,
                            std::string_view fileName, std::string_view extension);

// ---------------------------------------------------------------------------
// The printer's identifiers
// ---------------------------------------------------------------------------

// The identifier of one module type in an identifiers text, split the way the
// dialog program splits it: the first occurrence of `extension` decides; the
// identifier runs from the character after the separator that follows the
// last "$MOD$" at or before it, to the end of the extension. Empty when the
// text holds no identifier of that type.
std::string IdentifierOfType(std::string_view identifiers, std::string_view extension);

// How many identifiers an identifiers text holds: its "$MOD$" markers.
std::size_t CountIdentifiers(std::string_view identifiers);

// ---------------------------------------------------------------------------
// The verdict
// ---------------------------------------------------------------------------

enum class Verdict {
    // Download returned an error: no verdict on the identifiers.
    Failed,
    // The printer reports, for this type, exactly the file's record.
    Verified,
    // The file carries a record and the printer reports another identifier,
    // or none at all for this type although it reported others.
    Mismatch,
    // The file carries no record, and the printer's identifier of this type
    // differs from the one before the download (when that is known) or, when
    // nothing was read before, is present.
    Changed,
    // The file carries no record, and the printer reports the same identifier
    // for this type as before the download: nothing shows that it was taken.
    Unchanged,
    // The printer reported no identifiers at all after the download, or (for a
    // file without record) none of this type.
    Unconfirmed,
};

// "failed", "verified", "mismatch", "changed", "unchanged", "unconfirmed".
std::string_view VerdictName(Verdict verdict);

// True for the verdicts that confirm that the printer holds the new module
// (verified, changed). The others are failures for the user, except that a
// front end may let unconfirmed and unchanged pass when the user asks for it.
bool IsConfirmed(Verdict verdict);

struct VerdictInput {
    // Download's result; anything but 0 gives Verdict::Failed.
    std::uint32_t downloadResult = 0;
    // The type's extension: ".MOD", ".FRM", ".FNT", ".TBF", ".PGA", ".MSR".
    std::string_view extension;
    // The file's record (FindModuleRecord / InspectDownloadFile), if any.
    std::optional<std::string> fileRecord;
    // The identifiers text read before the download; none when not read.
    std::optional<std::string_view> before;
    // The identifiers text Download left in its buffer (up to its first zero).
    std::string_view after;
};

struct VerdictOutcome {
    Verdict verdict = Verdict::Unconfirmed;
    std::string extension;  // the type's extension
    // The identifier the file carries (empty when it carries none).
    std::string expected;
    // The identifier of this type that the printer reports after the
    // download (empty when it reports none).
    std::string reported;
    // The identifier of this type before the download (empty when none was
    // reported or nothing was read before), and whether it was read.
    std::string previous;
    bool previousKnown = false;
    bool anyReported = false;  // the printer reported any identifier at all
    std::uint32_t downloadResult = 0;
};

VerdictOutcome DecideVerdict(const VerdictInput& input);

// One or two English sentences for the user: what the printer reported and,
// for a verdict that is not confirmed, what to check next. Identifiers are
// quoted as they are in the outcome (8-bit text; a front end converts it as it
// converts identifiers). Failed gets a sentence that names the result code in
// hexadecimal; front ends usually say more about the code themselves.
//   verified:    "The printer reports QTL7300 FW 2.00 QTLFW200.MOD, the
//                 identifier the file carries."
//   mismatch:    "The file carries QTL7300 FW 2.00 QTLFW200.MOD, but the
//                 printer reports QTL7300 FW 1.23 QTLFW123.MOD."
//   unconfirmed: "The printer reported no module identifiers after the
//                 download, so it is not known whether it took the file.
//                 Check that the printer is on and online, then run
//                 `carrow version` to read its identifiers."
std::string DescribeVerdict(const VerdictOutcome& outcome);

}  // namespace carrow_verdict
