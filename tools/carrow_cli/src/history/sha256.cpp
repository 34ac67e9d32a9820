/*
 * Calls the shared digest helper and turns its failure text into a Failure with kExitFailure.
 */
#include "sha256.h"

namespace carrow_cli {

Expected<FileDigest> DigestFile(const std::string& path) {
    std::string why;
    std::optional<FileDigest> digest = qtl::digest::DigestFile(path, why);
    if (!digest) {
        return Failure{kExitFailure, why};
    }
    return std::move(*digest);
}

}  // namespace carrow_cli
