// Reading a registry file: the encoding and header, then line by line into
// the hive. Nothing in the file can make reading fail, recurse or run long:
// broken lines are counted and skipped, every size is bounded.
#include <algorithm>
#include <string>
#include <string_view>

#include "qtl/registry.h"
#include "qtl/text.h"
#include "registry_builder.h"
#include "registry_codec.h"
#include "registry_entry.h"
#include "registry_path.h"

namespace qtl::registry {

namespace {

constexpr std::string_view kVersion5Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view kVersion4Header = "REGEDIT4";

template <typename Char>
bool IsSpace(Char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

template <typename Char>
std::basic_string_view<Char> Trim(std::basic_string_view<Char> text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits text into lines at LF; a CR before the LF is left on the line
// (callers trim it).
template <typename Char>
class LineReader {
  public:
    explicit LineReader(std::basic_string_view<Char> text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    std::basic_string_view<Char> Next() {
        const std::size_t end = text_.find(Char('\n'), pos_);
        const std::size_t stop = end == std::basic_string_view<Char>::npos ? text_.size() : end;
        const auto line = text_.substr(pos_, stop - pos_);
        pos_ = stop + 1;
        return line;
    }
    std::size_t position() const { return pos_ < text_.size() ? pos_ : text_.size(); }

  private:
    std::basic_string_view<Char> text_;
    std::size_t pos_ = 0;
};

struct HeaderLine {
    bool found = false;  // a line that is not blank
    bool version4 = false;
    bool valid = false;
    bool crlf = false;
    std::size_t bodyStart = 0;  // after the header line
    std::size_t bodyLine = 1;   // number of the first line after the header
};

template <typename Char>
HeaderLine FindHeader(std::basic_string_view<Char> text) {
    HeaderLine header;
    LineReader<Char> lines(text);
    while (!lines.AtEnd()) {
        const auto raw = lines.Next();
        const auto line = Trim(raw);
        ++header.bodyLine;
        if (line.empty()) {
            continue;
        }
        header.found = true;
        header.bodyStart = lines.position();
        header.crlf = !raw.empty() && raw.back() == Char('\r');
        const auto matches = [&line](std::string_view expected) {
            return line.size() == expected.size() &&
                   std::equal(line.begin(), line.end(), expected.begin(),
                              [](Char a, char b) { return a == Char(b); });
        };
        header.version4 = matches(kVersion4Header);
        header.valid = header.version4 || matches(kVersion5Header);
        break;
    }
    return header;
}

// Reads the lines after the header into the builder.
// `keptBytes`: the body came from UTF-8 with invalid bytes kept (see
// DecodeUtf8KeepingBytes).
// Lines that cannot be read go to `unread`, with the key they follow.
std::size_t ReadBody(std::u16string_view body, std::size_t firstLine, bool eightBitText,
                     bool keptBytes, HiveBuilder& builder, std::vector<UnreadLine>& unread) {
    std::size_t skipped = 0;
    LineReader<char16_t> lines(body);
    std::u16string logical;
    std::size_t number = firstLine - 1;
    // The last key read. Lines after a broken key line stay with it (that
    // line keeps them out of every key when the file is read again); other
    // lines outside every key go to the top of the file.
    std::u16string anchor;
    bool afterBrokenKey = false;
    std::vector<std::u16string_view> raw;  // with a CR at the end where it had one
    const auto next = [&] {
        ++number;
        const std::u16string_view line = lines.Next();
        raw.push_back(line);
        return Trim(line);
    };
    const auto unreadLine = [](std::size_t at, std::u16string anchorKey, std::u16string_view text,
                               bool comment) {
        const bool crlf = !text.empty() && text.back() == u'\r';
        if (crlf) {
            text.remove_suffix(1);
        }
        return UnreadLine{at, std::move(anchorKey), std::u16string(text), comment, crlf};
    };
    const auto keep = [&](bool outsideKeys) {
        const std::size_t first = number + 1 - raw.size();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            unread.push_back(unreadLine(first + i,
                                        outsideKeys && !afterBrokenKey ? std::u16string() : anchor,
                                        raw[i], false));
        }
        // An entry that went on to the end of the file: a blank line after
        // it keeps what is written after it from joining it.
        const auto opened = raw.empty() ? std::u16string_view() : Trim(raw.front());
        const bool valueLine =
            !opened.empty() && (opened.front() == u'"' || opened.front() == u'@');
        if (valueLine && Trim(raw.back()).ends_with(u'\\') && lines.AtEnd()) {
            unread.push_back(UnreadLine{number, unread.back().anchor, {}, true, false});
        }
    };
    while (!lines.AtEnd()) {
        raw.clear();
        std::u16string_view line = next();
        if (line.empty()) {
            continue;
        }
        if (line.front() == u';') {
            unread.push_back(unreadLine(number, anchor, raw.back(), true));
            continue;
        }
        const bool isKeyLine = line.front() == u'[';
        // Value lines go on when they end with a backslash.
        bool tooLong = line.size() > detail::kMaxLineChars;
        logical.clear();
        bool continued = false;
        if (line.front() == u'"' || line.front() == u'@') {
            while (line.back() == u'\\') {
                continued = true;
                line.remove_suffix(1);
                tooLong = tooLong || logical.size() + line.size() > detail::kMaxLineChars;
                if (!tooLong) {
                    logical.append(line);
                }
                // The end of the file ends the entry as an empty line does:
                // written back, the entry is followed by one, and must read
                // the same then.
                if (lines.AtEnd()) {
                    line = {};
                    break;
                }
                line = next();
                if (line.empty()) {
                    break;
                }
            }
        }
        tooLong = tooLong || logical.size() + line.size() > detail::kMaxLineChars;
        if (!tooLong) {
            logical.append(line);
        }
        if (tooLong || logical.find(u'\0') != std::u16string::npos) {
            ++skipped;
            if (isKeyLine) {
                builder.EndKey();
                afterBrokenKey = true;
            }
            keep(!builder.HasCurrentKey());
            continue;
        }
        if (keptBytes && continued) {
            // Kept bytes from the ends of joined lines may now stand side by
            // side: read them as the file will hold them when written back.
            logical = detail::DecodeUtf8KeepingBytes(detail::EncodeUtf8KeepingBytes(logical));
        }
        detail::Entry entry = detail::ParseEntry(logical, eightBitText);
        switch (entry.kind) {
            case detail::Entry::Kind::Key:
                builder.BeginKey(entry.path);
                anchor = entry.path;
                afterBrokenKey = false;
                break;
            case detail::Entry::Kind::DeleteKey:
                builder.DeleteTree(entry.path);
                afterBrokenKey = false;
                break;
            case detail::Entry::Kind::Value:
            case detail::Entry::Kind::DeleteValue:
                if (!builder.HasCurrentKey()) {
                    ++skipped;
                    keep(true);
                } else if (entry.kind == detail::Entry::Kind::Value) {
                    builder.SetValue(std::move(entry.value));
                } else {
                    builder.DeleteValue(entry.value.name);
                }
                break;
            case detail::Entry::Kind::Broken:
                ++skipped;
                // Values after a broken key line must not land in the key before.
                if (isKeyLine) {
                    builder.EndKey();
                    afterBrokenKey = true;
                }
                keep(!builder.HasCurrentKey());
                break;
        }
    }
    return skipped;
}

}  // namespace

Hive Hive::Parse(std::string_view bytes) {
    Hive hive;
    std::u16string text;
    HeaderLine header;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        hive.encoding_ = Encoding::Utf16Le;
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) {
            ++hive.skipped_;  // a lone last byte
        }
        text.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        }
        header = FindHeader<char16_t>(text);
        text.erase(0, header.bodyStart);
    } else {
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            bytes.remove_prefix(3);
        }
        header = FindHeader<char>(bytes);
        const std::string_view body = bytes.substr(header.bodyStart);
        if (header.version4) {
            hive.encoding_ = Encoding::Ansi;
            hive.latin1_ = !IsValidUtf8(body);
            text = hive.latin1_ ? Latin1ToUtf16(body) : Utf8ToUtf16(body);
        } else if (header.valid) {
            // Invalid bytes are kept, so that writing the file back gives them
            // unchanged.
            text = detail::DecodeUtf8KeepingBytes(body);
        }
    }
    hive.crlf_ = header.crlf;
    if (!header.found) {
        return hive;  // an empty file is an empty registry
    }
    if (!header.valid) {
        Hive unknown;
        unknown.recognized_ = false;
        unknown.skipped_ = 1;
        return unknown;
    }
    HiveBuilder builder;
    hive.skipped_ += ReadBody(text, header.bodyLine, hive.encoding_ == Encoding::Ansi,
                              hive.encoding_ == Encoding::Utf8, builder, hive.unread_);
    builder.MoveInto(hive);
    return hive;
}

}  // namespace qtl::registry
