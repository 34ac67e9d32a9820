// The client side of the language-monitor interface: the process-wide
// binding to the port monitor's endpoint and the remote procedures, each a
// plain call that never throws.
//
// Every procedure answers an RpcOutcome: either the procedure's own result
// (raised false) or an "RPC exception" (raised true) that the caller turns
// into its result: 1722 nothing listens at the endpoint, 1723 the monitor
// refused the connection (too many connections), 1726 the connection
// was lost during the call, 1780 a required pointer is null, 1775 a null
// context handle was given, 87 a length is negative or beyond the transport's
// maxima. These client-side checks are made before anything is sent.
//
// Calls of different threads never wait for each other: each call borrows an
// idle connection of a small per-process pool (or makes a new one), so the
// read thread's portRead never holds up a portWrite or portIoCtl of the
// caller's thread.
#pragma once

#include <string>

#include "api/prt_record.h"
#include "qtl/win_types.h"

namespace norvik {

struct RpcOutcome {
    DWORD code;
    bool raised;
};

// Makes the process-wide binding ("ncalrpc:HOST[tvqtllm]") unless it exists.
// Traces under the label "BindingToLM". Connects nothing.
DWORD BindingToLM(PRT* prt);
bool IsBound();
// Frees the string binding and the binding handle (closing the pooled
// connections), tracing failures under the label "PrtClose"; the bound mark
// is cleared in any case.
void ReleaseBinding();
// The composed string binding while bound, else an empty text.
std::string StringBinding();

RpcOutcome portConnect(PortContextHandle* phPort, const char16_t* printerName, LONG processId);
// Hands back 0 in *phPort when the monitor closed the connection.
RpcOutcome portDisconnect(PortContextHandle* phPort);
RpcOutcome portClaim(PortContextHandle hPort, LONG claimTimeoutMs);
RpcOutcome portRelease(PortContextHandle hPort);
// All bytes in one call; *written tells how many went out.
RpcOutcome portWrite(PortContextHandle hPort, const BYTE* data, LONG count, LONG* written);
// *inOutLen: in the capacity, out the number of bytes read (0 when none).
RpcOutcome portRead(PortContextHandle hPort, BYTE* buffer, LONG* inOutLen);
RpcOutcome portIoCtl(PortContextHandle hPort, LONG code, const char16_t* value, const BYTE* in,
                     LONG inLen, BYTE* out, LONG* inOutOutLen);

}  // namespace norvik
