// The size and SHA-256 that name the exact file an operation sent or wrote
// in the history: the shared digest helper, with its failure in carrow's
// terms.
#pragma once

#include <string>

#include "command_status.h"
#include "qtl/digest/sha256.h"

namespace carrow_cli {

using qtl::digest::FileDigest;

// The size and digest of the file at `path`; a failure says why it cannot be
// read.
Expected<FileDigest> DigestFile(const std::string& path);

}  // namespace carrow_cli
