/*
 * Feeds bytes piece by piece into a nettle SHA-256 context and turns the finished digest into hex
 * text. Sha256Hex does this for bytes in memory, DigestFile for a file read through one fixed
 * buffer, so file size does not affect memory use.
 */
#include "qtl/digest/sha256.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "qtl/regular_file.h"
#include "qtl/unique_fd.h"

namespace qtl::digest {

Sha256::Sha256() {
    sha256_init(&context_);
}

void Sha256::Update(std::string_view data) {
    sha256_update(&context_, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
}

std::string Sha256::FinishHex() {
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    // nettle also resets the context here, so the object can take new data without another
    // sha256_init.
    sha256_digest(&context_, digest.size(), digest.data());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // High half first: 0xBA gives kDigits[11], 'b', then kDigits[10], 'a'.
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xF]);
    }
    return hex;
}

std::string Sha256Hex(std::string_view data) {
    Sha256 digest;
    digest.Update(data);
    return digest.FinishHex();
}

std::optional<FileDigest> DigestFile(const std::string& path, std::string& why) {
    const qtl::UniqueFd fd(qtl::OpenRegularFile(path, why));
    if (!fd) {
        return std::nullopt;
    }
    Sha256 digest;
    FileDigest facts;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        // A signal interrupted the read before it took any bytes, so repeating it loses nothing.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        digest.Update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        // Counted from the bytes hashed, so size and digest agree even if the file grows
        // meanwhile.
        facts.size += static_cast<std::uint64_t>(n);
    }
    facts.sha256 = digest.FinishHex();
    return facts;
}

}  // namespace qtl::digest
