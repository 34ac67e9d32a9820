/*
 * Takes one answer from the queue in at most two reads and decides by its type whether a wait is
 * over. The first read offers little room and, when that is not enough, yields the sizes with
 * which the buffers for the second are made. The caller judges the type only after a read has
 * succeeded.
 */
#include "answer_read.h"

#include <algorithm>

#include "report_error.h"

namespace carrow {

namespace {

// The printer reports its readiness to load with one of three spellings.
constexpr DWORD kReadyToLoadFont = 0x464E54;    // "FNT"
constexpr DWORD kReadyToLoadModule = 0x6D6F64;  // "mod"

bool IsReadyToLoad(DWORD type) {
    return type == PRT_READY_TO_LOAD || type == kReadyToLoadFont || type == kReadyToLoadModule;
}

}  // namespace

AnswerRead ReadOneAnswer(PRTHANDLE handle, DWORD wait, const char* tag, QueuedAnswer& answer) {
    DWORD paramCount = 2;
    DWORD dataLength = 0;
    DWORD result =
        PrtRead(handle, wait, &answer.type, answer.firstParams, &paramCount, nullptr, &dataLength);
    if (result == 0) {
        ReportError(nullptr, result,
                    "%s : CallPrtRead:PrtRead dwRet == PRT_NO_ERROR  dwType =  0x%x \n", tag,
                    answer.type);
    }
    if (result == PRT_COMMUNICATION_BROKEN) {
        ReportError(nullptr, result,
                    "CallPrtRead: PrtRead PRT_COMMUNICATION_BROKEN dwRet = 0x%x \n", result);
        PrtRelease(handle);
    }
    // A short answer ends here with allParams still empty, so Params() falls back to firstParams.
    if (result != ERROR_MORE_DATA) {
        return {result, false};
    }
    // Fetch the answer again with room for all of it (and a zero).
    answer.allParams.assign(std::max<DWORD>(paramCount, 2), 0);
    // The second read is told dataLength without the extra byte, so the final zero survives: for 5
    // characters the buffer has 6 bytes and at most 5 are filled.
    answer.text.assign(static_cast<std::size_t>(dataLength) + 1, '\0');
    DWORD arraySize = paramCount;
    DWORD textLength = dataLength;
    // No waiting is needed, as the answer is still queued.
    result = PrtRead(handle, 0, &answer.type, answer.allParams.data(), &arraySize,
                     answer.text.data(), &textLength);
    answer.hasText = result == 0 && textLength > 0;
    if (result != 0 && result != WAIT_TIMEOUT) {
        ReportError(nullptr, result, "CallPrtRead  no wait timeout Return value 0x%x \n", result);
    }
    return {result, true};
}

// A PRT_BEL_L that arrives during a wait for PRT_MOD_ID is not wanted, and the other way round.
bool IsWantedAnswer(DWORD type, DWORD wantedType) {
    switch (type) {
        case PRT_SETTING_VALUE:
            return true;
        case PRT_BEL_L:
        case PRT_MOD_ID:
            return type == wantedType;
        default:
            return wantedType == PRT_READY_TO_LOAD && IsReadyToLoad(type);
    }
}

}  // namespace carrow
