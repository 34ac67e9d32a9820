// Text from outside (printer names, identifiers, paths, answers) shown to a
// person: control characters are made visible so that a hostile text cannot
// move the cursor, clear the screen or hide what follows it.
#pragma once

#include <string>
#include <string_view>

namespace qtl {

// UTF-8 in, UTF-8 out. C0 controls and DEL become `\xNN` ("\x1b" for ESC),
// C1 controls and the characters that reorder or break lines (bidirectional
// overrides and isolates, U+2028, U+2029) become `\uNNNN`, and every byte
// that is not part of valid UTF-8 becomes `\xNN`. All other text, spaces and
// backslashes included, is kept as it is.
std::string VisibleText(std::string_view text);

// The same, but line feeds are kept: for a message built of lines whose
// outside parts were already passed through VisibleText.
std::string VisibleLines(std::string_view text);

// The same for UTF-16 text (what the dialog shows); a lone surrogate becomes
// `\uNNNN`.
std::u16string VisibleText(std::u16string_view text);
std::u16string VisibleLines(std::u16string_view text);

}  // namespace qtl
