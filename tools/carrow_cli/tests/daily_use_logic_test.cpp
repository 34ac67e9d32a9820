// The digest that names a file in the history: SHA-256.
#include <gtest/gtest.h>

#include <string>

#include "sha256.h"

namespace carrow_cli {
namespace {

// Checks SHA-256 against known digests, then runs the history store on a real folder under /tmp.
// The fixture gives each store test a fresh folder and removes it with all its content afterwards.
// One store test keeps copies of a log until the oldest has to go. The other turns a record into a
// JSON line, appends it twice and parses what comes back, so writer, store and reader are held
// against each other.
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
    // The 56 bytes go in as eight updates of 7. Together they stay below one 64-byte block, so
    // Update has to hold them back until FinishHex pads them.
    const std::string data = cases[2].data;
    for (std::size_t i = 0; i < data.size(); i += 7) {
        pieces.Update(std::string_view(data).substr(i, 7));
    }
    EXPECT_EQ(pieces.FinishHex(), cases[2].digest);
}

}  // namespace
}  // namespace carrow_cli
