// SHA-256, to name the exact file an operation sent or wrote in the history.
// The digest itself comes from nettle, the project's one digest library.
#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "command_status.h"

namespace carrow_cli {

class Sha256 {
  public:
    Sha256();
    void Update(std::string_view data);
    // The digest as 64 lower-case hexadecimal digits; the object starts over.
    std::string FinishHex();

  private:
    sha256_ctx context_{};
};

std::string Sha256Hex(std::string_view data);

struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;  // hexadecimal
};

// The size and digest of the file at `path`, read in pieces; a failure says
// why it cannot be read.
Expected<FileDigest> DigestFile(const std::string& path);

}  // namespace carrow_cli
