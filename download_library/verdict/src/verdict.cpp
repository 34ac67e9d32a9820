/*
 * Turns the result code and identifier texts of a download into one verdict, and that verdict into
 * a name and sentences for the user. DecideVerdict does all the judging and stores what it
 * compared in the outcome; DescribeVerdict only words that outcome and relies on its fields
 * agreeing with the verdict. Nothing here talks to a printer or keeps state between calls.
 */
#include <cstdio>

#include "download_verdict.h"

namespace carrow_verdict {

std::string_view VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Failed:
            return "failed";
        case Verdict::Verified:
            return "verified";
        case Verdict::Mismatch:
            return "mismatch";
        case Verdict::Changed:
            return "changed";
        case Verdict::Unchanged:
            return "unchanged";
        case Verdict::Unconfirmed:
            return "unconfirmed";
    }
    // Reached only by a value outside the enumerators; it gets the name that claims nothing.
    return "unconfirmed";
}

bool IsConfirmed(Verdict verdict) {
    return verdict == Verdict::Verified || verdict == Verdict::Changed;
}

// The identifiers are extracted before any test, so the outcome carries them even for a failed
// download. The order of the tests below decides the verdict: each branch relies on the earlier
// ones having been ruled out.
VerdictOutcome DecideVerdict(const VerdictInput& input) {
    VerdictOutcome outcome;
    outcome.extension = std::string(input.extension);
    outcome.downloadResult = input.downloadResult;
    outcome.expected = input.fileRecord.value_or(std::string());
    outcome.reported = IdentifierOfType(input.after, input.extension);
    outcome.anyReported = CountIdentifiers(input.after) > 0;
    outcome.previousKnown = input.before.has_value();
    if (input.before) {
        outcome.previous = IdentifierOfType(*input.before, input.extension);
    }

    // An error code outranks the identifiers: even a reported text equal to the file's record does
    // not give Verified.
    if (input.downloadResult != 0) {
        outcome.verdict = Verdict::Failed;
    } else if (!outcome.anyReported) {
        outcome.verdict = Verdict::Unconfirmed;
    } else if (input.fileRecord) {
        outcome.verdict =
            outcome.reported == *input.fileRecord ? Verdict::Verified : Verdict::Mismatch;
    } else if (outcome.reported.empty()) {
        outcome.verdict = Verdict::Unconfirmed;
    } else if (outcome.previousKnown && outcome.reported == outcome.previous) {
        outcome.verdict = Verdict::Unchanged;
    } else {
        outcome.verdict = Verdict::Changed;
    }
    return outcome;
}

namespace {

// Begins with a blank because it is appended directly after a full stop.
constexpr std::string_view kCheckAdvice =
    " Check that the printer is on and online, then run `carrow version` to read its "
    "identifiers.";

}  // namespace

std::string DescribeVerdict(const VerdictOutcome& outcome) {
    const std::string& ext = outcome.extension;
    switch (outcome.verdict) {
        case Verdict::Failed: {
            // A 32-bit code needs at most 11 characters: "0x", eight digits and the final zero. A
            // result of 5 reads "0x5".
            char code[16];
            std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(outcome.downloadResult));
            return std::string("The download failed (result ") + code +
                   "): the printer's module may not have changed.";
        }
        case Verdict::Verified:
            return "The printer reports " + outcome.reported + ", the identifier the file carries.";
        case Verdict::Mismatch:
            if (outcome.reported.empty()) {
                return "The file carries " + outcome.expected + ", but the printer reports no " +
                       ext + " module after the download.";
            }
            return "The file carries " + outcome.expected + ", but the printer reports " +
                   outcome.reported + ".";
        case Verdict::Changed:
            if (outcome.previousKnown) {
                return "The printer's " + ext + " identifier changed from " +
                       (outcome.previous.empty() ? std::string("none") : outcome.previous) +
                       " to " + outcome.reported + " (the file carries no identifier to compare).";
            }
            return "The printer reports " + outcome.reported +
                   " (the file carries no identifier to compare).";
        case Verdict::Unchanged:
            return "The printer still reports " + outcome.reported +
                   ", as before the download, and the file carries no identifier: nothing "
                   "shows that the printer took the file." +
                   std::string(kCheckAdvice);
        case Verdict::Unconfirmed:
            // Identifiers came back, but none of this type; DecideVerdict gets here only for a
            // file without a record.
            if (outcome.anyReported) {
                return "The printer reported no " + ext +
                       " identifier after the download, so it is not known whether it took the "
                       "file." +
                       std::string(kCheckAdvice);
            }
            return "The printer reported no module identifiers after the download, so it is not "
                   "known whether it took the file." +
                   std::string(kCheckAdvice);
    }
    return {};
}

}  // namespace carrow_verdict
