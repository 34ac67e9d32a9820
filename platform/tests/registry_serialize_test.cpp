// Writing registry files: every value type survives a write and a read in
// every encoding, the file keeps its encoding, and the text is what a person
// editing the file expects.
#include <functional>
#include <string>
#include <vector>

#include "registry_test_support.h"

namespace {

using qtl::registry::Encoding;
using qtl::registry::Hive;
using qtl::registry::Value;
using registry_test::Bytes;
using registry_test::ExpectSameHive;
using registry_test::Utf16Data;

// Values that stress the written form: escapes, text that cannot be quoted,
// sizes that do not match the type, and data long enough to wrap.
std::vector<Value> AwkwardValues() {
    std::vector<BYTE> big(300);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<BYTE>(i * 7);
    }
    return {
        qtl::registry::StringValue(u"", u"default"),
        qtl::registry::StringValue(u"quote\"back\\slash", u"C:\\dir \"x\" \u00fc\u20ac"),
        qtl::registry::StringValue(u"empty", u""),
        qtl::registry::StringValue(u"unc\\", u"\\\\server\\share\\"),
        qtl::registry::StringValue(u"path", u"%SystemRoot%\\x", REG_EXPAND_SZ),
        qtl::registry::MultiStringValue(u"multi", {u"USB", u"BTH\u00e9", u"\u20ac"}),
        qtl::registry::DwordValue(u"dword", 0xA0B0C0D0u),
        Value{u"qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        Value{u"binary", REG_BINARY, big},
        Value{u"nothing", REG_NONE, {}},
        Value{u"odd type", 0x12345u, Bytes({9})},
        Value{u"short dword", REG_DWORD, Bytes({1, 2, 3})},
        Value{u"no terminator", REG_SZ, Utf16Data(u"abc")},
        Value{u"line break", REG_SZ, Utf16Data(std::u16string(u"a\r\nb\0", 5))},
        Value{u"inner zero", REG_SZ, Utf16Data(std::u16string(u"a\0b\0", 4))},
        Value{u"-", REG_SZ, Utf16Data(std::u16string(u"-\0", 2))},
    };
}

Hive EmptyHive(const std::string& header) {
    return Hive::Parse(header);
}

struct FormatCase {
    const char* name;
    std::string header;  // the file a hive in this format comes from
    Encoding encoding;
};

const FormatCase kFormats[] = {
    {"new", "", Encoding::Utf8},
    {"version 5, UTF-8, CRLF", "Windows Registry Editor Version 5.00\r\n", Encoding::Utf8},
    {"version 5, UTF-16LE", registry_test::Utf16File(u"Windows Registry Editor Version 5.00\r\n"),
     Encoding::Utf16Le},
    {"REGEDIT4, UTF-8", "REGEDIT4\n", Encoding::Ansi},
    {"REGEDIT4, Latin-1", "REGEDIT4\n; \xE9\n", Encoding::Ansi},
};

bool FitsLatin1(const Value& v) {
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ && v.type != REG_MULTI_SZ) {
        return true;
    }
    for (std::size_t i = 1; i < v.data.size(); i += 2) {
        if (v.data[i] != 0) {
            return false;
        }
    }
    return true;
}

// Also with only values that Latin-1 can carry, so that a Latin-1 file
// stays Latin-1.
TEST(RegistrySerialize, EveryTypeSurvivesAWriteAndARead) {
    for (const auto& format : kFormats) {
        for (const bool latin1Only : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (latin1Only ? ", Latin-1 values" : ""));
            Hive hive = EmptyHive(format.header);
            auto& key = hive.CreateKey(u"HKLM\\SOFTWARE\\Talvik [x]\\\u00c9 ]");
            for (auto& value : AwkwardValues()) {
                if (!latin1Only || FitsLatin1(value)) {
                    key.SetValue(value);
                }
            }
            hive.CreateKey(u"HKEY_LOCAL_MACHINE\\Empty Key");
            const std::string written = hive.Serialize();
            const Hive back = Hive::Parse(written);
            EXPECT_EQ(back.skipped(), 0u);
            EXPECT_EQ(back.encoding(), format.encoding);
            ExpectSameHive(hive, back);
            EXPECT_EQ(back.Serialize(), written);
            if (latin1Only && format.header.find('\xE9') != std::string::npos) {
                EXPECT_NE(written.find('\xC9'), std::string::npos) << "not Latin-1";
            }
        }
    }
}

TEST(RegistrySerialize, FilesKeepTheirEncodingAndLineEnds) {
    const std::string body = "[HKLM\\K]\r\n\"v\"=\"\xFC\"\r\n";
    {
        const Hive hive = Hive::Parse(registry_test::Utf16File(
            u"Windows Registry Editor Version 5.00\r\n\r\n[HKLM\\K]\r\n\"v\"=\"\u00fc\"\r\n"));
        EXPECT_EQ(hive.Serialize(),
                  registry_test::Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                           u"[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"\u00fc\"\r\n"));
    }
    {
        const Hive latin1 = Hive::Parse("REGEDIT4\r\n\r\n" + body);
        EXPECT_EQ(latin1.Serialize(),
                  "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"\xFC\"\r\n");
    }
    {
        const Hive utf8 = Hive::Parse("REGEDIT4\n\n[HKLM\\K]\n\"v\"=\"\xC3\xBC\"\n");
        EXPECT_EQ(utf8.Serialize(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"\xC3\xBC\"\n");
    }
}

TEST(RegistrySerialize, NewHiveIsVersion5Utf8WithLineFeeds) {
    Hive hive;
    auto& printers = hive.CreateKey(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers");
    printers.SetValue(qtl::registry::StringValue(u"Default", u"QTL7300"));
    auto& printer = hive.CreateKey(
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QTL7300");
    printer.SetValue(qtl::registry::StringValue(u"Port", u"USB001"));
    printer.SetValue(qtl::registry::DwordValue(u"Attributes", 0x400));
    printer.SetValue(Value{u"Blob", REG_BINARY, std::vector<BYTE>(30, 0xAB)});
    printer.SetValue(qtl::registry::MultiStringValue(u"Ports", {u"A"}));
    EXPECT_EQ(hive.Serialize(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers]\n"
              "\"Default\"=\"QTL7300\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QTL7300]\n"
              "\"Port\"=\"USB001\"\n"
              "\"Attributes\"=dword:00000400\n"
              "\"Blob\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
              "  ab,ab,ab,ab,ab,ab,ab,ab\n"
              "\"Ports\"=hex(7):41,00,00,00,00,00\n");
}

TEST(RegistrySerialize, Regedit4WritesTextDataAsEightBitText) {
    Hive hive = Hive::Parse("REGEDIT4\n\xE9\n");  // a Latin-1 file (the broken line stays)
    hive.CreateKey(u"HKLM\\K").SetValue(qtl::registry::MultiStringValue(u"m", {u"\u00e9"}));
    EXPECT_EQ(hive.Serialize(),
              "REGEDIT4\n\xE9\n\n[HKEY_LOCAL_MACHINE\\K]\n\"m\"=hex(7):e9,00,00\n");
}

TEST(RegistrySerialize, Latin1TextThatWouldReadAsUtf8IsWrittenAsUtf8) {
    // "Ã©" in Latin-1 is the UTF-8 form of "é": written as Latin-1 it would
    // come back as the wrong text.
    Hive hive = Hive::Parse("REGEDIT4\n; \xFF\n");
    hive.CreateKey(u"HKLM\\K").SetValue(qtl::registry::StringValue(u"v", u"\u00c3\u00a9"));
    const Hive back = Hive::Parse(hive.Serialize());
    EXPECT_EQ(qtl::registry::AsString(back.Keys().at(0).values.at(0)), u"\u00c3\u00a9");
}

TEST(RegistrySerialize, Regedit4FallsBackToVersion5WhenEightBitTextCannotCarryTheData) {
    const std::vector<Value> values = {
        Value{u"odd", REG_EXPAND_SZ, Bytes({0x41, 0x00, 0x42})},
        Value{u"lone surrogate", REG_SZ, Utf16Data(std::u16string(u"\xD800\0", 2))},
    };
    for (const auto& value : values) {
        Hive hive = Hive::Parse("REGEDIT4\n");
        hive.CreateKey(u"HKLM\\K").SetValue(value);
        const std::string written = hive.Serialize();
        EXPECT_TRUE(written.starts_with("Windows Registry Editor Version 5.00\n"));
        ExpectSameHive(hive, Hive::Parse(written));
    }
}

TEST(RegistrySerialize, UnpairedSurrogatesSurviveOnlyInUtf16Files) {
    Hive hive = Hive::Parse(registry_test::Utf16File(u"Windows Registry Editor Version 5.00\n"));
    hive.CreateKey(u"HKLM\\K\xDC00")
        .SetValue(Value{u"v\xD800", REG_SZ, Utf16Data(std::u16string(u"\xDBFF\0", 2))});
    ExpectSameHive(hive, Hive::Parse(hive.Serialize()));
}

// Names and texts with bytes that are not valid UTF-8 (a Latin-1 name in a
// UTF-8 file, a cut sequence, an overlong form) are written back byte for
// byte, not as U+FFFD.
TEST(RegistrySerialize, InvalidUtf8BytesAreWrittenBackAsTheyWere) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    const std::string files[] = {
        header +
            "\n[HKEY_LOCAL_MACHINE\\Dr\xFC"
            "cker]\n\"Port\"=\"COM1:\"\n",
        header + "\n[HKEY_LOCAL_MACHINE\\K]\n\"n\xE9\"=\"caf\xE9 \xE2\x82\"\n",
        header + "\n[HKEY_LOCAL_MACHINE\\K\xC0\xAF\xED\xA0\x80\xF4\x90]\n@=dword:00000001\n",
        header + "\n[HKEY_LOCAL_MACHINE\\\xC3\xA9 \xC3]\n\"\xA9\"=hex:01\n",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Hive hive = Hive::Parse(file);
        EXPECT_EQ(hive.skipped(), 0u);
        EXPECT_EQ(hive.Serialize(), file);
    }
}

// Text that could not come back the same way in UTF-8 (kept bytes that side by
// side form a character, other unpaired surrogates) is written as hex data,
// and lines joined with a backslash are read as they will be written.
TEST(RegistrySerialize, TextOnlyQuotedWhenItReadsBackTheSame) {
    Hive hive = EmptyHive("");
    hive.CreateKey(u"HKEY_LOCAL_MACHINE\\K")
        .SetValue(Value{u"pair", REG_SZ, Utf16Data(std::u16string(u"\xDCC3\xDCA9\0", 3))});
    hive.CreateKey(u"HKEY_LOCAL_MACHINE\\K")
        .SetValue(Value{u"lone", REG_SZ, Utf16Data(std::u16string(u"\xD800\0", 2))});
    const std::string written = hive.Serialize();
    EXPECT_EQ(written.find('\xC3'), std::string::npos) << written;
    ExpectSameHive(hive, Hive::Parse(written));

    const std::string joined =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n"
        "\"v\"=\"a\xC3\\\n  \xA9\"\n";
    const Hive first = Hive::Parse(joined);
    const std::string again = first.Serialize();
    ExpectSameHive(first, Hive::Parse(again));
    EXPECT_EQ(Hive::Parse(again).Serialize(), again);
}

// A value line that ends with a backslash at the very end of the file goes on
// into nothing: it reads as it does with an empty line behind it, which is
// how it is written back.
TEST(RegistrySerialize, ABackslashAtTheEndOfTheFileEndsTheEntry) {
    const std::string header = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n";
    for (const std::string entry :
         {"\"\"=hex:\\", "\"d\"=dword:00000001\\", "\"s\"=\"a\\", "@=hex:01,\\"}) {
        SCOPED_TRACE(entry);
        const Hive first = Hive::Parse(header + entry);
        EXPECT_EQ(first.skipped(), Hive::Parse(header + entry + "\n\n").skipped());
        ExpectSameHive(first, Hive::Parse(header + entry + "\n\n"));
        const std::string written = first.Serialize();
        const Hive second = Hive::Parse(written);
        ExpectSameHive(first, second);
        EXPECT_EQ(second.unreadLines().size(), first.unreadLines().size());
        EXPECT_EQ(second.Serialize(), written);
    }
}

}  // namespace

namespace {

// A hand-edited table with one-character typos: a value without its closing
// quote inside a key, a key line without its "]" (whose values then belong to
// no key), and a comment.
constexpr std::string_view kTypoTable =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\P\\Talvik A]\r\n"
    "\"Port\"=\"COM1:\r\n"
    "\"Device\"=\"/dev/ttyS0\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\P\\Talvik B\r\n"
    "\"Port\"=\"COM2:\"\r\n"
    "; Talvik C is the new one\r\n"
    "[HKEY_LOCAL_MACHINE\\P\\Talvik C]\r\n"
    "\"Port\"=\"COM3:\"\r\n";

bool Holds(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(RegistryUnreadLines, TyposAreKeptByteForByteAcrossRewrites) {
    const Hive hive = Hive::Parse(kTypoTable);
    std::vector<std::size_t> numbers;
    for (const auto& line : hive.unreadLines()) {
        if (!line.comment) {
            numbers.push_back(line.number);
        }
    }
    EXPECT_EQ(numbers, (std::vector<std::size_t>{4, 7, 8}));
    const std::string warning = qtl::registry::UnreadLinesWarning(hive);
    EXPECT_TRUE(Holds(warning, "3 lines that cannot be read (line 4, 7, 8)")) << warning;
    EXPECT_EQ(qtl::registry::UnreadLinesWarning(Hive::Parse("REGEDIT4\n; note\n")), "");

    struct Case {
        const char* name;
        std::function<void(Hive&)> change;
    };
    const Case cases[] = {
        {"a printer added",
         [](Hive& h) {
             h.CreateKey(u"HKLM\\P\\Talvik D")
                 .SetValue(qtl::registry::StringValue(u"Port", u"COM4:"));
         }},
        {"the key of a typo removed", [](Hive& h) { h.DeleteTree(u"HKLM\\P\\Talvik A"); }},
        {"the key before the broken key line removed",
         [](Hive& h) {
             h.DeleteTree(u"HKLM\\P\\Talvik A");
             h.DeleteTree(u"HKLM\\P\\Talvik C");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hive changed = Hive::Parse(kTypoTable);
        c.change(changed);
        const std::string text = changed.Serialize();
        for (std::string_view line :
             {"\"Port\"=\"COM1:\r\n", "[HKEY_LOCAL_MACHINE\\P\\Talvik B\r\n\"Port\"=\"COM2:\"\r\n",
              "; Talvik C is the new one\r\n"}) {
            EXPECT_TRUE(Holds(text, line)) << text;
        }
        // Read again: the same lines are unread, and the values after the
        // broken key line still belong to no key.
        const Hive again = Hive::Parse(text);
        ASSERT_EQ(again.unreadLines().size(), hive.unreadLines().size()) << text;
        for (const auto& key : again.Keys()) {
            const auto* port = key.FindValue(u"Port");
            EXPECT_FALSE(port != nullptr && port->data == Utf16Data(u"COM2:")) << text;
        }
        EXPECT_EQ(again.Serialize(), text);
    }
}

}  // namespace
