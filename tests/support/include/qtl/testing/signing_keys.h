// OpenPGP keys made for tests and benchmarks in a GnuPG home of their own: a trusted
// signer, a stranger, a signer whose key has expired and one whose key was
// revoked. The public keys of all but the stranger lie in a trusted-keys
// folder, as an administrator would install them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qtl::testing {

// A folder of the test's own, removed with everything in it at the end.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class TestKeys {
  public:
    // Makes the keys once per process; later calls return the same set.
    static const TestKeys& Get();

    // Signs `file` with the key of `who` (its e-mail address): a detached
    // signature, armored or binary, written to `out`; or, with
    // `signedMessage`, a whole signed message in its place.
    void Sign(const std::string& who, const std::filesystem::path& file,
              const std::filesystem::path& out, bool armor, bool signedMessage = false) const;

    std::vector<std::filesystem::path> trustedKeyFiles;
    std::filesystem::path home;
    std::string trustedFingerprint;

    ~TestKeys();
    TestKeys(const TestKeys&) = delete;
    TestKeys& operator=(const TestKeys&) = delete;

  private:
    TestKeys();
    std::filesystem::path base_;
};

inline constexpr const char* kTrusted = "signer@example.com";
inline constexpr const char* kStranger = "stranger@example.com";
inline constexpr const char* kExpired = "old@example.com";
inline constexpr const char* kRevoked = "gone@example.com";

}  // namespace qtl::testing
