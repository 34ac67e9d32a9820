// Fuzz target for the reader of an old history file: the input is a whole
// history.jsonl of any bytes, split into lines as the import splits it, and
// each line read as a record (bounded nesting, bounded length) with the
// members the import takes from it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qtl/history/jsonl_lines.h"
#include "qtl/history/record.h"
#include "qtl/history/record_reader.h"
#include "qtl/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qtl::UniqueFd fd(::memfd_create("history.jsonl", MFD_CLOEXEC));
    if (fd.get() < 0) {
        std::abort();
    }
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd.get(), data + done, size - done);
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd.get(), 0, SEEK_SET);
    // A small bound, so that the fuzzer reaches the cut of long lines.
    history::ForEachLine(fd.get(), 4096, [](std::string_view line) {
        if (const auto record = history::ReadRecord(line)) {
            (void)history::MsOfUtcTime(history::TextMember(*record, "started"));
            (void)history::TextMember(*record, "user");
            (void)record->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        }
        return true;
    });
    return 0;
}
