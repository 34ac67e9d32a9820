// The digest that names a file in the history and in a list of sums.
#include "qtl/digest/sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "qtl/testing/signing_keys.h"

namespace qtl::digest {
namespace {

TEST(Sha256Test, KnownDigests) {
    struct Case {
        std::string data;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Two blocks: the padding does not fit behind 56 bytes.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256Hex(c.data), c.digest) << c.data.size() << " bytes";
    }
    // Fed in uneven pieces, the digest is the same.
    Sha256 pieces;
    const std::string data = cases[2].data;
    for (std::size_t i = 0; i < data.size(); i += 7) {
        pieces.Update(std::string_view(data).substr(i, 7));
    }
    EXPECT_EQ(pieces.FinishHex(), cases[2].digest);
}

TEST(Sha256Test, DigestsAFileLargerThanOneReadAndRefusesWhatIsNoFile) {
    const qtl::testing::ScratchFolder folder;
    const std::string file = (folder.path() / "module.MOD").string();
    std::ofstream(file, std::ios::binary) << std::string(1000000, 'a');
    std::string why;
    const std::optional<FileDigest> digest = DigestFile(file, why);
    ASSERT_TRUE(digest) << why;
    EXPECT_EQ(digest->size, 1000000u);
    EXPECT_EQ(digest->sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // Neither a missing file nor a FIFO without a writer gives a digest, and
    // the FIFO is refused at once rather than waited on.
    const std::string fifo = (folder.path() / "pipe.MOD").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {(folder.path() / "missing.MOD").string(), fifo}) {
        why.clear();
        EXPECT_FALSE(DigestFile(path, why)) << path;
        EXPECT_FALSE(why.empty()) << path;
    }
}

}  // namespace
}  // namespace qtl::digest
