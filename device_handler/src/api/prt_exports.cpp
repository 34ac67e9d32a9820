// The exported API: both entry sets. No exception leaves the library: an
// allocation failure becomes 8, anything else 1 (ERROR_INVALID_FUNCTION),
// with a level-1 trace.
#include <exception>
#include <new>

#include "api/prt_operations.h"
#include "prt_api.h"
#include "trace.h"

namespace {

// Runs one operation and turns whatever it throws into a result code, so C callers only ever see a
// DWORD; a normal return passes through unchanged. The operation's locals are destroyed before a
// handler body runs, so a call that entered a record through a HandleUse has left it by the time
// the code is returned. As the function is noexcept, an exception thrown inside a handler would
// end the process.
template <typename Operation>
DWORD Guarded(const char* label, Operation operation) noexcept {
    try {
        // The lambdas capture the caller's arguments by reference, which holds because the
        // operation finishes here, before the exported function returns.
        return operation();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to stand first; after the
        // general one it would never be reached and memory shortage would come back as 1 instead
        // of 8.
        NORVIK_TRACE(1, norvik::kTracePlain, label, "Not enough memory");
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::exception& error) {
        NORVIK_TRACE(1, norvik::kTracePlain, label, "Unexpected failure: %.256s", error.what());
        return ERROR_INVALID_FUNCTION;
    } catch (...) {
        NORVIK_TRACE(1, norvik::kTracePlain, label, "Unexpected failure");
        return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace

extern "C" {

DWORD PrtOpenW(PRTHANDLE* pHandle, const char16_t* wszPrinterName) {
    return Guarded("PrtOpen", [&] { return norvik::OpenPrinterHandle(pHandle, wszPrinterName); });
}

// Shares the trace label of PrtOpenW, so a trace line does not tell which of the two was called.
DWORD PrtOpenA(PRTHANDLE* pHandle, const char* szPrinterName) {
    return Guarded("PrtOpen", [&] { return norvik::OpenPrinterHandleA(pHandle, szPrinterName); });
}

DWORD PrtClaim(PRTHANDLE hPrt, DWORD dwClaimTimeout) {
    return Guarded("PrtClaim", [&] { return norvik::ClaimPrinter(hPrt, dwClaimTimeout); });
}

DWORD PrtRelease(PRTHANDLE hPrt) {
    return Guarded("PrtRelease", [&] { return norvik::ReleasePrinter(hPrt); });
}

DWORD PrtWrite(PRTHANDLE hPrt, const char* pcWriteData, LONG dwBytesToWrite,
               DWORD* pdwBytesWritten) {
    return Guarded("PrtWrite", [&] {
        return norvik::WriteToPort(hPrt, pcWriteData, dwBytesToWrite, pdwBytesWritten);
    });
}

DWORD PrtRead(PRTHANDLE hPrt, DWORD dwWaitTime, DWORD* pdwType, LONG* alParam, DWORD* pdwArraySize,
              char* pcReadData, DWORD* pdwReadDataLen) {
    return Guarded("PrtRead", [&] {
        return norvik::ReadAnswer(hPrt, dwWaitTime, pdwType, alParam, pdwArraySize, pcReadData,
                                  pdwReadDataLen);
    });
}

DWORD PrtIoCtlW(PRTHANDLE hPrt, DWORD dwIoCtl, const char16_t* wszValue, const void* pInBuffer,
                DWORD dwInLen, void* pOutBuffer, DWORD* pdwOutLen) {
    return Guarded("PrtIoCtl", [&] {
        return norvik::PortControl(hPrt, dwIoCtl, wszValue, pInBuffer, dwInLen, pOutBuffer,
                                   pdwOutLen);
    });
}

DWORD PrtIoCtlA(PRTHANDLE hPrt, DWORD dwIoCtl, const char* szValue, const void* pInBuffer,
                DWORD dwInLen, void* pOutBuffer, DWORD* pdwOutLen) {
    // This label appears only for failures around the conversion of szValue; once PortControl
    // runs, its own lines carry "PrtIoCtl".
    return Guarded("PrtIoCtlA", [&] {
        return norvik::PortControlA(hPrt, dwIoCtl, szValue, pInBuffer, dwInLen, pOutBuffer,
                                    pdwOutLen);
    });
}

// Takes the handle's address because a completed close frees the record and sets the variable to
// NULL. That also happens when the disconnect reports an error, so a nonzero result alone does not
// mean that the handle is still open.
DWORD PrtClose(PRTHANDLE* pHandle) {
    return Guarded("PrtClose", [&] { return norvik::ClosePrinterHandle(pHandle); });
}

// The second entry set forwards to the first; pPrtOpenA takes one more level
// of indirection.
DWORD pPrtOpenW(PRTHANDLE* pHandle, const char16_t* wszPrinterName) {
    // Going through the exported function rather than the operation keeps the exception guard and
    // the trace label in one place.
    return PrtOpenW(pHandle, wszPrinterName);
}

DWORD pPrtOpenA(PRTHANDLE** ppHandle, const char* szPrinterName) {
    // Only the inner pointer is read here; the new handle is stored through it. With ppHandle NULL
    // the open gets no address: a usable name then ends in ERROR_INVALID_PARAMETER, an empty one
    // in ERROR_BAD_LENGTH, since the name is checked first.
    return PrtOpenA(ppHandle != nullptr ? *ppHandle : nullptr, szPrinterName);
}

DWORD pPrtClaim(PRTHANDLE hPrt, DWORD dwClaimTimeout) {
    return PrtClaim(hPrt, dwClaimTimeout);
}

DWORD pPrtRelease(PRTHANDLE hPrt) {
    return PrtRelease(hPrt);
}

DWORD pPrtWrite(PRTHANDLE hPrt, const char* pcWriteData, LONG dwBytesToWrite,
                DWORD* pdwBytesWritten) {
    return PrtWrite(hPrt, pcWriteData, dwBytesToWrite, pdwBytesWritten);
}

DWORD pPrtRead(PRTHANDLE hPrt, DWORD dwWaitTime, DWORD* pdwType, LONG* alParam, DWORD* pdwArraySize,
               char* pcReadData, DWORD* pdwReadDataLen) {
    return PrtRead(hPrt, dwWaitTime, pdwType, alParam, pdwArraySize, pcReadData, pdwReadDataLen);
}

DWORD pPrtIoCtlW(PRTHANDLE hPrt, DWORD dwIoCtl, const char16_t* wszValue, const void* pInBuffer,
                 DWORD dwInLen, void* pOutBuffer, DWORD* pdwOutLen) {
    return PrtIoCtlW(hPrt, dwIoCtl, wszValue, pInBuffer, dwInLen, pOutBuffer, pdwOutLen);
}

DWORD pPrtIoCtlA(PRTHANDLE hPrt, DWORD dwIoCtl, const char* szValue, const void* pInBuffer,
                 DWORD dwInLen, void* pOutBuffer, DWORD* pdwOutLen) {
    return PrtIoCtlA(hPrt, dwIoCtl, szValue, pInBuffer, dwInLen, pOutBuffer, pdwOutLen);
}

DWORD pPrtClose(PRTHANDLE* pHandle) {
    return PrtClose(pHandle);
}

}  // extern "C"
