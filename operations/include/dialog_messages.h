// The words for how an operation ended: the status text while the printer
// leaves its load mode (both front ends') and the dialog's message boxes of a refused file, a
// download the printer does not confirm and a settings transfer that left
// parameters out. Plain text; the dialog shows it.
#pragma once

#include <string>
#include <string_view>

#include "carrow_api.h"
#include "download_file_check.h"
#include "download_verdict.h"

namespace qtlloader {

// The status text while the printer leaves its load mode after an operation
// that ended well, in both front ends: after a download the completion text,
// unless `verdict` is given (the dialog tells it then) and the printer's
// identifiers do not confirm the download; after any other operation the
// version query's text.
const char16_t* SettleStatus(bool afterDownload,
                             const carrow_verdict::VerdictOutcome* verdict = nullptr);

// The message box for a download that returned 0 but that the printer does
// not confirm; empty when it does.
std::string VerdictMessage(const carrow_verdict::VerdictOutcome& verdict);

// The error box of a file refused before the download: the reason, and what
// to do for a file of the type whose names end in `extension`.
std::string RefusalMessage(qtlops::FileRefusal refusal, const std::string& reason,
                           std::string_view extension);

// The box after a settings transfer that left parameters out (the library's
// `result`): which ones, why, and what to do. `sent` is the settings file
// written into the printer, empty for a read into `created`.
std::string IncompleteSettingsMessage(const std::u16string& sent, const std::u16string& created,
                                      const std::u16string& reference, DWORD result,
                                      const std::string& deviceNode, const std::string& logFolder);

}  // namespace qtlloader
