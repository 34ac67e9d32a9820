/*
 * Looks for a detached OpenPGP signature that covers a download and turns GnuPG's answer into a
 * SignatureVerdict. CheckSignature tries a signature of the file itself, then a signed SHA256SUMS
 * in the same folder, and the first signature file that exists settles the result. VerifyDetached
 * serves both cases: it opens a fresh GnupgHome, imports the policy's keys, verifies, and passes
 * each signature through Judge and ReasonFor. A check that cannot be carried out ends as kBad, so
 * it is not mistaken for a file without a signature.
 */
#include "qtl/trust/signature_check.h"

#include <gpgme.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "gnupg_home.h"
#include "qtl/digest/sha256.h"
#include "qtl/regular_file.h"
#include "qtl/trust/checksum_list.h"

namespace qtl::trust {

namespace {

// Signatures and checksum lists are small; anything larger is not one.
constexpr std::int64_t kSignatureLimit = 1024 * 1024;
constexpr std::int64_t kChecksumListLimit = 4 * 1024 * 1024;
constexpr std::int64_t kKeyLimit = 1024 * 1024;

// Releases a gpgme_data_t when the scope ends.
class Data {
  public:
    Data() = default;
    ~Data() {
        if (data_ != nullptr) {
            gpgme_data_release(data_);
        }
    }
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    gpgme_data_t* out() { return &data_; }
    gpgme_data_t get() const { return data_; }

  private:
    gpgme_data_t data_ = nullptr;
};

// Only ENOENT counts as absent. A dangling link exists for lstat, and an error such as EACCES also
// counts as existing, so a signature that cannot be reached leads to a bad verdict instead of
// being passed over.
bool Exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

SignatureVerdict Bad(BadSignature why, std::string reason, const std::filesystem::path& sig) {
    SignatureVerdict verdict;
    verdict.state = SignatureState::kBad;
    verdict.bad = why;
    verdict.reason = std::move(reason);
    verdict.signatureFile = sig;
    return verdict;
}

std::optional<std::vector<char>> ReadSmallFile(const std::filesystem::path& path,
                                               std::int64_t limit, std::string& why) {
    FileSnapshot snapshot = ReadFileSnapshot(path.string(), limit);
    if (snapshot.status == FileSnapshot::Status::kOk) {
        return std::move(snapshot.bytes);
    }
    // The snapshot's own text is replaced for an oversized file so that the limit is named: 1024 *
    // 1024 bytes reads as "1024 KiB".
    why = snapshot.status == FileSnapshot::Status::kTooLarge
              ? "it is larger than " + std::to_string(limit / 1024) + " KiB"
              : snapshot.why;
    return std::nullopt;
}

// Returns an empty string on success. One key file that cannot be read stops the whole check, even
// if another file holds the signer's key.
std::string ImportKeys(gpgme_ctx_t context, const std::vector<std::filesystem::path>& keyFiles) {
    for (const std::filesystem::path& file : keyFiles) {
        std::string why;
        std::optional<std::vector<char>> key = ReadSmallFile(file, kKeyLimit, why);
        if (!key) {
            return "cannot read the trusted key " + file.string() + ": " + why;
        }
        Data data;
        if (gpgme_data_new_from_mem(data.out(), key->data(), key->size(), 0) != 0) {
            return "cannot hand the trusted key " + file.string() + " to GnuPG";
        }
        // A file that holds no key imports nothing; it then simply trusts no one.
        gpgme_op_import(context, data.get());
    }
    return {};
}

// Fills `signer` and returns "NAME <EMAIL> (FINGERPRINT)", leaving out the parts that are not
// known. When the key is not in the keyring, only the fingerprint from the signature remains.
std::string SignerText(gpgme_ctx_t context, const char* fingerprint, Signer& signer) {
    signer.fingerprint = fingerprint != nullptr ? fingerprint : "";
    gpgme_key_t key = nullptr;
    if (fingerprint != nullptr && gpgme_get_key(context, fingerprint, &key, 0) == 0 &&
        key != nullptr) {
        // The signature may come from a subkey; key->fpr is the fingerprint of the primary key,
        // which is the one people compare.
        if (key->fpr != nullptr) {
            signer.fingerprint = key->fpr;
        }
        if (key->uids != nullptr) {
            signer.name = key->uids->name != nullptr ? key->uids->name : "";
            signer.email = key->uids->email != nullptr ? key->uids->email : "";
        }
        gpgme_key_unref(key);
    }
    std::string text = signer.name;
    if (!signer.email.empty()) {
        text += (text.empty() ? "<" : " <") + signer.email + ">";
    }
    return (text.empty() ? "" : text + " ") + "(" + signer.fingerprint + ")";
}

// Judges one signature; kNone for a good one.
BadSignature Judge(const gpgme_signature_t sig) {
    // The status also carries the error's source, so the bare code is taken out before it is
    // compared.
    const gpgme_err_code_t code = gpgme_err_code(sig->status);
    // The key's own state is tested before the plain code, so a signature that matches the bytes
    // is still bad when its key is flagged as revoked or expired. Revoked is tested first and wins
    // when both flags are set.
    if (code == GPG_ERR_CERT_REVOKED || (sig->summary & GPGME_SIGSUM_KEY_REVOKED) != 0) {
        return BadSignature::kRevokedKey;
    }
    if (code == GPG_ERR_KEY_EXPIRED || (sig->summary & GPGME_SIGSUM_KEY_EXPIRED) != 0) {
        return BadSignature::kExpiredKey;
    }
    switch (code) {
        case GPG_ERR_NO_ERROR:
            return BadSignature::kNone;
        case GPG_ERR_BAD_SIGNATURE:
            return BadSignature::kChangedBytes;
        case GPG_ERR_NO_PUBKEY:
            return BadSignature::kUnknownKey;
        case GPG_ERR_SIG_EXPIRED:
            return BadSignature::kExpiredSignature;
        default:
            return BadSignature::kCannotCheck;
    }
}

std::string ReasonFor(BadSignature why, const std::string& signer, const std::string& sigName,
                      const std::string& what) {
    switch (why) {
        case BadSignature::kChangedBytes:
            return "the signature " + sigName + " does not match " + what +
                   ": the file or the signature was changed";
        case BadSignature::kUnknownKey:
            return "signed by a key the site does not trust " + signer +
                   "; an administrator installs trusted keys in the policy's trusted-keys folder";
        case BadSignature::kExpiredKey:
            return "signed by an expired key " + signer;
        case BadSignature::kRevokedKey:
            return "signed by a revoked key " + signer;
        case BadSignature::kExpiredSignature:
            return "the signature " + sigName + " has expired (" + signer + ")";
        default:
            return "the signature " + sigName + " could not be checked";
    }
}

// Verifies the detached signature `sigBytes` over `signedBytes`; on success
// fills `verdict` as good.
SignatureVerdict VerifyDetached(std::span<const char> signedBytes,
                                const std::vector<char>& sigBytes,
                                const std::filesystem::path& sigFile, const std::string& what,
                                const std::vector<std::filesystem::path>& keyFiles) {
    const std::string sigName = sigFile.filename().string();
    GnupgHome home;
    // Both tests are needed: the home can hold a context and still carry an error, when GnuPG
    // could not be pointed at the private folder.
    if (home.context() == nullptr || !home.error().empty()) {
        return Bad(BadSignature::kCannotCheck, "cannot check signatures: " + home.error(), sigFile);
    }
    if (std::string why = ImportKeys(home.context(), keyFiles); !why.empty()) {
        return Bad(BadSignature::kCannotCheck, why, sigFile);
    }
    // Both objects are declared after `home`, so they are released before its context. The last
    // argument 0 below makes GPGME read the caller's buffers without copying them, so those
    // buffers must stay alive until the verification is done.
    Data sig;
    Data text;
    if (gpgme_data_new_from_mem(sig.out(), sigBytes.data(), sigBytes.size(), 0) != 0 ||
        gpgme_data_new_from_mem(text.out(), signedBytes.data(), signedBytes.size(), 0) != 0) {
        return Bad(BadSignature::kCannotCheck, "cannot hand " + what + " to GnuPG", sigFile);
    }
    // A signed message carries its own text, so verifying it would say nothing about
    // `signedBytes`. Only a bare signature goes on to the verification.
    switch (gpgme_data_identify(sig.get(), 0)) {
        case GPGME_DATA_TYPE_PGP_SIGNATURE:
            break;
        case GPGME_DATA_TYPE_PGP_SIGNED:
        case GPGME_DATA_TYPE_PGP_ENCRYPTED:
        case GPGME_DATA_TYPE_PGP_OTHER:
            return Bad(BadSignature::kNotDetached,
                       sigName + " is a signed message, not a detached signature of " + what +
                           " (make one with gpg --detach-sign)",
                       sigFile);
        default:
            return Bad(BadSignature::kDamaged, sigName + " is damaged or is no OpenPGP signature",
                       sigFile);
    }
    // Verification reads from the current position, so the signature is put back to its start
    // after the look at its type.
    gpgme_data_seek(sig.get(), 0, SEEK_SET);
    // A zero return means only that the operation ran. Whether a signature matched is found in the
    // status of each one in the result.
    if (gpgme_op_verify(home.context(), sig.get(), text.get(), nullptr) != 0) {
        return Bad(BadSignature::kDamaged, sigName + " is damaged or is no OpenPGP signature",
                   sigFile);
    }
    const gpgme_verify_result_t result = gpgme_op_verify_result(home.context());
    if (result == nullptr || result->signatures == nullptr) {
        return Bad(BadSignature::kDamaged, sigName + " holds no signature", sigFile);
    }
    std::optional<SignatureVerdict> firstBad;
    // One good signature is enough, wherever it stands in the list. Otherwise the first bad one is
    // reported: unknown key then good gives good, expired key then unknown key gives expired key.
    for (gpgme_signature_t s = result->signatures; s != nullptr; s = s->next) {
        Signer signer;
        const std::string signerText = SignerText(home.context(), s->fpr, signer);
        const BadSignature why = Judge(s);
        if (why == BadSignature::kNone) {
            SignatureVerdict good;
            good.state = SignatureState::kGood;
            good.signatureFile = sigFile;
            good.signer = std::move(signer);
            return good;
        }
        if (!firstBad) {
            firstBad = Bad(why, ReasonFor(why, signerText, sigName, what), sigFile);
            firstBad->signer = std::move(signer);
        }
    }
    // The list held at least one signature and none was good, so firstBad has a value here.
    return *firstBad;
}

}  // namespace

std::string SignatureVerdict::Text() const {
    switch (state) {
        case SignatureState::kGood: {
            std::string text = "signed by " + signer.name;
            if (!signer.email.empty()) {
                text += " <" + signer.email + ">";
            }
            return text + " (" + signer.fingerprint + ")";
        }
        case SignatureState::kUnsigned:
            return "unsigned";
        case SignatureState::kBad:
            break;
    }
    return reason;
}

SignatureVerdict CheckSignature(const std::filesystem::path& file, std::span<const char> bytes,
                                const std::vector<std::filesystem::path>& keyFiles) {
    const std::string fileName = file.filename().string();
    for (const char* suffix : {".sig", ".asc"}) {
        std::filesystem::path sigFile = file;
        // The suffix is added to the whole name and does not replace the extension: "job.bin" is
        // looked up as "job.bin.sig", then as "job.bin.asc".
        sigFile += suffix;
        if (!Exists(sigFile)) {
            continue;
        }
        std::string why;
        std::optional<std::vector<char>> sig = ReadSmallFile(sigFile, kSignatureLimit, why);
        // A signature that exists but cannot be read, or is over the limit, is a bad one; the
        // search does not move on to the next suffix.
        if (!sig) {
            return Bad(BadSignature::kDamaged,
                       "cannot read the signature " + sigFile.string() + ": " + why, sigFile);
        }
        // This verdict is final. A bad .sig is not made up for by a good .asc or by a signed
        // checksum list.
        return VerifyDetached(bytes, *sig, sigFile, fileName, keyFiles);
    }
    // A bare file name has an empty parent path, which stands for the current folder.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const std::filesystem::path list = folder / "SHA256SUMS";
    for (const char* suffix : {".sig", ".asc"}) {
        std::filesystem::path sigFile = list;
        sigFile += suffix;
        // The list's signature is what starts this branch; a SHA256SUMS without one is ignored and
        // the file counts as having no signature.
        if (!Exists(sigFile)) {
            continue;
        }
        std::string why;
        std::optional<std::vector<char>> sig = ReadSmallFile(sigFile, kSignatureLimit, why);
        if (!sig) {
            return Bad(BadSignature::kDamaged,
                       "cannot read the signature " + sigFile.string() + ": " + why, sigFile);
        }
        // The list is read once, and the same buffer is verified and then searched, so the digest
        // comes from the bytes that were signed.
        std::optional<std::vector<char>> sums = ReadSmallFile(list, kChecksumListLimit, why);
        if (!sums) {
            return Bad(BadSignature::kDamaged,
                       "cannot read the checksum list " + list.string() + ": " + why, sigFile);
        }
        SignatureVerdict verdict = VerifyDetached(*sums, *sig, sigFile, "SHA256SUMS", keyFiles);
        // Nothing in the list is used until its signature is good, and a bad signature on the list
        // counts against the file.
        if (verdict.state != SignatureState::kGood) {
            return verdict;
        }
        const std::optional<std::string> listed =
            DigestListedFor(std::string_view(sums->data(), sums->size()), fileName);
        // This also covers a list that names the file twice with different digests, since
        // DigestListedFor gives no digest for that.
        if (!listed) {
            return Bad(BadSignature::kNotListed,
                       "the signed checksum list " + list.string() + " does not name " + fileName,
                       sigFile);
        }
        // The digest is taken over the caller's bytes, not over a new read of the file. The
        // comparison is exact text, and the listed digest has already been put in lower case.
        if (*listed != qtl::digest::Sha256Hex(std::string_view(bytes.data(), bytes.size()))) {
            return Bad(BadSignature::kDigestDiffers,
                       "the SHA-256 of " + fileName + " differs from the one in the signed " +
                           list.string() + ": the file was changed",
                       sigFile);
        }
        verdict.signatureFile = sigFile;
        return verdict;
    }
    return {};
}

}  // namespace qtl::trust
