// A scripted stand-in for the device handler's Prt API, so that the loaders
// can be tested without a printer. It plays a printer whose answers are
// queued by rules ("when these bytes are written, queue these answers"),
// lets a test script the results of opens, claims, writes and reads, and
// records every call and every byte accepted.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "prt_api.h"

namespace fake {

struct Answer {
    DWORD type = 0;
    std::vector<LONG> params;
    std::string data;
};

// What one PrtWrite call does: its result and how many bytes it accepts
// (-1: all of them).
struct WriteResponse {
    DWORD result = 0;
    LONG accept = -1;
};

struct Printer {
    // Results of the next calls, consumed in order; when a list is empty the
    // call succeeds.
    std::deque<DWORD> openResults;
    std::deque<DWORD> claimResults;
    std::deque<WriteResponse> writeResponses;
    // Results of the next reads, consumed before the queue is looked at; a 0
    // entry means "deliver from the queue as usual".
    std::deque<DWORD> readResults;

    // The answers waiting to be read. They belong to the line, not to the
    // handle, so closing and reopening keeps them (as a real port does).
    std::deque<Answer> queue;

    // When a write's bytes begin with `prefix`, the answers are queued.
    struct Rule {
        std::string prefix;
        std::vector<Answer> answers;
    };
    std::vector<Rule> rules;
    void ReplyTo(std::string prefix, std::vector<Answer> answers) {
        rules.push_back({std::move(prefix), std::move(answers)});
    }

    // What happened, in order: "PrtOpenW", "PrtClaim 10000",
    // "PrtWrite 1B 07 4C 30", "PrtRead 20000", "PrtIoCtlW 1B0004 115200",
    // "PrtRelease", "PrtClose".
    std::vector<std::string> calls;
    // Every byte the printer accepted, and the bytes of each accepted write.
    std::string received;
    std::vector<std::string> writes;

    // nDownloadProgress as each PrtWrite and PrtRead found it.
    std::vector<float> progressAtWrite;
    std::vector<float> progressAtRead;
    // The status texts seen by the calls of the printer layer, each change
    // once.
    std::vector<std::u16string> statusTrail;

    // Called with the bytes of every PrtWrite before it is carried out; a
    // test may throw from it or change the file being sent.
    std::function<void(const std::string&)> onWrite;
    // Called at the start of every PrtRead; a test may queue answers from it.
    std::function<void()> onRead;

    bool opened = false;
    bool claimed = false;

    // Calls whose text begins with `prefix`.
    std::vector<std::string> CallsOf(const std::string& prefix) const;
    int CountOf(const std::string& prefix) const {
        return static_cast<int>(CallsOf(prefix).size());
    }
};

// Notes the current status text in the trail when it changed.
void NoteStatus();

// The one printer of the process; Reset() before every test.
Printer& Fake();
void Reset();

// "1B 07 4C 30" for the bytes.
std::string Hex(const std::string& bytes);

// Common answers of the printer.
Answer BelL();
Answer ReadyToLoad(DWORD type = PRT_READY_TO_LOAD);
Answer ModuleIds(std::string text);
// A status answer with two parameters (fits the first read's array).
Answer Status(DWORD type = PRT_GLOBAL_STATUS);

}  // namespace fake
