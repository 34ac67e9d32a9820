// Test fixture of the library: a temporary folder with the log file, the
// debugger output and a registry file with the printer table, the scripted
// printer reset and the shared status variables cleared.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "carrow_api.h"
#include "fake_prt.h"
#include "log_file.h"
#include "qtl/testing/file_text.h"
#include "qtl/testing/printer_commands.h"
#include "qtl/text.h"

namespace carrow::testing {

using qtl::testing::kAskIdentifiers;
using qtl::testing::kEnterOther;
using qtl::testing::kEnterUsb;
using qtl::testing::kLeave;
using qtl::testing::ReadFileText;

// The printers of the table (printer names compare without regard to case,
// so no two may differ in case only).
inline constexpr char16_t kUsbPrinter[] = u"Talvik USB";                  // "USB001"
inline constexpr char16_t kComPrinter[] = u"Talvik COM";                  // "COM1:"
inline constexpr char16_t kLptPrinter[] = u"Talvik LPT";                  // "LPT1:"
inline constexpr char16_t kLowerUsbPrinter[] = u"Talvik lower-case USB";  // "usb001"
inline constexpr char16_t kNoPortPrinter[] = u"Talvik without port";      // no Port value

inline constexpr char kPrinterTable[] =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Talvik "
    "USB]\r\n\"Port\"=\"USB001\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Talvik "
    "COM]\r\n\"Port\"=\"COM1:\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Talvik "
    "LPT]\r\n\"Port\"=\"LPT1:\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Talvik "
    "lower-case USB]\r\n\"Port\"=\"usb001\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Talvik "
    "without port]\r\n\"Model\"=\"QTL7300\"\r\n";

class CarrowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/carrow-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        setenv("QTL_DEBUG_OUTPUT", (folder_ / "debug.txt").c_str(), 1);
        std::ofstream(folder_ / "registry.reg", std::ios::binary) << kPrinterTable;
        setenv("QTL_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
        log_ = std::make_unique<CLogFile>((folder_ / "Carrow.log").string());
        fake::Reset();
        nDownloadProgress.store(0.0f);
        m_sStaticSTS.store(nullptr);
    }

    void TearDown() override {
        log_.reset();
        unsetenv("QTL_DEBUG_OUTPUT");
        unsetenv("QTL_REGISTRY");
        std::filesystem::remove_all(folder_);
    }

    std::string LogText() {
        log_->Flush();
        return ReadFileText(folder_ / "Carrow.log");
    }

    // The texts of the log's entries, without their time prefixes ("hh:mm:ss:
    // \t"), in order. An entry without a line end runs on into the next one,
    // so the split follows the prefixes, not the lines.
    std::vector<std::string> Entries() {
        const std::string text = LogText();
        std::vector<std::string> entries;
        std::size_t at = text.find('\n', text.find('\n') + 1);  // behind the two header lines
        at = at == std::string::npos ? text.size() : at + 1;
        while (at < text.size()) {
            const std::size_t body = at + 11;  // "hh:mm:ss: \t"
            std::size_t next = body;
            while ((next = text.find(": \t", next)) != std::string::npos &&
                   !(next >= 8 && IsTimePrefix(text, next - 8))) {
                ++next;
            }
            const std::size_t end = next == std::string::npos ? text.size() : next - 8;
            entries.push_back(text.substr(body, end - body));
            at = end;
        }
        return entries;
    }

    bool Logged(const std::string& entry) {
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    // Lines of the debugger output.
    std::vector<std::string> DebugLines() const {
        std::ifstream in(folder_ / "debug.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static std::u16string Status() { return std::u16string(qtl::U16View(m_sStaticSTS.load())); }

    // Writes a file of `size` bytes (byte i = 'a' + i % 26) into the folder.
    std::u16string MakeFile(const std::string& name, std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>('a' + i % 26);
        }
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        fileBytes_ = bytes;
        return qtl::Utf8ToUtf16((folder_ / name).string());
    }

    static bool IsTimePrefix(const std::string& text, std::size_t at) {
        auto digit = [&](std::size_t i) { return text[at + i] >= '0' && text[at + i] <= '9'; };
        return digit(0) && digit(1) && text[at + 2] == ':' && digit(3) && digit(4) &&
               text[at + 5] == ':' && digit(6) && digit(7);
    }

    std::filesystem::path folder_;
    std::unique_ptr<CLogFile> log_;
    std::string fileBytes_;
};

}  // namespace carrow::testing
