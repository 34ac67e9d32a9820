// The loader of the settings transfer: reads the printer's settings into a
// settings file, or writes a settings file into the printer. The parameters
// and their codes come from a reference file; both files are INI files read
// with CConf.
//
// On the wire a parameter query is ESC [ code % u, a parameter set is
// ESC [ code ; value % u, with code and value in decimal digits. Codes are
// written in hexadecimal in the reference file, values in decimal in the
// settings file. Codes and values are carried whole: a code from -80000000
// to FFFFFFFF and any signed 32-bit value fit every buffer; anything beyond
// is refused for that parameter, never cut or wrapped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conf/settings_rules.h"
#include "dialogue_timings.h"
#include "loader.h"
#include "printer_commands.h"

namespace carrow {

// Room for the longest parameter command: ESC [, an 11-character code, ';',
// an 11-character value, '%' 'u' and the terminator.
inline constexpr std::size_t kIniCommandSize = 32;
using IniCommand = std::array<char, kIniCommandSize>;

// Room for a reported value as decimal text: "-2147483648" and the terminator.
inline constexpr std::size_t kIniValueSize = 12;
using IniValue = std::array<char, kIniValueSize>;

// Result of a settings file that is the reference file itself.
inline constexpr DWORD kIniSameFileResult = ERROR_INVALID_PARAMETER;
// Result of a settings file that cannot be opened for the write.
inline constexpr DWORD kIniSettingsMissingResult = ERROR_FILE_NOT_FOUND;
// Result of a settings file that cannot be created or written completely.
inline constexpr DWORD kIniCannotCreateResult = 82;  // ERROR_CANNOT_MAKE

// ESC [ code % u, and ESC [ code ; value % u.
IniCommand BuildQueryCommand(std::int64_t code);
IniCommand BuildSetCommand(std::int64_t code, std::int64_t value);

class CQTLINILoader : public CQTLLoader {
  public:
    // Sends the value of every parameter that the reference file lists, taken
    // from the settings file, then the closing and final sequences. Returns
    // the result of the first parameter write that failed, else that of the
    // closing sequence, or LDR_SETTINGS_INCOMPLETE when parameters were
    // skipped (each is named in the log) and everything else was sent.
    DWORD WriteINI(const char16_t* settingsFile, const char16_t* referenceFile) override;
    // Asks the printer for every parameter that the reference file lists and
    // writes the settings file: the header block and the reference file with
    // each code replaced by the printer's value. A parameter that got no
    // answer is asked for once more with a 1000 ms window. Returns the result
    // of a query that could not be written; LDR_SETTINGS_INCOMPLETE when the
    // file was written but some values are still empty (each is named in the
    // log); else 0.
    DWORD ReadINI(const char16_t* referenceFile, IniHeader header,
                  const char16_t* settingsFile) override;

    // Sends one parameter query for `code` and waits for its answer; `value`
    // receives the reported value as decimal text, or stays empty when no
    // answer came. An answer that names another code (the late answer of an
    // earlier query) is dropped and the wait goes on. Returns the result of
    // the write only. `firstWait` is the answer's first window (ms).
    DWORD QueryParameter(const char* command, std::int64_t code, IniValue& value,
                         DWORD firstWait = kAnswerFirstWaitMs);

    // PrtWrite of a zero-terminated text without, or with, its terminator.
    DWORD WriteCommand(const char* command);
    DWORD WriteCommandWithTerminator(const char* command);

  private:
    // Asks for the parameter `fullKey`, whose code `value` holds, and puts the
    // printer's value (or nothing) in its place; a parameter without an answer
    // is asked for once more with a wider window. Returns the result of a
    // query that could not be written, else 0.
    DWORD ReadParameter(const std::u16string& fullKey, std::u16string& value);
    // Writes the final sequence (its result does not matter) and waits.
    void SendFinalSequence();
    // Takes and drops the answers still owed by parameters asked for twice
    // (the second query's answer, when the first query's came late and was
    // taken for it), each waited for as long as the second query's answer:
    // left in the line, such an answer would end the next operation's wait
    // for the load-mode acknowledgement, as any settings answer does.
    void DropOwedAnswers();

    // Answers still to come for parameters that were asked for twice and
    // got a value; the next query drops them as answers for another code.
    int answersOwed_ = 0;
};

// True when both paths name one existing file (also through links).
bool IsSameIniFile(const char16_t* first, const char16_t* second);

// The log of the settings transfer (ini_loader_log.cpp).
void IniLog(const std::string& line);
// The 8-bit form of a key or value for the log.
std::string Narrow(const std::u16string& text);
// True when `settingsFile` is the reference file itself (also through links),
// which an operation refuses; logs "<operation>: the settings file <path> is
// the reference file itself; <whatNext>".
bool IsReferenceItself(const char* operation, const char16_t* settingsFile,
                       const char16_t* referenceFile, const char* whatNext);
// Logs that the reference file cannot be opened: "<operation>: the reference
// file <path> cannot be opened; no parameter is <consequence>".
void LogUnreadableReference(const char* operation, const char16_t* referenceFile,
                            const char* consequence);

// The full keys of the parameters left without a value (or not sent), for the
// closing log line: "a, b, c".
struct IniKeyList {
    std::string text;
    std::size_t count = 0;
    void Add(const std::u16string& fullKey);
};

}  // namespace carrow
