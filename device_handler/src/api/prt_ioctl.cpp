// Port control requests, passed to the port monitor unchanged.
#include <memory>
#include <new>

#include "api/prt_operations.h"
#include "api/state_checks.h"
#include "monitor_client/lm_client.h"
#include "qtl/kernel.h"
#include "qtl/text.h"
#include "trace.h"

namespace norvik {

// Needs a claimed handle. The HandleUse stays for the whole request, so a PrtClose on another
// thread waits for the monitor's answer before it frees the record and its hPort.
DWORD PortControl(PRT* prt, DWORD ioctl, const char16_t* value, const void* in, DWORD inLength,
                  void* out, DWORD* outLength) {
    static constexpr const char* kLabel = "PrtIoCtl";
    const HandleUse use(prt);
    DWORD result = CheckPrtClaimed(use, kLabel);
    if (result != 0) {
        return result;
    }
    // Carries the caller's length into the request and the resulting length back. Without
    // outLength it stays 0 and the monitor call gets no length address.
    LONG outCount = outLength != nullptr ? static_cast<LONG>(*outLength) : 0;
    const RpcOutcome outcome =
        portIoCtl(prt->hPort, static_cast<LONG>(ioctl), value, static_cast<const BYTE*>(in),
                  static_cast<LONG>(inLength), static_cast<BYTE*>(out),
                  outLength != nullptr ? &outCount : nullptr);
    result = outcome.code;
    if (outcome.raised) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "portIoCtl failed (0x%x, %u)", result, result);
    }
    // After a raised failure the caller's length is left as it was. A request that came back with
    // an error code of its own still updates it, and a negative count becomes 0: -1 would
    // otherwise turn into 4294967295.
    if (outLength != nullptr && !outcome.raised) {
        *outLength = static_cast<DWORD>(outCount < 0 ? 0 : outCount);
    }
    NORVIK_TRACE(2, kTracePlain, kLabel,
                 "End (IoCtl: %x, value:%s, inLen: %u, outLen: %u, return value: 0x%x, %u)", ioctl,
                 Utf8ForTrace(value != nullptr ? value : u"NULL").c_str(), inLength,
                 outLength != nullptr ? *outLength : 0u, result, result);
    return result;
}

// Converts the UTF-8 value and hands over to PortControl, which makes the state checks. A null
// value stays null instead of becoming an empty string.
DWORD PortControlA(PRT* prt, DWORD ioctl, const char* value, const void* in, DWORD inLength,
                   void* out, DWORD* outLength) {
    if (value == nullptr) {
        return PortControl(prt, ioctl, nullptr, in, inLength, out, outLength);
    }
    const std::u16string wide = qtl::Utf8ToUtf16(value);
    // Size in bytes, used for the trace only: "abc" gives (3 + 1) * 2 = 8.
    const std::size_t size = (wide.size() + 1) * sizeof(char16_t);
    // The non-throwing form lets the failure be traced with its size; a failure in the conversion
    // above is thrown and ends in the export's guard.
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[wide.size() + 1]);
    if (buffer == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        NORVIK_TRACE(1, kTraceSystemError, "PrtIoCtlA", "Not enough memory (%zu)", size);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    qtl::CopyU16(buffer.get(), wide.size() + 1, wide);
    return PortControl(prt, ioctl, buffer.get(), in, inLength, out, outLength);
}

}  // namespace norvik
