// The site's policy on signed download files, and where the trusted keys lie.
//
// The policy is /etc/qtl/policy.toml and the keys are the *.asc files of
// /etc/qtl/trusted-keys, all owned by root and writable by nobody else: the
// printer table beside them is the qtl group's to edit, the policy is not.
// A policy, key folder or key file that someone else may write (or a link
// in their place) is not trusted: signatures are then required for every
// file type, and the policy says why ("fails closed"). So does a policy that
// cannot be read or names a key or a file type it does not know, and a
// missing policy on a station where /etc/qtl exists (the package is there).
//
// QTL_POLICY_DIR names another folder with the same two entries. It counts
// only where no policy is installed (no /etc/qtl: a build machine) or the
// installed policy allows it (allow_environment = true); otherwise it is
// ignored with a warning, so that nobody turns the site's policy off for
// their own runs. Such a folder may also belong to the user who runs the tool.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "carrow_module_types.h"

namespace qtl::trust {

// The file types a policy can name: the command-line keys of the module
// types that a file can be downloaded as, in the table's order.
inline constexpr std::array<std::string_view, carrow::LoadableModuleTypeCount()> kPolicyFileTypes =
    [] {
        std::array<std::string_view, carrow::LoadableModuleTypeCount()> keys{};
        std::size_t next = 0;
        for (const carrow::ModuleType& row : carrow::kModuleTypes) {
            if (row.Loadable()) {
                keys[next++] = row.key;
            }
        }
        return keys;
    }();

struct SitePolicy {
    std::filesystem::path folder;      // where policy.toml and trusted-keys were looked for
    std::filesystem::path keysFolder;  // the folder of the trusted *.asc keys
    std::vector<std::filesystem::path> keyFiles;  // its *.asc files, each checked
    bool requireAll = false;                      // require_signature
    std::vector<std::string> requiredTypes;       // require_signature_for
    bool allowEnvironment = false;
    // Set when the policy could not be trusted or read: every type then
    // needs a good signature, and this says why.
    std::string failedClosed;
    // Things the user should know that do not change the policy (an ignored
    // QTL_POLICY_DIR, for instance).
    std::vector<std::string> warnings;

    bool RequiresSignature(std::string_view typeKey) const;
};

// Where the installed policy lives, and the policy folder the environment
// names (empty for none).
struct PolicyLocations {
    std::filesystem::path installed = "/etc/qtl";
    std::string fromEnvironment;
};

// The locations this process uses: /etc/qtl and QTL_POLICY_DIR.
PolicyLocations DefaultPolicyLocations();

// Reads and checks the policy. Never fails: whatever cannot be trusted
// makes the policy stricter, and says why.
SitePolicy LoadSitePolicy(const PolicyLocations& locations);

// Why a file or folder of the policy must not be trusted, or empty when it
// may: a link, not owned by root (or by `alsoOwner`), or writable by group or
// others. `expectFolder` selects a folder or a regular file. The folder that
// holds the policy may be writable by others (/etc/qtl is the qtl group's,
// for the printer table): whatever they put there in place of the policy or
// the key folder belongs to them and is not trusted, and whatever they take
// away makes the policy stricter.
std::string UntrustedBecause(const std::filesystem::path& path, bool expectFolder,
                             unsigned alsoOwner, bool othersMayWrite = false);

}  // namespace qtl::trust
