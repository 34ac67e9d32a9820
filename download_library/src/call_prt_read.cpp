#include <algorithm>
#include <cstring>

#include "answer_read.h"
#include "dialogue_timings.h"
#include "loader.h"
#include "log_file.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
#include "report_error.h"

namespace carrow {

namespace {

// Copies at most outSize - 1 characters and the zero.
void CopyText(char* out, std::size_t outSize, const char* text) {
    const std::size_t length = strnlen(text, outSize - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// True when text follows a zero byte (zero bytes at the end are padding).
bool HasTextAfterZero(const std::vector<char>& text) {
    const auto zero = std::find(text.begin(), text.end(), '\0');
    return std::any_of(zero, text.end(), [](char c) { return c != '\0'; });
}

// Takes what the wanted answer carries into the caller's buffers: a settings
// value as decimal text into `data` and its code into `settingCode`, the
// identifiers text into `data`. Returns the found flag, which a settings
// value sets only when there is a buffer for it.
BYTE TakeWantedAnswer(const QueuedAnswer& answer, char* data, std::size_t dataSize,
                      LONG* settingCode) {
    switch (answer.type) {
        case PRT_SETTING_VALUE:
            if (settingCode != nullptr) {
                *settingCode = answer.Params()[0];
            }
            if (data == nullptr) {
                return 0;
            }
            qtl::FormatTo(data, dataSize, "%ld", static_cast<long>(answer.Params()[1]));
            return 1;
        case PRT_BEL_L:
            LogLine("PRT_BEL_L \n");
            return 1;
        case PRT_MOD_ID:
            // A zero byte inside the data part would cut the identifiers
            // short without a word: the answer is taken, but not as valid.
            if (answer.Text() != nullptr && HasTextAfterZero(answer.text)) {
                ReportError(nullptr, 0,
                            "CallPrtRead: PRT_MOD_ID holds a zero byte after %u of %u "
                            "characters \n",
                            static_cast<unsigned>(std::strlen(answer.Text())),
                            static_cast<unsigned>(answer.text.size() - 1));
                if (data != nullptr) {
                    data[0] = '\0';
                }
                return kFoundCutShort;
            }
            if (answer.Text() != nullptr && data != nullptr) {
                CopyText(data, dataSize, answer.Text());
                ReportError(nullptr, 0, "CallPrtRead: ReadData PRT_MOD_ID, pcReadData = %s /n",
                            data);
            }
            return 1;
        default:  // one of the ready-to-load spellings
            LogLine("PRT_READY_TO_LOAD \n");
            return 1;
    }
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
    while (reads < count) {
        QueuedAnswer answer;
        const AnswerRead read = ReadOneAnswer(m_PrtHandle, wait, tag, answer);
        result = read.status;
        ++reads;
        if (!read.fetchedAgain && result != 0) {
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
        if (result != 0) {
            // The answer could not be fetched whole; only a time-out goes on.
            if (result != WAIT_TIMEOUT) {
                endedOnFailure = true;
                break;
            }
            continue;
        }
        if (IsWantedAnswer(answer.type, wantedType)) {
            found = TakeWantedAnswer(answer, data, dataSize, settingCode);
            break;
        }
        // A dropped answer leaves the count as it was, within the time bound.
        --reads;
        if (GetTickCount() - start >= timeBudget) {
            break;
        }
    }
    const double elapsed = static_cast<double>(GetTickCount() - start);
    ReportError(nullptr, result, "%s : Time spent at function CallPrtRead = %f  nCount = %d \n",
                tag, elapsed, endedOnFailure ? reads - 1 : reads);
    return result;
}

}  // namespace carrow
