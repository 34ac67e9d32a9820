// The operations behind the exported API. They may throw (an allocation
// failure); the exports catch everything and turn it into a result code.
#pragma once

#include "api/handle_list.h"
#include "api/prt_record.h"

namespace norvik {

DWORD OpenPrinterHandle(PRT** pHandle, const char16_t* printerName);
DWORD OpenPrinterHandleA(PRT** pHandle, const char* printerName);
DWORD ClaimPrinter(PRT* prt, DWORD claimTimeout);
DWORD ReleasePrinter(PRT* prt);
// PrtRelease for a call that has entered the record already (PrtClose).
DWORD ReleaseEntered(const HandleUse& use);
DWORD WriteToPort(PRT* prt, const char* data, LONG bytesToWrite, DWORD* bytesWritten);
DWORD ReadAnswer(PRT* prt, DWORD waitTime, DWORD* type, LONG* params, DWORD* arraySize, char* data,
                 DWORD* dataLength);
DWORD PortControl(PRT* prt, DWORD ioctl, const char16_t* value, const void* in, DWORD inLength,
                  void* out, DWORD* outLength);
DWORD PortControlA(PRT* prt, DWORD ioctl, const char* value, const void* in, DWORD inLength,
                   void* out, DWORD* outLength);
DWORD ClosePrinterHandle(PRT** pHandle);

}  // namespace norvik
