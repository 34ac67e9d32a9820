// The texts that the program shows: status texts that it publishes through
// m_sStaticSTS (constants that live for the whole run, as Carrow's own do)
// and the texts of its message boxes.
#pragma once

namespace qtlloader {

inline constexpr char16_t kStatusReady[] = u"Ready";
inline constexpr char16_t kStatusReadyAgain[] = u"Ready ";
inline constexpr char16_t kStatusOpeningPort[] = u"Opening printer port ....  pls wait ..";
inline constexpr char16_t kStatusVersionFailed[] = u"Get Version failed. No respond from printer";
inline constexpr char16_t kStatusVersionOk[] =
    u"Get Version successful !!! Exit loader mode,.. pls wait..";
inline constexpr char16_t kStatusSwitchToLoader[] = u"Switch to loader mode ";
inline constexpr char16_t kStatusDownloadDone[] =
    u"Download completed, exit loader mode,...pls wait..";
// Shown instead of the completion text after a failed download.
inline constexpr char16_t kStatusDownloadFailed[] = u"Download unsuccessful, pls wait..";
// Shown instead of the completion text when the printer's identifiers do not
// confirm the download.
inline constexpr char16_t kStatusDownloadMismatch[] =
    u"Download mismatch: the printer reports another module, pls wait..";
inline constexpr char16_t kStatusDownloadUnconfirmed[] =
    u"Download unconfirmed by the printer, pls wait..";

// Activity indicator (field 1022).
inline constexpr char kIndicatorIdle[] = "  ";
inline constexpr char kIndicatorTick[] = "@";
inline constexpr char kIndicatorQuery[] = "!!";

// What the activity indicator's marks mean (its tooltip).
inline constexpr char kIndicatorHelp[] =
    "Activity indicator: \"@\" blinks once a second while the program is ready for input or "
    "an operation runs in the background; \"!!\" while a version query holds the window "
    "until it ends; \"!\" before the first blink.";

// The file-type list before a type is chosen.
inline constexpr char kFileTypePrompt[] = "Choose a file type";

// Titles and texts of the message boxes.
inline constexpr char kProgramTitle[] = "QTLLoader";
inline constexpr char kMsgLoadModeFailed[] = "Please off/on the printer, and retry again \n";
inline constexpr char kMsgClaimFailed[] =
    "Claim printer failed. Is your pritner driveris set to online mode? \n";
inline constexpr char kMsgVersionFailed[] =
    "Get Version failed \n Printer name/driver correct? \n Is printer on? \n Interface "
    "USB/Serial? \n";
inline constexpr char kMsgSelectFileType[] =
    "Please Select one of the binary format\n before start to download into printer \n";
inline constexpr char kMsgDownloadFailed[] = "Download unsuccessful";
inline constexpr char kTitleDownloadFailed[] = "Download Error";
inline constexpr char kMsgDownloadMismatch[] = "Download mismatch";
inline constexpr char kMsgDownloadUnconfirmed[] = "Download unconfirmed";
// A file refused before the printer is touched (empty, or of another type).
inline constexpr char kMsgDownloadRefused[] = "Download refused";
inline constexpr char kMsgUnconfirmedNext[] =
    "The printer reported no module identifiers after the download, so it is not known "
    "whether it took the file. Check that the printer is on and online, then press \"Connect "
    "to Device\" to read its identifiers.";
// A settings transfer that left parameters out (the file is written, or the
// rest was sent).
inline constexpr char kMsgSettingsReadIncomplete[] = "Settings read incomplete";
inline constexpr char kMsgSettingsWriteIncomplete[] = "Settings write incomplete";
inline constexpr char kTitleSettingsIncomplete[] = "Settings Incomplete";
inline constexpr char kMsgNoReferenceFile[] = "No Refrence [.ref] file found";
// The result line after it: where the search looked (the folder follows)
// and what to do.
inline constexpr char kNoReferenceFileIn[] = "no reference file (*.ref) in ";
inline constexpr char kNoReferenceFileNext[] =
    ". Put the printer's reference file beside the settings file, then choose the command "
    "again";
// "WriteSetting": the question before anything is sent (%1: the printer,
// %2: the settings file).
inline constexpr char kTitleWriteSettings[] = "WriteSetting";
inline constexpr char kAskWriteSettings[] =
    "Send the settings of this file to the printer \"%1\"?\n\n%2\n\n"
    "The printer's values are replaced by the file's.";
inline constexpr char kWriteSettingsDeclined[] = "Settings write: not started, nothing was sent.";
inline constexpr char kMsgChoosePrinterFirst[] =
    "Choose a printer in the list first (Printer Name), then choose the command again.";
inline constexpr char kMsgVersionFirst[] = "Get Version first before generating ini file";
inline constexpr char kTitleError[] = "Error";
inline constexpr char kMsgQueryRunning[] =
    "The version query is still running and cannot be cancelled.\n"
    "Wait until the status shows \"Ready\", then close the program.";
inline constexpr char kMsgStillRunning[] =
    "An operation with the printer is still running and cannot be stopped.\n"
    "Wait until the status shows \"Ready\", then close the program.";

// The context-menu entry that copies every identifier.
inline constexpr char kCopyIdentifiers[] = "&Copy";

// The printer type text of a settings file's header.
inline constexpr char kPrinterType[] = "Quintal 7300";

}  // namespace qtlloader
