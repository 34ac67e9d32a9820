// The library's log file: one per run, "Carrow.log" in the current folder,
// emptied when the library is loaded. It starts with a banner line and a
// time-stamp line; every entry is "<hh:mm:ss>: \t" followed by the caller's
// text, unchanged (callers end their texts with "\n" themselves).
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace carrow {

// "yyyy/dd/mm hh:mm:ss": year, DAY, month, as the log has always shown it.
std::string FormatDateTime(const std::tm& local);
// "hh:mm:ss".
std::string FormatTime(const std::tm& local);

class CLogFile {
  public:
    // Opens (and empties) the log file and writes its banner and time-stamp
    // lines. A link or another user's file at that name is never written
    // through or emptied. When the file cannot be opened, prints "Cannot open
    // <name>" on standard output (and why on standard error) and ends the
    // process with exit code 1.
    explicit CLogFile(const std::string& fileName = "Carrow.log");
    virtual ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // The current local date and time, "yyyy/dd/mm hh:mm:ss".
    virtual std::string GetDateTimeText();
    // The current local time, "hh:mm:ss".
    std::string GetTimeText();

    // Writes one entry. The stream is buffered; Flush() pushes it to the file.
    // When the file cannot take the entries (a full disk), a warning goes to
    // standard error once; the operation itself goes on.
    void LogLine(const char* text);
    void Flush();

  private:
    // Says once on standard error when entries could not be written.
    void WarnIfLost();

    std::FILE* m_stream = nullptr;
    std::string m_sFileName;
    bool m_bWarned = false;
};

// The library's log: the CLogFile most recently constructed and still alive,
// or none. LogLine and LogFlush do nothing while there is none.
void LogLine(const char* text);
void LogFlush();

}  // namespace carrow
