// The signature check of the file to download, before the printer is touched:
// the site's policy decides whether the file may be sent, the verdict is
// shown ("Signature: ...") and given in JSON, and the checked bytes are kept
// in a private copy, which is what the library then sends.
#pragma once

#include <memory>

#include "carrow_api.h"
#include "command_line.h"
#include "command_report.h"
#include "command_status.h"
#include "qtl/trust/file_trust.h"

namespace carrow_cli {

struct SignedFile {
    qtl::trust::FileTrust trust;
    std::shared_ptr<qtl::trust::PrivateCopy> copy;  // the bytes that were checked
};

// Fails (status 1) when the policy refuses the file; --force lets a file
// with a bad signature through only where the policy requires none.
Expected<SignedFile> CheckFileSignature(const CommandLine& line, DLFileType type,
                                        CommandReport& report);

}  // namespace carrow_cli
