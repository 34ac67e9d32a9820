// Fuzz target for the reader of a download file's module record: the input
// is a download file of any bytes. The search over the whole data and the
// search over the data in pieces (as a file is read in blocks) must find the
// same record, and a record found is printable text that ends with the
// module type's extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "download_verdict.h"

namespace {

constexpr std::string_view kExtensions[] = {".MOD", ".FRM", ".FNT", ".TBF", ".PGA", ".MSR"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the pieces' size (1 to 256 bytes).
    const std::size_t piece = size == 0 ? 1 : 1 + static_cast<std::size_t>(data[0]);
    for (const std::string_view extension : kExtensions) {
        const std::optional<std::string> whole = carrow_verdict::FindModuleRecord(bytes, extension);
        carrow_verdict::ModuleRecordScanner scanner(extension);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            scanner.Feed(bytes.substr(at, piece));
        }
        scanner.Finish();
        if (whole != scanner.Record()) {
            std::abort();
        }
        if (whole) {
            if (whole->size() > carrow_verdict::kMaxRecordLength ||
                whole->size() <= extension.size() ||
                whole->compare(whole->size() - extension.size(), extension.size(), extension) !=
                    0) {
                std::abort();
            }
            for (const char c : *whole) {
                if (c < 0x20 || c > 0x7E || c == ';') {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
