/*
 * Passes debug text to the shared line writer under the QTL_DEBUG_OUTPUT name with standard
 * error's descriptor, wide text converted to UTF-8 first.
 */
#include "qtl/debug_output.h"

#include <unistd.h>

#include "line_sink.h"
#include "qtl/text.h"

void OutputDebugStringA(const char* text) {
    qtl::detail::WriteLine("QTL_DEBUG_OUTPUT", STDERR_FILENO, text != nullptr ? text : "");
}

void OutputDebugStringW(const char16_t* text) {
    const std::string utf8 = qtl::Utf16ToUtf8(qtl::U16View(text));
    qtl::detail::WriteLine("QTL_DEBUG_OUTPUT", STDERR_FILENO, utf8);
}
