// Fixture of the settings-transfer tests: a connected settings loader, a
// scripted printer that answers parameter queries from a table, and small
// reference and settings files in the test's folder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "carrow_test_support.h"
#include "conf/conf.h"
#include "ini_loader.h"

namespace carrow::testing {

inline const std::string kClosing = "1B 5B 33 30 30 2F 75";
inline const std::string kFinal = "1B 58 02 00";

class IniLoaderTest : public CarrowTest {
  protected:
    void SetUp() override {
        CarrowTest::SetUp();
        ASSERT_EQ(loader_.ConnectPrinter(kComPrinter), 0u);
        fake::Fake().calls.clear();
    }

    // The printer answers the query of `code` (decimal, as on the wire) with
    // `value`.
    static void Parameter(long code, LONG value) {
        fake::Fake().ReplyTo(
            "\x1B[" + std::to_string(code) + "%u",
            {fake::Answer{PRT_SETTING_VALUE, {static_cast<LONG>(code), value}, {}}});
    }

    // Writes `content` to a file in the test's folder; returns its path.
    std::u16string WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(folder_ / name, std::ios::binary) << content;
        return Path(name);
    }
    std::u16string Path(const std::string& name) const {
        return qtl::Utf8ToUtf16((folder_ / name).string());
    }

    // Every write the printer took, as hex.
    static std::vector<std::string> Writes() {
        std::vector<std::string> out;
        for (const auto& write : fake::Fake().writes) {
            out.push_back(fake::Hex(write));
        }
        return out;
    }

    // The table of a settings file as CConf reads it, without the header
    // block's [LOAD] entries.
    std::map<std::u16string, std::u16string> Values(const std::string& name) const {
        const CConf conf(Path(name));
        std::map<std::u16string, std::u16string> out;
        for (const auto& [key, value] : conf) {
            if (key.rfind(u"[LOAD]", 0) != 0) {
                out.emplace(key, value);
            }
        }
        return out;
    }

    // Reads the settings with a header that carries no texts.
    DWORD Read(const std::u16string& reference, const std::u16string& settings) {
        return loader_.ReadINI(reference.c_str(), IniHeader{}, settings.c_str());
    }

    CQTLINILoader loader_;
};

}  // namespace carrow::testing
