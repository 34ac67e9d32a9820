// SHA-256, to name the exact file an operation sent or wrote in the history.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command_status.h"

namespace carrow_cli {

class Sha256 {
  public:
    Sha256();
    void Update(std::string_view data);
    // The digest as 64 lower-case hexadecimal digits; the object is used up.
    std::string FinishHex();

  private:
    void Block(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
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
