// Fuzz target for what comes from outside with a download file: the name of
// the file, a SHA256SUMS list and a signature file. The input is split at
// its first two NUL bytes into a file name, a checksum list and signature
// bytes; the list is searched for the name, and the signature bytes are
// checked as the file's detached signature (with no trusted keys, so that
// every input ends in a verdict without a key of its own).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "qtl/trust/checksum_list.h"
#include "qtl/trust/signature_check.h"

namespace {

// A private folder with the download file and its signature, removed when
// the fuzzer ends.
class FuzzFolder {
  public:
    FuzzFolder() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/trust_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            abort();
        }
        path = pattern;
        std::ofstream(path / "QTLFW210.MOD") << "$MOD$QTL7300 FW 2.10";
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

std::string_view TakeUntilNul(std::string_view& rest) {
    const std::size_t nul = rest.find('\0');
    const std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFolder folder;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view name = TakeUntilNul(rest);
    const std::string_view list = TakeUntilNul(rest);
    const std::optional<std::string> digest = qtl::trust::DigestListedFor(list, name);
    if (digest && digest->size() != 64) {
        abort();
    }
    if (rest.empty()) {
        return 0;
    }
    const std::filesystem::path file = folder.path / "QTLFW210.MOD";
    std::ofstream(folder.path / "QTLFW210.MOD.sig", std::ios::binary | std::ios::trunc)
        .write(rest.data(), static_cast<std::streamsize>(rest.size()));
    const std::string bytes = "$MOD$QTL7300 FW 2.10";
    const qtl::trust::SignatureVerdict verdict =
        qtl::trust::CheckSignature(file, std::span<const char>(bytes.data(), bytes.size()), {});
    // Without trusted keys nothing can be good.
    if (verdict.state == qtl::trust::SignatureState::kGood || verdict.Text().empty()) {
        abort();
    }
    return 0;
}
