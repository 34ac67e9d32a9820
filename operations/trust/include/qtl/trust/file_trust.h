// The trust check of one download file before anything reaches the printer:
// the site's policy, the file's signature and the decision, in one call, and
// a private copy of the checked bytes for the download library to send, so
// that the bytes checked are the bytes sent even if the file is replaced
// meanwhile.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qtl/trust/signature_check.h"
#include "qtl/trust/site_policy.h"
#include "qtl/trust/trust_decision.h"

namespace qtl::trust {

struct FileTrust {
    SignatureVerdict signature;
    TrustDecision decision;
    bool required = false;              // the policy requires a good signature here
    std::vector<std::string> warnings;  // about the policy, for the user
};

// Checks `bytes`, the snapshot of `file` that is to be sent, for a file of
// the type `typeKey` ("mod", "msr", ...).
FileTrust CheckFileTrust(const std::filesystem::path& file, std::span<const char> bytes,
                         std::string_view typeKey, bool force,
                         const PolicyLocations& locations = DefaultPolicyLocations());

// The checked bytes in a file of their own, under the same name, in a
// folder that only this process's user may enter; removed with the object.
class PrivateCopy {
  public:
    // Nullptr with `why` when the copy cannot be written.
    static std::unique_ptr<PrivateCopy> Make(std::span<const char> bytes,
                                             const std::string& fileName, std::string& why);
    ~PrivateCopy();
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    PrivateCopy() = default;
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace qtl::trust
