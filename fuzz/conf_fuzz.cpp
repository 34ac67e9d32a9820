// Fuzz target for the INI reader and the settings-file generator: the input
// is a file of any bytes. It is read with CConf, then used as the template
// of a settings file whose values come from its own table, and the settings
// file is read back.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "conf/conf.h"
#include "conf/conf_generator.h"
#include "qtl/text.h"

namespace {

// A private temporary folder with the input and output files, removed when
// the fuzzer ends.
class FuzzFiles {
  public:
    FuzzFiles() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/conf_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            abort();
        }
        m_dir = pattern;
        m_input = m_dir + "/input.ref";
        m_output = m_dir + "/output.ini";
    }
    ~FuzzFiles() {
        unlink(m_input.c_str());
        unlink(m_output.c_str());
        rmdir(m_dir.c_str());
    }

    const std::string& Input() const { return m_input; }
    const std::string& Output() const { return m_output; }

  private:
    std::string m_dir;
    std::string m_input;
    std::string m_output;
};

std::tm FixedTime() {
    std::tm time{};
    time.tm_mday = 1;
    time.tm_year = 100;
    return time;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFiles files;
    std::FILE* input = std::fopen(files.Input().c_str(), "wb");
    if (input == nullptr) {
        abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, input) != size) {
        abort();
    }
    std::fclose(input);

    const std::u16string inputPath = qtl::Utf8ToUtf16(files.Input());
    const std::u16string outputPath = qtl::Utf8ToUtf16(files.Output());

    CConf table(inputPath);
    std::size_t count = 0;
    for (auto& [key, value] : table) {
        // Every character comes from one byte.
        for (const char16_t c : key + value) {
            if (c > 0xFF) {
                abort();
            }
        }
        value += u'1';  // replaceable in place
        ++count;
    }
    if (count != table.GetCount()) {
        abort();
    }

    const IniHeader header{"NAME",  "Quintal 7300", "A.MOD", nullptr, "B.FRM",
                           "T.TBF", nullptr,        "D.MSR", nullptr};
    const CConfGenerator generator(inputPath, outputPath, table, header, FixedTime);
    if (!generator.IsWritten()) {
        abort();
    }

    // The header block always yields its twelve [LOAD] keys when read back.
    const CConf readBack(outputPath);
    static const char16_t* const kLoadKeys[] = {
        u"[LOAD]MODFILE", u"[LOAD]MODREV", u"[LOAD]FRMFILE", u"[LOAD]FNTREV",
        u"[LOAD]TBFFILE", u"[LOAD]TBFREV", u"[LOAD]PGAFILE", u"[LOAD]PGAREV",
        u"[LOAD]MSRFILE", u"[LOAD]MSRREV", u"[LOAD]MICFILE", u"[LOAD]MICREV"};
    std::size_t found = 0;
    for (const auto& entry : readBack) {
        for (const char16_t* key : kLoadKeys) {
            found += entry.first == key ? 1 : 0;
        }
    }
    if (found != std::size(kLoadKeys)) {
        abort();
    }
    return 0;
}
