// The one signature check of a file to download, for both front ends: after
// the file check, before the printer is touched. The site's policy decides
// whether the file may go; the checked bytes are kept in a private copy,
// which is the file the library then sends.
#pragma once

#include <memory>
#include <string>

#include "carrow_api.h"
#include "qtl/trust/file_trust.h"

namespace qtlops {

struct DownloadTrust {
    qtl::trust::FileTrust trust;
    // The checked bytes under the file's name; null when refused.
    std::shared_ptr<qtl::trust::PrivateCopy> copy;
    // Why the file must not be sent (the policy's refusal, or why its bytes
    // could not be read or kept); empty when it may.
    std::string refusal;
};

// Checks the file at `path` (UTF-8) for a download of `type`; `force` lets a
// bad signature through where the policy requires none (carrow's --force).
DownloadTrust CheckDownloadTrust(const std::string& path, DLFileType type, bool force);

}  // namespace qtlops
