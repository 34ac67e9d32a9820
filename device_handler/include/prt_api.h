/* Norvik: the printer device handler. Every byte to and from the printer
 * passes through this handle-based API:
 *
 *   PrtOpenW -> PrtClaim -> { PrtWrite | PrtRead | PrtIoCtlW }* -> PrtRelease -> PrtClose
 *
 * A handle stands for one printer, opened by its printer name. Norvik does not
 * drive the port itself: the port monitor (qtl-monitor) owns it, and Norvik
 * forwards claims, writes and port control requests to it. While a handle is
 * claimed, a read thread of its own reads the printer's answers, cuts them
 * into typed entries and queues them; PrtRead hands out one per call.
 *
 * Every function returns a 32-bit result: 0 on success, one of the PRT_ codes
 * below, or a system error code passed through (for example 21 not ready,
 * 28 out of paper, 170 busy, 234 more data, 258 time-out, 259 no more items,
 * 1460 write time-out, 1722 monitor unavailable).
 */
#ifndef NORVIK_PRT_API_H
#define NORVIK_PRT_API_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(NORVIK_BUILDING)
#define NORVIK_API __attribute__((visibility("default")))
#else
#define NORVIK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t DWORD;
typedef int32_t LONG;

/* Opaque handle: the address of the library's handle record. */
typedef struct PRT* PRTHANDLE;

/* Result codes of the library (bit 29 set). */
#define PRT_NO_ERROR 0u
#define PRT_NOT_OPENED 0x20000001u           /* "Call PrtOpen() first" */
#define PRT_NOT_CLAIMED 0x20000002u          /* "Call PrtClaim() first" */
#define PRT_COMMUNICATION_BROKEN 0x20000003u /* offline, no printer information, or read failed */

/* Answer types delivered by PrtRead. A control sequence ESC [ params I F has
 * the type I * 256 + F; the short answers are their letters' codes. */
#define PRT_BEL_L 0x074Cu           /* acknowledgement of a load-mode switch */
#define PRT_READY_TO_LOAD 0x4D4F44u /* ESC M O D: the loader is ready */
#define PRT_MOD_ID 0x4944u          /* ESC I D ... ;  module identifiers */
#define PRT_SETTING_VALUE 0x2575u   /* ESC [ code ; value % u */
#define PRT_CONTROL_POINT 0x2174u
#define PRT_GLOBAL_STATUS 0x217Au
#define PRT_MSR_TRACK 0x2272u
#define PRT_DOCUMENT_WIDTH 0x2274u
#define PRT_SPECIAL_MESSAGES 0x227Au
#define PRT_MSR_WRITE_STATE 0x2372u
#define PRT_PRINTING_UNIT 0x237Au
#define PRT_CONTROL_POINT_II 0x2974u

/* Most parameters a single answer delivers. */
#define PRT_MAX_PARAMS 32

/* Port control code for the serial line speed (4-byte input: baud rate). */
#define IOCTL_SERIAL_SET_BAUD_RATE 0x001B0004u

NORVIK_API DWORD PrtOpenW(PRTHANDLE* pHandle, const char16_t* wszPrinterName);
NORVIK_API DWORD PrtOpenA(PRTHANDLE* pHandle, const char* szPrinterName);
NORVIK_API DWORD PrtClaim(PRTHANDLE hPrt, DWORD dwClaimTimeout);
NORVIK_API DWORD PrtRelease(PRTHANDLE hPrt);
NORVIK_API DWORD PrtWrite(PRTHANDLE hPrt, const char* pcWriteData, LONG dwBytesToWrite,
                          DWORD* pdwBytesWritten);
NORVIK_API DWORD PrtRead(PRTHANDLE hPrt, DWORD dwWaitTime, DWORD* pdwType, LONG* alParam,
                         DWORD* pdwArraySize, char* pcReadData, DWORD* pdwReadDataLen);
NORVIK_API DWORD PrtIoCtlW(PRTHANDLE hPrt, DWORD dwIoCtl, const char16_t* wszValue,
                           const void* pInBuffer, DWORD dwInLen, void* pOutBuffer,
                           DWORD* pdwOutLen);
NORVIK_API DWORD PrtIoCtlA(PRTHANDLE hPrt, DWORD dwIoCtl, const char* szValue,
                           const void* pInBuffer, DWORD dwInLen, void* pOutBuffer,
                           DWORD* pdwOutLen);
NORVIK_API DWORD PrtClose(PRTHANDLE* pHandle);

/* The second entry set: the same operations. pPrtOpenA takes the address of
 * a variable that holds pHandle. */
NORVIK_API DWORD pPrtOpenW(PRTHANDLE* pHandle, const char16_t* wszPrinterName);
NORVIK_API DWORD pPrtOpenA(PRTHANDLE** ppHandle, const char* szPrinterName);
NORVIK_API DWORD pPrtClaim(PRTHANDLE hPrt, DWORD dwClaimTimeout);
NORVIK_API DWORD pPrtRelease(PRTHANDLE hPrt);
NORVIK_API DWORD pPrtWrite(PRTHANDLE hPrt, const char* pcWriteData, LONG dwBytesToWrite,
                           DWORD* pdwBytesWritten);
NORVIK_API DWORD pPrtRead(PRTHANDLE hPrt, DWORD dwWaitTime, DWORD* pdwType, LONG* alParam,
                          DWORD* pdwArraySize, char* pcReadData, DWORD* pdwReadDataLen);
NORVIK_API DWORD pPrtIoCtlW(PRTHANDLE hPrt, DWORD dwIoCtl, const char16_t* wszValue,
                            const void* pInBuffer, DWORD dwInLen, void* pOutBuffer,
                            DWORD* pdwOutLen);
NORVIK_API DWORD pPrtIoCtlA(PRTHANDLE hPrt, DWORD dwIoCtl, const char* szValue,
                            const void* pInBuffer, DWORD dwInLen, void* pOutBuffer,
                            DWORD* pdwOutLen);
NORVIK_API DWORD pPrtClose(PRTHANDLE* pHandle);

#ifdef __cplusplus
}
#endif

#endif /* NORVIK_PRT_API_H */
