// Checks the OpenPGP signature of a download file against the site's trusted
// keys, never against anybody's own keyring: the keys are imported into a
// private GnuPG home made for the check and removed after it.
//
// A file FILE is signed by a detached signature beside it (FILE.sig, binary,
// or FILE.asc, armored), or by a signed checksum list in its folder
// (SHA256SUMS with SHA256SUMS.sig or SHA256SUMS.asc) that names it. The first
// of these that exists decides; the bytes checked are the caller's snapshot
// of the file, the same bytes that are then sent.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qtl::trust {

enum class SignatureState {
    kGood,      // a good signature by a trusted, unexpired, unrevoked key
    kUnsigned,  // no signature and no checksum list names the file
    kBad,       // a signature is there but does not prove the file
};

// Why a present signature does not prove the file.
enum class BadSignature {
    kNone,
    kChangedBytes,  // the signature is over other bytes
    kUnknownKey,    // made by a key the site does not trust
    kExpiredKey,
    kRevokedKey,
    kExpiredSignature,
    kNotDetached,    // a signed message in place of a detached signature
    kDamaged,        // not an OpenPGP signature, or cut short
    kNotListed,      // the checksum list does not name the file
    kDigestDiffers,  // the checksum list gives another SHA-256
    kCannotCheck,    // GnuPG could not be run, or a signature file not read
};

struct Signer {
    std::string name;
    std::string email;
    std::string fingerprint;
};

struct SignatureVerdict {
    SignatureState state = SignatureState::kUnsigned;
    BadSignature bad = BadSignature::kNone;
    std::filesystem::path signatureFile;  // the file that decided, if any
    Signer signer;                        // for a good signature
    std::string reason;                   // for a bad one: what is wrong

    // "signed by NAME <mail> (FINGERPRINT)", "unsigned", or the reason.
    std::string Text() const;
};

// Checks `bytes`, the contents of `file`, with the keys of `keyFiles`.
SignatureVerdict CheckSignature(const std::filesystem::path& file, std::span<const char> bytes,
                                const std::vector<std::filesystem::path>& keyFiles);

}  // namespace qtl::trust
