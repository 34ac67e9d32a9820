/*
 * Tests CheckSignature with signatures made by test keys. The fixture writes a firmware file into
 * a scratch folder; a test signs it directly or through a signed SHA256SUMS list, may then spoil
 * something, and calls Check, which passes the path, the bytes as they are now and the trusted key
 * files. The order matters: a change made before signing would be covered by the signature and go
 * unnoticed. Faults are told apart by their BadSignature value and by the text of the reason.
 */
#include "qtl/trust/signature_check.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <array>
#include <fstream>
#include <iterator>

#include "qtl/testing/signing_keys.h"

namespace qtl::trust {
namespace {

using qtl::testing::TestKeys;

std::vector<char> Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the next step reads it.
void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string HexSha256(const std::vector<char>& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    std::string text;
    for (std::uint8_t byte : digest) {
        static constexpr char kHex[] = "0123456789abcdef";
        // The high four bits come first: 0x5a gives 5 and then 10, written "5a".
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

// A firmware file in a folder of its own, signed as each case needs.
class SignatureCheckTest : public ::testing::Test {
  protected:
    SignatureCheckTest() : keys_(TestKeys::Get()), file_(folder_.path() / "QTLFW210.MOD") {
        // The text takes 34 bytes and the filler 300, so the file has 334 bytes, enough for the
        // offset that ChangeOneByte uses.
        Write(file_, "$MOD$QTL7300 FW 2.10 QTLFW210.MOD\n" + std::string(300, '\x5a'));
    }

    // Reads the file again on each call, so a change made since the last call is seen.
    SignatureVerdict Check() const {
        return CheckSignature(file_, Bytes(file_), keys_.trustedKeyFiles);
    }

    // Changes one byte of the file after it was signed.
    void ChangeOneByte() const {
        std::vector<char> bytes = Bytes(file_);
        // Offset 40 lies in the filler after the 34-byte text, where 0x5a becomes 0x5b. The size
        // stays the same, and a second call would undo the change.
        bytes[40] ^= 0x01;
        std::ofstream(file_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Writes a list of one line and signs it, replacing an earlier list and its signature. The
    // digest is the caller's, so the list can name another file or go stale when the file changes
    // later.
    void WriteChecksumList(const std::string& name, const std::string& digest) const {
        Write(folder_.path() / "SHA256SUMS", digest + "  " + name + "\n");
        keys_.Sign(qtl::testing::kTrusted, folder_.path() / "SHA256SUMS",
                   folder_.path() / "SHA256SUMS.sig", false);
    }

    // Has to stay declared before file_, because members are initialised in this order and file_
    // is built from the folder's path.
    qtl::testing::ScratchFolder folder_;
    const TestKeys& keys_;
    std::filesystem::path file_;
};

TEST_F(SignatureCheckTest, AFileWithoutSignatureIsUnsigned) {
    const SignatureVerdict verdict = Check();
    EXPECT_EQ(verdict.state, SignatureState::kUnsigned);
    EXPECT_EQ(verdict.Text(), "unsigned");
}

TEST_F(SignatureCheckTest, GoodBinaryAndArmoredSignaturesNameTheSigner) {
    for (const bool armor : {false, true}) {
        const std::filesystem::path sig = file_.string() + (armor ? ".asc" : ".sig");
        keys_.Sign(qtl::testing::kTrusted, file_, sig, armor);
        const SignatureVerdict verdict = Check();
        ASSERT_EQ(verdict.state, SignatureState::kGood) << verdict.reason;
        EXPECT_EQ(verdict.signer.fingerprint, keys_.trustedFingerprint);
        EXPECT_EQ(verdict.Text(),
                  "signed by Site Signer <signer@example.com> (" + keys_.trustedFingerprint + ")");
        EXPECT_EQ(verdict.signatureFile, sig);
        // Without this the second pass would find the signatures of both forms beside the file,
        // and could not show which one was used.
        std::filesystem::remove(sig);
    }
}

TEST_F(SignatureCheckTest, AGoodChecksumListThatNamesTheFileProvesIt) {
    WriteChecksumList("QTLFW210.MOD", HexSha256(Bytes(file_)));
    const SignatureVerdict verdict = Check();
    ASSERT_EQ(verdict.state, SignatureState::kGood) << verdict.reason;
    EXPECT_EQ(verdict.signer.email, "signer@example.com");
    // The file has no signature of its own here, so the verdict names the signature of the list.
    EXPECT_EQ(verdict.signatureFile, folder_.path() / "SHA256SUMS.sig");
}

TEST_F(SignatureCheckTest, ChecksumListFaultsEachHaveTheirOwnReason) {
    // The digest is right and only the name differs, so a match by digest alone would wrongly
    // pass.
    WriteChecksumList("OTHER.MOD", HexSha256(Bytes(file_)));
    SignatureVerdict verdict = Check();
    EXPECT_EQ(verdict.bad, BadSignature::kNotListed);
    EXPECT_NE(verdict.reason.find("does not name QTLFW210.MOD"), std::string::npos);

    WriteChecksumList("QTLFW210.MOD", HexSha256(Bytes(file_)));
    // The list was signed with the digest of the old bytes. Its signature still holds, and the
    // fault lies in the comparison of digests.
    ChangeOneByte();
    verdict = Check();
    EXPECT_EQ(verdict.bad, BadSignature::kDigestDiffers);

    // A list changed after it was signed.
    Write(folder_.path() / "SHA256SUMS", HexSha256(Bytes(file_)) + "  QTLFW210.MOD\n");
    // The list now holds the digest of the changed file, so the digests agree. Only the list's
    // signature, made over the earlier text, can still show the fault.
    verdict = Check();
    EXPECT_EQ(verdict.bad, BadSignature::kChangedBytes);
}

struct BadCase {
    const char* what;
    const char* signer;
    bool changeByte;
    bool signedMessage;
    BadSignature expected;
    const char* reasonPart;
};

// Takes the parameter through WithParamInterface, since SignatureCheckTest already brings in
// ::testing::Test and TestWithParam would add it a second time.
class BadSignatureTest : public SignatureCheckTest,
                         public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadSignatureTest, EachFaultHasItsOwnReason) {
    const BadCase& c = GetParam();
    // Signing comes before the change; the other way round the signature would cover the changed
    // byte and be good.
    keys_.Sign(c.signer, file_, file_.string() + ".sig", false, c.signedMessage);
    if (c.changeByte) {
        ChangeOneByte();
    }
    const SignatureVerdict verdict = Check();
    EXPECT_EQ(verdict.state, SignatureState::kBad) << c.what;
    EXPECT_EQ(verdict.bad, c.expected) << c.what << ": " << verdict.reason;
    EXPECT_NE(verdict.Text().find(c.reasonPart), std::string::npos) << verdict.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadSignatureTest,
    ::testing::Values(BadCase{"one changed byte", qtl::testing::kTrusted, true, false,
                              BadSignature::kChangedBytes, "the file or the signature was changed"},
                      BadCase{"untrusted key", qtl::testing::kStranger, false, false,
                              BadSignature::kUnknownKey, "a key the site does not trust"},
                      BadCase{"expired key", qtl::testing::kExpired, false, false,
                              BadSignature::kExpiredKey, "expired key"},
                      BadCase{"revoked key", qtl::testing::kRevoked, false, false,
                              BadSignature::kRevokedKey, "revoked key"},
                      BadCase{"signed message", qtl::testing::kTrusted, false, true,
                              BadSignature::kNotDetached,
                              "is a signed message, not a detached signature"}));

TEST_F(SignatureCheckTest, ASignatureFileThatIsNoSignatureIsDamaged) {
    // The second string has an explicit length, and the third makes an empty signature file, which
    // counts as damaged and not as unsigned.
    for (const std::string& junk :
         {std::string("not a signature\n"), std::string("\x89\x01\x02", 3), std::string()}) {
        Write(file_.string() + ".sig", junk);
        const SignatureVerdict verdict = Check();
        EXPECT_EQ(verdict.bad, BadSignature::kDamaged) << verdict.reason;
    }
}

TEST_F(SignatureCheckTest, TheSnapshotIsCheckedNotTheFileOnDisk) {
    keys_.Sign(qtl::testing::kTrusted, file_, file_.string() + ".sig", false);
    std::vector<char> snapshot = Bytes(file_);
    // Only the bytes in memory get longer. The file on disk still matches its signature, so a good
    // verdict would mean that the disk was read instead.
    snapshot.push_back('!');
    EXPECT_EQ(CheckSignature(file_, snapshot, keys_.trustedKeyFiles).bad,
              BadSignature::kChangedBytes);
}

TEST_F(SignatureCheckTest, WithoutTrustedKeysNoSignatureIsGood) {
    keys_.Sign(qtl::testing::kTrusted, file_, file_.string() + ".sig", false);
    // The signature is correct, but with no key to check it against the signer is unknown; an
    // empty key list does not mean that any signer will do.
    EXPECT_EQ(CheckSignature(file_, Bytes(file_), {}).bad, BadSignature::kUnknownKey);
}

}  // namespace
}  // namespace qtl::trust
