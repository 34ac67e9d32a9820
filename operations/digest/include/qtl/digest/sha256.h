// SHA-256 as 64 lower-case hexadecimal digits, for the history's record of
// the exact file an operation sent or wrote and for the signature check's
// list of sums. The digest itself comes from nettle, the project's one digest
// library; this is the one place that turns it into text.
#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qtl::digest {

class Sha256 {
  public:
    Sha256();
    void Update(std::string_view data);
    // The digest of everything given so far; the object starts over.
    std::string FinishHex();

  private:
    sha256_ctx context_{};
};

std::string Sha256Hex(std::string_view data);

struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;  // hexadecimal
};

// The size and digest of the regular file at `path`, read in pieces. None,
// with `why` saying so, when it cannot be opened or read; a FIFO or device is
// refused without waiting on it.
std::optional<FileDigest> DigestFile(const std::string& path, std::string& why);

}  // namespace qtl::digest
