/*
 * Fetches the next piece of answer text for the read thread, from the replay file when one is open
 * and otherwise from the port. Either way the length is written back, a zero byte is put behind
 * the data and the call is traced. Replay yields result 0 even at the end of the file, so it does
 * not end the thread as broken.
 */
#include <algorithm>

#include "monitor_client/lm_client.h"
#include "reader/read_thread.h"
#include "reader/replay_file.h"
#include "trace.h"

namespace norvik {

DWORD ReadPrinterInf(PRT* prt, char* buffer, DWORD* length) {
    static constexpr const char* kLabel = "ReadPrinterInf";
    if (prt == nullptr) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "Invalid handle hPRT (NULL)");
        return ERROR_INVALID_HANDLE;
    }
    const DWORD capacity = *length;
    DWORD result = 0;
    // An optional that holds 0 still counts as true: an exhausted replay file delivers nothing,
    // and the port is not read in its place.
    if (const auto line = ReadReplayLine(buffer, capacity)) {
        NORVIK_TRACE(5, kTracePlain, kLabel, "Read next line from file");
        *length = static_cast<DWORD>(*line);
    } else {
        NORVIK_TRACE(4, kTracePlain, kLabel, "Before portRead");
        LONG count = static_cast<LONG>(capacity);
        const RpcOutcome outcome = portRead(prt->hPort, reinterpret_cast<BYTE*>(buffer), &count);
        result = outcome.code;
        if (outcome.raised) {
            NORVIK_TRACE(1, kTracePlain, kLabel, "portRead failed (0x%x)", result);
            // After a raised call the count may still be the capacity passed in, which would
            // present old buffer bytes as new data.
            count = 0;
        }
        // Never trust a count beyond what was asked for.
        *length = static_cast<DWORD>(std::clamp<LONG>(count, 0, static_cast<LONG>(capacity)));
    }
    buffer[*length] = '\0';
    NORVIK_TRACE(4, kTracePlain, kLabel, "portRead() returned with 0x%x (Len %u, \"%.64s\")",
                 result, *length, buffer);
    NORVIK_TRACE_HEX(5, kTraceHex, kLabel, buffer, *length);
    return result;
}

}  // namespace norvik
