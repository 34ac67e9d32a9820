#include <algorithm>
#include <cstring>
#include <vector>

#include "loader.h"
#include "log_file.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
#include "report_error.h"

namespace carrow {

namespace {

constexpr DWORD kEmptyPollPauseMs = 100;
// The printer reports its readiness to load with one of three spellings.
constexpr DWORD kReadyToLoadFont = 0x464E54;    // "FNT"
constexpr DWORD kReadyToLoadModule = 0x6D6F64;  // "mod"

bool IsReadyToLoad(DWORD type) {
    return type == PRT_READY_TO_LOAD || type == kReadyToLoadFont || type == kReadyToLoadModule;
}

// One answer taken out of the queue.
struct Answer {
    DWORD type = 0;
    const LONG* params = nullptr;  // at least two entries, cleared when not sent
    const char* text = nullptr;    // zero-terminated data part, or null
};

// Copies at most outSize - 1 characters and the zero.
void CopyText(char* out, std::size_t outSize, const char* text) {
    const std::size_t length = strnlen(text, outSize - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

DWORD CQTLLoader::CallPrtRead(DWORD firstWait, int count, DWORD wantedType, BYTE& found, char* data,
                              const char* tag, std::size_t dataSize, LONG* settingCode) {
    if (dataSize == 0) {
        data = nullptr;
    }
    found = 0;
    const DWORD start = GetTickCount();
    // Answers that cannot be the wanted one (status answers above all, which a
    // printer may send every few tens of milliseconds) do not use up the count
    // of reads; this time bound keeps the wait as long as the first wait and
    // `count` empty polls at most.
    const DWORD timeBudget = firstWait + static_cast<DWORD>(std::max(count, 0)) * kEmptyPollPauseMs;
    DWORD wait = firstWait;
    DWORD result = 0;
    int reads = 0;  // reads that count towards `count`
    bool endedOnFailure = false;
    bool done = false;
    while (reads < count && !done) {
        DWORD type = 0;
        LONG params[2] = {0, 0};
        DWORD paramCount = 2;
        DWORD dataLength = 0;
        result = PrtRead(m_PrtHandle, wait, &type, params, &paramCount, nullptr, &dataLength);
        ++reads;
        if (result == 0) {
            ReportError(nullptr, result,
                        "%s : CallPrtRead:PrtRead dwRet == PRT_NO_ERROR  dwType =  0x%x \n", tag,
                        type);
        }
        if (result == PRT_COMMUNICATION_BROKEN) {
            ReportError(nullptr, result,
                        "CallPrtRead: PrtRead PRT_COMMUNICATION_BROKEN dwRet = 0x%x \n", result);
            PrtRelease(m_PrtHandle);
        }
        if (result != 0 && result != ERROR_MORE_DATA) {
            ReportError(nullptr, result,
                        "%s : CallPrtRead:PrtRead no more data  dwRet = 0x%x nCount = %d \n", tag,
                        result, reads - 1);
            Sleep(kEmptyPollPauseMs);
            if (result == WAIT_TIMEOUT) {
                endedOnFailure = true;
                break;
            }
            continue;
        }
        // An answer has come: from now on only poll the queue.
        wait = 0;

        Answer answer{type, params, nullptr};
        std::vector<LONG> allParams;
        std::vector<char> text;
        if (result == ERROR_MORE_DATA) {
            // Fetch the answer again with room for all of it (and a zero).
            allParams.assign(std::max<DWORD>(paramCount, 2), 0);
            text.assign(static_cast<std::size_t>(dataLength) + 1, '\0');
            DWORD arraySize = paramCount;
            DWORD textLength = dataLength;
            result = PrtRead(m_PrtHandle, 0, &type, allParams.data(), &arraySize, text.data(),
                             &textLength);
            if (result != 0) {
                if (result != WAIT_TIMEOUT) {
                    ReportError(nullptr, result,
                                "CallPrtRead  no wait timeout Return value 0x%x \n", result);
                    endedOnFailure = true;
                    break;
                }
                continue;
            }
            answer = Answer{type, allParams.data(), textLength > 0 ? text.data() : nullptr};
        }

        bool couldBeWanted = false;
        switch (answer.type) {
            case PRT_SETTING_VALUE:
                couldBeWanted = true;
                // A settings value ends the wait whatever was wanted.
                if (data != nullptr) {
                    qtl::FormatTo(data, dataSize, "%ld", static_cast<long>(answer.params[1]));
                    found = 1;
                }
                if (settingCode != nullptr) {
                    *settingCode = answer.params[0];
                }
                done = true;
                break;
            case PRT_BEL_L:
                if (wantedType == PRT_BEL_L) {
                    couldBeWanted = true;
                    found = 1;
                    LogLine("PRT_BEL_L \n");
                    done = true;
                }
                break;
            case PRT_MOD_ID:
                if (wantedType == PRT_MOD_ID) {
                    couldBeWanted = true;
                    if (answer.text != nullptr && data != nullptr) {
                        CopyText(data, dataSize, answer.text);
                        ReportError(nullptr, result,
                                    "CallPrtRead: ReadData PRT_MOD_ID, pcReadData = %s /n", data);
                    }
                    found = 1;
                    done = true;
                }
                break;
            default:
                if (IsReadyToLoad(answer.type) && wantedType == PRT_READY_TO_LOAD) {
                    couldBeWanted = true;
                    found = 1;
                    LogLine("PRT_READY_TO_LOAD \n");
                    done = true;
                }
                // Status answers and every other answer are dropped.
                break;
        }
        if (!couldBeWanted) {
            // A dropped answer leaves the count as it was, within the time bound.
            --reads;
            if (GetTickCount() - start >= timeBudget) {
                break;
            }
        }
    }
    const double elapsed = static_cast<double>(GetTickCount() - start);
    ReportError(nullptr, result, "%s : Time spent at function CallPrtRead = %f  nCount = %d \n",
                tag, elapsed, endedOnFailure ? reads - 1 : reads);
    return result;
}

}  // namespace carrow
