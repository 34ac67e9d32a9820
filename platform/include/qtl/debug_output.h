// The debugger output: one line per call, to standard error, or appended to
// the file named by QTL_DEBUG_OUTPUT when that variable is set. A line end is
// added when the text has none. Writes from several threads or processes never
// interleave within a line.
#pragma once

void OutputDebugStringA(const char* text);
void OutputDebugStringW(const char16_t* text);
