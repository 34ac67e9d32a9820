/*
 * Loads the site's policy from a folder with policy.toml and a trusted-keys subfolder.
 * LoadSitePolicy chooses between the installed folder and the one in QTL_POLICY_DIR;
 * ReadPolicyFolder checks owners and modes, parses the settings and lists the key files. A problem
 * with the policy found on the way goes into failedClosed, and while that text is not empty
 * RequiresSignature answers true for every type. The helpers that return a string use an empty one
 * for success.
 */
#include "qtl/trust/site_policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "qtl/regular_file.h"
#include "qtl/unique_fd.h"

namespace qtl::trust {

namespace {

constexpr std::int64_t kPolicyLimit = 64 * 1024;
// As `alsoOwner`, 0 adds nobody, because user id 0 is accepted in any case.
constexpr unsigned kRootOnly = 0;

bool IsKnownType(std::string_view key) {
    return std::find(kPolicyFileTypes.begin(), kPolicyFileTypes.end(), key) !=
           kPolicyFileTypes.end();
}

std::string TypeList() {
    std::string list;
    for (std::string_view type : kPolicyFileTypes) {
        list += list.empty() ? "" : ", ";
        list += type;
    }
    return list;
}

// Reads the keys of policy.toml into `policy`; an error text when the file
// holds something the tool does not understand (a misspelt key could
// otherwise turn a requirement off without a word).
std::string ReadPolicyText(const std::string& text, const std::string& name, SitePolicy& policy) {
    toml::table table;
    try {
        table = toml::parse(text, name);
    } catch (const toml::parse_error& error) {
        std::ostringstream why;
        why << name << " line " << error.source().begin.line << ": " << error.description();
        return why.str();
    }
    // Settings are stored as they are met, so an error can leave `policy` partly filled. The
    // caller then sets failedClosed, which outweighs whatever was stored.
    for (const auto& [key, value] : table) {
        const std::string_view k = key.str();
        if (k == "require_signature") {
            if (!value.is_boolean()) {
                return name + ": require_signature must be true or false";
            }
            policy.requireAll = value.as_boolean()->get();
        } else if (k == "allow_environment") {
            if (!value.is_boolean()) {
                return name + ": allow_environment must be true or false";
            }
            policy.allowEnvironment = value.as_boolean()->get();
        } else if (k == "require_signature_for") {
            const toml::array* types = value.as_array();
            if (types == nullptr) {
                return name + ": require_signature_for must be a list of file types (" +
                       TypeList() + ")";
            }
            for (const toml::node& type : *types) {
                const std::optional<std::string> typeKey = type.value<std::string>();
                // One unknown or non-string entry rejects the whole file, so a misspelt type
                // cannot silently go without its requirement.
                if (!typeKey || !IsKnownType(*typeKey)) {
                    return name + ": require_signature_for names a file type other than " +
                           TypeList();
                }
                policy.requiredTypes.push_back(*typeKey);
            }
        } else {
            return name + ": unknown setting \"" + std::string(k) +
                   "\" (known: require_signature, require_signature_for, allow_environment)";
        }
    }
    return {};
}

// The *.asc files of the key folder, in name order; an error text when one of
// them (or anything else named *.asc there) may not be trusted.
std::string ListKeyFiles(const std::filesystem::path& folder, unsigned alsoOwner,
                         std::vector<std::filesystem::path>& files) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // The match is exact, so a file named "site.ASC" is not taken as a key.
        if (entry.path().extension() == ".asc") {
            files.push_back(entry.path());
        }
    }
    // If the folder cannot be opened the loop runs zero times, and the error is what tells that
    // apart from an empty folder.
    if (error) {
        return "cannot list the trusted keys in " + folder.string() + ": " + error.message();
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        std::string why = UntrustedBecause(file, false, alsoOwner);
        if (!why.empty()) {
            return why;
        }
    }
    return {};
}

// Reads the policy of `folder` whose files may belong to root or `alsoOwner`.
// Returns false with `why` when the policy file is missing.
bool ReadPolicyFolder(const std::filesystem::path& folder, unsigned alsoOwner, SitePolicy& policy,
                      std::string& missing) {
    policy.folder = folder;
    policy.keysFolder = folder / "trusted-keys";
    const std::filesystem::path file = folder / "policy.toml";
    struct stat info {};
    // Only ENOENT means missing and returns false. Other errors fall through to the checks below,
    // which put their reason in failedClosed and return true.
    if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) {
        missing = "the policy " + file.string() + " is missing";
        return false;
    }
    std::string why = UntrustedBecause(folder, true, alsoOwner, true);
    if (why.empty()) {
        why = UntrustedBecause(file, false, alsoOwner);
    }
    if (!why.empty()) {
        policy.failedClosed = why;
        return true;
    }
    const FileSnapshot snapshot = ReadFileSnapshot(file.string(), kPolicyLimit);
    if (snapshot.status != FileSnapshot::Status::kOk) {
        policy.failedClosed = "cannot read the policy " + file.string() + ": " + snapshot.why;
        return true;
    }
    why = ReadPolicyText(std::string(snapshot.bytes.begin(), snapshot.bytes.end()), file.string(),
                         policy);
    if (!why.empty()) {
        policy.failedClosed = why;
        return true;
    }
    // The key folder may be missing (no keys: nothing verifies); when it is
    // there it must be as safe as the policy.
    if (::lstat(policy.keysFolder.c_str(), &info) != 0 && errno == ENOENT) {
        return true;
    }
    // Keys are listed only after their folder has passed, and one rejected key file fails the
    // whole policy instead of being left out.
    why = UntrustedBecause(policy.keysFolder, true, alsoOwner);
    if (why.empty()) {
        why = ListKeyFiles(policy.keysFolder, alsoOwner, policy.keyFiles);
    }
    if (!why.empty()) {
        policy.failedClosed = why;
    }
    return true;
}

}  // namespace

bool SitePolicy::RequiresSignature(std::string_view typeKey) const {
    return !failedClosed.empty() || requireAll ||
           std::find(requiredTypes.begin(), requiredTypes.end(), typeKey) != requiredTypes.end();
}

PolicyLocations DefaultPolicyLocations() {
    PolicyLocations locations;
    // An empty QTL_POLICY_DIR gives an empty path, which LoadSitePolicy treats like an unset
    // variable.
    if (const char* dir = std::getenv("QTL_POLICY_DIR"); dir != nullptr) {
        locations.fromEnvironment = dir;
    }
    return locations;
}

std::string UntrustedBecause(const std::filesystem::path& path, bool expectFolder,
                             unsigned alsoOwner, bool othersMayWrite) {
    // O_NOFOLLOW makes the open fail on a link in the last part of the path, and O_NONBLOCK keeps
    // it from hanging on a FIFO. Type, owner and mode are then read from the descriptor, so all
    // three describe the same object.
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (expectFolder ? O_DIRECTORY : O_NOCTTY);
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) {
            return path.string() + " is a link or not a " + (expectFolder ? "folder" : "file") +
                   "; it is not trusted";
        }
        return "cannot open " + path.string() + ": " + std::strerror(errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return "cannot check " + path.string() + ": " + std::strerror(errno);
    }
    if (!expectFolder && !S_ISREG(info.st_mode)) {
        return path.string() + " is not a regular file; it is not trusted";
    }
    // With alsoOwner 1000, files of user ids 0 and 1000 pass and one of 1001 is refused; with
    // kRootOnly, only user id 0 passes.
    if (info.st_uid != 0 && (alsoOwner == kRootOnly || info.st_uid != alsoOwner)) {
        return path.string() + " belongs to user id " + std::to_string(info.st_uid) +
               ", not to root; it is not trusted (as root: chown root " + path.string() + ")";
    }
    // Unless othersMayWrite is set, the group and other write bits must be clear: mode 0644
    // passes, 0664 and 0646 are refused.
    if (!othersMayWrite && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return path.string() + " may be written by others than its owner; it is not trusted " +
               "(as root: chmod go-w " + path.string() + ")";
    }
    return {};
}

SitePolicy LoadSitePolicy(const PolicyLocations& locations) {
    SitePolicy installed;
    std::string missing;
    struct stat info {};
    // An error other than ENOENT counts as an installed policy, so a folder that cannot be looked
    // at is not taken for a station without one.
    const bool stationHasPolicyFolder =
        ::lstat(locations.installed.c_str(), &info) == 0 || errno != ENOENT;
    bool haveInstalled = false;
    if (stationHasPolicyFolder) {
        haveInstalled = ReadPolicyFolder(locations.installed, kRootOnly, installed, missing);
        if (!haveInstalled) {
            // The package is there but its policy is gone: whoever removed
            // it must not turn the checks off by that.
            installed.failedClosed = missing + "; as root, reinstall the package's policy";
        }
    }
    if (locations.fromEnvironment.empty()) {
        // ReadPolicyFolder did not run in this case, so the paths are filled in here;
        // DecideDownload prints the folder in its refusals.
        if (!stationHasPolicyFolder) {
            installed.folder = locations.installed;
            installed.keysFolder = locations.installed / "trusted-keys";
        }
        return installed;
    }
    // The environment's folder is used in two cases: the station has no policy folder, or its
    // policy was read without a problem and sets allow_environment. Otherwise the installed policy
    // stands and a warning says why.
    if (stationHasPolicyFolder &&
        (!haveInstalled || !installed.failedClosed.empty() || !installed.allowEnvironment)) {
        installed.warnings.push_back("QTL_POLICY_DIR is ignored: the policy installed in " +
                                     locations.installed.string() +
                                     " does not allow another policy (allow_environment)");
        return installed;
    }
    // Only the warnings are carried over; the settings and keys come from the chosen folder, whose
    // files may belong to root or the effective user.
    SitePolicy chosen;
    chosen.warnings = installed.warnings;
    if (!ReadPolicyFolder(locations.fromEnvironment, static_cast<unsigned>(::geteuid()), chosen,
                          missing)) {
        // A missing policy.toml here requires signatures for every type; it does not fall back to
        // the installed policy.
        chosen.failedClosed = missing + " (QTL_POLICY_DIR)";
    }
    return chosen;
}

}  // namespace qtl::trust
