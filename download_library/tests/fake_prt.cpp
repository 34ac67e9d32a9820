/*
 * Plays the Prt functions against one process-wide Printer that holds both the script and the
 * record. Each call is noted before it can be refused, so failed calls appear in the list too. A
 * successful write is matched against the rules, which append answers to the queue, and PrtRead
 * delivers from the front of that queue. Writes and reads need a handle and a successful claim
 * first.
 */
#include "fake_prt.h"

#include <algorithm>
#include <cstring>

#include "carrow_api.h"
#include "qtl/format.h"
#include "qtl/text.h"
#include "qtl/win_types.h"

// The handle is just the address of one such record; the functions here test it for null and never
// look inside.
struct PRT {
    int unused = 0;
};

namespace fake {

namespace {

PRT g_record;
Printer g_printer;

// Takes the next scripted result, or 0 for success once the list is empty. A 0 in the list is used
// up like any other entry, so {21, 0, 21} fails, succeeds and fails.
DWORD Next(std::deque<DWORD>& results) {
    if (results.empty()) {
        return 0;
    }
    const DWORD result = results.front();
    results.pop_front();
    return result;
}

}  // namespace

Printer& Fake() {
    return g_printer;
}

// Assigning a fresh Printer drops scripts, rules, callbacks and records together, while references
// obtained from Fake() stay valid.
void Reset() {
    g_printer = Printer{};
}

void NoteStatus() {
    const std::u16string status(qtl::U16View(m_sStaticSTS.load()));
    // Only the last entry is compared, so the texts A, A, B, A leave A, B, A in the trail.
    if (!status.empty() &&
        (g_printer.statusTrail.empty() || g_printer.statusTrail.back() != status)) {
        g_printer.statusTrail.push_back(status);
    }
}

std::vector<std::string> Printer::CallsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    return out;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    // Reading the bytes as unsigned keeps a value such as E9 from turning negative where char is
    // signed.
    for (unsigned char byte : bytes) {
        out += qtl::Format(out.empty() ? "%02X" : " %02X", byte);
    }
    return out;
}

Answer BelL() {
    return Answer{PRT_BEL_L, {}, {}};
}

Answer ReadyToLoad(DWORD type) {
    return Answer{type, {}, {}};
}

Answer ModuleIds(std::string text) {
    return Answer{PRT_MOD_ID, {}, std::move(text)};
}

Answer Status(DWORD type) {
    return Answer{type, {1, 2}, {}};
}

}  // namespace fake

using fake::g_printer;
using fake::g_record;

extern "C" {

DWORD PrtOpenW(PRTHANDLE* pHandle, const char16_t*) {
    g_printer.calls.push_back("PrtOpenW");
    const DWORD result = fake::Next(g_printer.openResults);
    // On a scripted failure the caller's handle is left untouched.
    if (result == 0) {
        *pHandle = &g_record;
        g_printer.opened = true;
    }
    return result;
}

DWORD PrtClaim(PRTHANDLE hPrt, DWORD dwClaimTimeout) {
    g_printer.calls.push_back(qtl::Format("PrtClaim %u", dwClaimTimeout));
    if (hPrt == nullptr) {
        return 6;
    }
    const DWORD result = fake::Next(g_printer.claimResults);
    // A failed claim also clears a claim held before.
    g_printer.claimed = result == 0;
    return result;
}

DWORD PrtRelease(PRTHANDLE) {
    g_printer.calls.push_back("PrtRelease");
    g_printer.claimed = false;
    return 0;
}

DWORD PrtClose(PRTHANDLE* pHandle) {
    g_printer.calls.push_back("PrtClose");
    if (*pHandle == nullptr) {
        return 6;
    }
    *pHandle = nullptr;
    g_printer.opened = false;
    g_printer.claimed = false;
    return 0;
}

DWORD PrtWrite(PRTHANDLE hPrt, const char* pcWriteData, LONG dwBytesToWrite,
               DWORD* pdwBytesWritten) {
    const std::string bytes(pcWriteData, static_cast<std::size_t>(dwBytesToWrite));
    g_printer.calls.push_back("PrtWrite " + fake::Hex(bytes));
    // Progress and status are noted before onWrite runs, so changes made by the callback do not
    // show in this write's entries. PrtRead does it the other way round.
    g_printer.progressAtWrite.push_back(nDownloadProgress.load());
    fake::NoteStatus();
    if (g_printer.onWrite) {
        g_printer.onWrite(bytes);
    }
    *pdwBytesWritten = 0;
    if (hPrt == nullptr) {
        return 6;
    }
    if (!g_printer.claimed) {
        return PRT_NOT_CLAIMED;
    }
    fake::WriteResponse response;
    if (!g_printer.writeResponses.empty()) {
        response = g_printer.writeResponses.front();
        g_printer.writeResponses.pop_front();
    }
    const LONG accepted =
        response.accept < 0 ? dwBytesToWrite : std::min(response.accept, dwBytesToWrite);
    const std::string taken = bytes.substr(0, static_cast<std::size_t>(accepted));
    *pdwBytesWritten = static_cast<DWORD>(accepted);
    if (!taken.empty()) {
        g_printer.received += taken;
        g_printer.writes.push_back(taken);
    }
    // Rules see only the accepted bytes, so a write cut short inside a prefix queues nothing.
    // Every matching rule adds its answers, in the order the rules were set. With a non-zero
    // result no rule runs, though accepted bytes are still recorded.
    if (response.result == 0) {
        for (const auto& rule : g_printer.rules) {
            if (taken.rfind(rule.prefix, 0) == 0) {
                g_printer.queue.insert(g_printer.queue.end(), rule.answers.begin(),
                                       rule.answers.end());
            }
        }
    }
    return response.result;
}

DWORD PrtRead(PRTHANDLE hPrt, DWORD dwWaitTime, DWORD* pdwType, LONG* alParam, DWORD* pdwArraySize,
              char* pcReadData, DWORD* pdwReadDataLen) {
    g_printer.calls.push_back(qtl::Format("PrtRead %u", dwWaitTime));
    if (g_printer.onRead) {
        g_printer.onRead();
    }
    g_printer.progressAtRead.push_back(nDownloadProgress.load());
    fake::NoteStatus();
    if (hPrt == nullptr) {
        return 6;
    }
    if (!g_printer.claimed) {
        return PRT_NOT_CLAIMED;
    }
    // A scripted error returns before the queue is touched, so the waiting answer is still there
    // for the next read.
    if (const DWORD scripted = fake::Next(g_printer.readResults); scripted != 0) {
        return scripted;
    }
    if (g_printer.queue.empty()) {
        // The timeout is reported at once, without really waiting.
        return dwWaitTime == 0 ? ERROR_NO_MORE_ITEMS : WAIT_TIMEOUT;
    }
    const fake::Answer& answer = g_printer.queue.front();
    *pdwType = answer.type;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(answer.params.size(), 32));
    const DWORD length = static_cast<DWORD>(answer.data.size());
    // The size arguments carry the caller's room in and the needed sizes out, so they must be
    // compared before they are overwritten. With room for 1 parameter and an answer of 2, the
    // caller gets 2 back together with ERROR_MORE_DATA.
    bool tooSmall = *pdwArraySize < count || *pdwReadDataLen < length;
    *pdwArraySize = count;
    *pdwReadDataLen = length;
    if (length > 0 && pcReadData == nullptr) {
        tooSmall = true;
    }
    if ((count > 0 && alParam == nullptr) || tooSmall) {
        // The answer stays queued, so the caller can read it again with larger buffers.
        return ERROR_MORE_DATA;
    }
    std::copy_n(answer.params.begin(), count, alParam);
    if (length > 0) {
        std::memcpy(pcReadData, answer.data.data(), length);
    }
    g_printer.queue.pop_front();
    return 0;
}

DWORD PrtIoCtlW(PRTHANDLE hPrt, DWORD dwIoCtl, const char16_t*, const void* pInBuffer,
                DWORD dwInLen, void*, DWORD*) {
    std::uint32_t value = 0;
    // Only a four-byte input is shown in the call text; other lengths are recorded as 0.
    if (pInBuffer != nullptr && dwInLen == sizeof value) {
        std::memcpy(&value, pInBuffer, sizeof value);
    }
    g_printer.calls.push_back(qtl::Format("PrtIoCtlW %X %u", dwIoCtl, value));
    return hPrt == nullptr ? 6 : 0;
}

}  // extern "C"
