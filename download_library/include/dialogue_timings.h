// Every wait, read window and attempt count of the dialogues with the
// printer, with what each gives the printer (or the line) time for. Waits and
// windows are in milliseconds; a read window is the first wait of
// CQTLLoader::CallPrtRead, and its read count the number of reads it may make
// once a first answer has come (100 ms apart when the queue is empty). The
// front ends read the waits too, to tell the user what the printer does and
// to give it the time it needs after an operation.
#pragma once

#include "qtl/win_types.h"

namespace carrow {

// --- Connecting -----------------------------------------------------------

// Opens of a port that is not ready yet (ERROR_NOT_READY), and the pause
// between them: a port that has just come back needs a moment.
inline constexpr int kOpenAttempts = 5;
inline constexpr DWORD kOpenRetryPauseMs = 500;
// Claims of a port that another connection holds; each waits this long for
// the other side to let go.
inline constexpr int kClaimAttempts = 5;
inline constexpr DWORD kClaimTimeoutMs = 10000;

// --- Writing --------------------------------------------------------------

// Failed writes (and writes that accept nothing) allowed per buffer before it
// gives up: a stalled line must not hold the dialogue forever.
inline constexpr int kWriteAttempts = 5;

// --- Waiting for one answer -----------------------------------------------

// Pause after a read that found no answer (or failed): the queue is polled,
// not spun on.
inline constexpr DWORD kEmptyPollPauseMs = 100;

// --- Load mode --------------------------------------------------------------

// Over USB the enter command makes the printer drop off the bus and restart
// into its loader: the old handle is closed only once it has gone ...
inline constexpr DWORD kUsbRestartPauseMs = 3500;
// ... and the printer is connected anew once its port has come back.
inline constexpr DWORD kUsbReconnectPauseMs = 3000;
// Over every other port the printer switches its line to the load-mode speed
// before the host's side of the line follows.
inline constexpr DWORD kLineSpeedSwitchPauseMs = 2000;
// The printer's time to settle in (or out of) load mode before its
// acknowledgement (ESC BEL L) is looked for ...
inline constexpr DWORD kLoadModeAnswerPauseMs = 2000;
// ... which may come late after a restart, behind status answers.
inline constexpr DWORD kLoadModeAnswerFirstWaitMs = 20000;
inline constexpr int kLoadModeAnswerReads = 80;

// --- The version query ------------------------------------------------------

// The printer gathers the identifiers of all its modules before it answers.
inline constexpr DWORD kIdentifiersRequestPauseMs = 3000;
inline constexpr DWORD kIdentifiersFirstWaitMs = 10000;
inline constexpr int kIdentifiersReads = 50;

// --- The file transfer ------------------------------------------------------

// The file goes out in pages of this many bytes; the progress value grows by
// 100 / (size / page) percent after each (a file under one page counts as one).
inline constexpr DWORD kTransferPageBytes = 128;

// After the load command the printer prepares to take the file ...
inline constexpr DWORD kAfterLoadCommandPauseMs = 1000;
// ... and after "Downloading ..." is shown it is given a little longer before
// its readiness is looked for.
inline constexpr DWORD kBeforeReadinessPauseMs = 2000;
// Readiness: any one answer within this window counts (a single read).
inline constexpr DWORD kReadyToLoadFirstWaitMs = 10000;
inline constexpr int kReadyToLoadReads = 1;
// The first page makes the printer set up its store for the file before the
// other pages follow back to back.
inline constexpr DWORD kAfterFirstPagePauseMs = 2000;
// Once all pages are out the printer checks and stores the file before it
// reports its identifiers; the loader takes longest, and a line other than
// USB is slower.
inline constexpr DWORD kStoreLoaderPauseUsbMs = 5000;
inline constexpr DWORD kStoreLoaderPauseOtherMs = 10000;
inline constexpr DWORD kStoreFilePauseUsbMs = 2000;
inline constexpr DWORD kStoreFilePauseOtherMs = 8000;
inline constexpr DWORD kTransferIdentifiersFirstWaitMs = 20000;
inline constexpr int kTransferIdentifiersReads = 50;
// After the leave command the printer restarts into its normal mode.
inline constexpr DWORD kAfterLeavePauseMs = 5000;

// --- The settings transfer ----------------------------------------------------

// Each parameter query is paced: a pause before it, so that the printer has
// finished with the previous one, and one after it before its answer is read.
inline constexpr DWORD kPauseBeforeQueryMs = 200;
inline constexpr DWORD kPauseAfterQueryMs = 100;
// The answer's window and reads; a parameter that got no answer in time is
// asked for once more with a wider window, as a printer busy with something
// else may answer late.
inline constexpr DWORD kAnswerFirstWaitMs = 100;
inline constexpr DWORD kRetryFirstWaitMs = 1000;
inline constexpr int kAnswerReads = 20;
// Answers for other codes dropped while one query waits, at most: a printer
// that keeps sending them cannot hold the read up.
inline constexpr int kMostForeignAnswers = 8;
// The printer takes in the parameters written after the closing sequence ...
inline constexpr DWORD kAfterClosingSequencePauseMs = 1000;
// ... and finishes the settings transfer after the final sequence.
inline constexpr DWORD kAfterFinalSequencePauseMs = 2000;
// At the end of a settings operation, before the printer is let go.
inline constexpr DWORD kSettingsEndPauseMs = 2500;

// --- After an operation (the callers' waits) --------------------------------

// After a download the printer is given time to leave load mode and restart
// before the next operation is offered ...
inline constexpr DWORD kAfterDownloadSettleMs = 10000;
// ... and after a version query to come out of the query.
inline constexpr DWORD kAfterVersionQuerySettleMs = 12000;

}  // namespace carrow
