/*
 * Works out whether the current user may open a device node or write the printer table's folder,
 * and words the remedy when not. ReadOwnership and CurrentUser gather facts from the system,
 * JudgeAccess turns them into a verdict from its arguments alone, and CheckAccess replaces the
 * answer of the permission bits with the system's own. The advice functions put ownership and
 * verdict into one paragraph; the overloads with fewer parameters collect both for the running
 * process first.
 */
#include "qtl/devices/node_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace qtl::devices {

namespace {

// Calls getgrgid_r/getpwuid_r with a buffer that grows until the entry fits.
template <typename Entry, typename Lookup>
bool LookUp(Lookup lookup, Entry& entry, std::vector<char>& buffer) {
    // The strings of the filled entry point into the buffer, so the caller must keep it alive and
    // unchanged while reading the entry. The size doubles on ERANGE, from 1024 bytes up to 1 MiB
    // after ten doublings; an ERANGE at that size counts as a failed lookup.
    buffer.resize(1024);
    for (;;) {
        Entry* found = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A lookup without a match also returns 0 and leaves found null, so both are checked.
        return rc == 0 && found != nullptr;
    }
}

std::string GroupName(gid_t gid) {
    group entry{};
    std::vector<char> buffer;
    if (LookUp([gid](group* e, char* b, std::size_t n,
                     group** r) { return ::getgrgid_r(gid, e, b, n, r); },
               entry, buffer)) {
        return entry.gr_name;
    }
    return std::to_string(gid);
}

// The primary group is compared separately because getgroups need not include it in the
// supplementary list.
bool InLogin(gid_t gid, const UserIdentity& user) {
    return user.gid == gid ||
           std::find(user.groups.begin(), user.groups.end(), gid) != user.groups.end();
}

}  // namespace

// stat follows links, so a by-id link reports the node it leads to. On failure the ids stay 0,
// which would read as root's; look at known first.
NodeOwnership ReadOwnership(const std::string& path) {
    NodeOwnership node;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return node;
    }
    node.known = true;
    node.uid = info.st_uid;
    node.gid = info.st_gid;
    node.mode = info.st_mode;
    node.group = GroupName(info.st_gid);
    return node;
}

// Takes the real ids, which access() judges by as well, so hint and verdict speak of the same
// user. A uid without an account entry leaves the name empty, and GroupListsUser then answers
// false.
UserIdentity CurrentUser() {
    UserIdentity user;
    user.uid = ::getuid();
    user.gid = ::getgid();
    // With size 0 getgroups only reports the count; the list filled by the second call is cut to
    // what was delivered, or emptied on failure.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        user.groups.resize(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, user.groups.data());
        user.groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    passwd entry{};
    std::vector<char> buffer;
    const uid_t uid = user.uid;
    if (LookUp([uid](passwd* e, char* b, std::size_t n,
                     passwd** r) { return ::getpwuid_r(uid, e, b, n, r); },
               entry, buffer)) {
        user.name = entry.pw_name;
    }
    return user;
}

bool GroupListsUser(gid_t gid, const UserIdentity& user) {
    if (user.name.empty()) {
        return false;
    }
    passwd account{};
    std::vector<char> accountBuffer;
    const std::string name = user.name;
    // The primary group comes from the account entry, since a group's own member list usually
    // leaves such users out.
    if (LookUp([&name](passwd* e, char* b, std::size_t n,
                       passwd** r) { return ::getpwnam_r(name.c_str(), e, b, n, r); },
               account, accountBuffer) &&
        account.pw_gid == gid) {
        return true;
    }
    group entry{};
    std::vector<char> buffer;
    if (!LookUp([gid](group* e, char* b, std::size_t n,
                      group** r) { return ::getgrgid_r(gid, e, b, n, r); },
                entry, buffer)) {
        return false;
    }
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (user.name == *member) {
            return true;
        }
    }
    return false;
}

AccessVerdict JudgeAccess(const NodeOwnership& node, const UserIdentity& user, bool listedInGroup) {
    AccessVerdict verdict;
    if (!node.known) {
        return verdict;
    }
    // Read and write must both be granted: mode 0640 gives a group member 0040 of the needed 0060,
    // which is a refusal.
    constexpr mode_t kOwnerRw = S_IRUSR | S_IWUSR;
    constexpr mode_t kGroupRw = S_IRGRP | S_IWGRP;
    constexpr mode_t kOtherRw = S_IROTH | S_IWOTH;
    // The kernel looks at one class only: owner, else group, else others.
    if (user.uid == 0) {
        verdict.mayOpen = true;
    } else if (user.uid == node.uid) {
        // An owner facing mode 0460 is refused here even as a member of the group, whose bits
        // would allow it.
        verdict.mayOpen = (node.mode & kOwnerRw) == kOwnerRw;
    } else if (InLogin(node.gid, user)) {
        verdict.mayOpen = (node.mode & kGroupRw) == kGroupRw;
    } else {
        verdict.mayOpen = (node.mode & kOtherRw) == kOtherRw;
    }
    // Joining the group helps when its members may open the node; the group
    // of root alone (gid 0) is not one a user is meant to join.
    if (!verdict.mayOpen && node.gid != 0 && user.uid != node.uid &&
        (node.mode & kGroupRw) == kGroupRw) {
        // Example: root's node of group 20 with mode 0660 and a user outside that group. Others
        // have no rights and the group has both, so joining helps; listedInGroup tells whether
        // only a new login is left to do.
        verdict.groupToJoin = node.group;
        verdict.joinedButNotLoggedIn = listedInGroup && !InLogin(node.gid, user);
        if (InLogin(node.gid, user)) {
            verdict.groupToJoin.clear();
        }
    }
    return verdict;
}

AccessVerdict CheckAccess(const std::string& path, const NodeOwnership& node) {
    const UserIdentity user = CurrentUser();
    AccessVerdict verdict = JudgeAccess(node, user, node.known && GroupListsUser(node.gid, user));
    if (node.known) {
        // Access control lists (given to the user of a seat) can allow what
        // the bits alone do not; the system knows.
        verdict.mayOpen = ::access(path.c_str(), R_OK | W_OK) == 0;
    }
    if (verdict.mayOpen) {
        // The hint came from the bits alone; a user let in by an access control list would
        // otherwise still be told to join a group.
        verdict.groupToJoin.clear();
        verdict.joinedButNotLoggedIn = false;
    }
    return verdict;
}

std::string ModeText(mode_t mode) {
    std::string text(10, '-');
    if (S_ISCHR(mode)) {
        text[0] = 'c';
    } else if (S_ISBLK(mode)) {
        text[0] = 'b';
    } else if (S_ISDIR(mode)) {
        text[0] = 'd';
    } else if (S_ISLNK(mode)) {
        text[0] = 'l';
    }
    constexpr char kLetters[] = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        // Bit 0 tests 0400 and fills text[1], bit 8 tests 0001 and fills text[9], so 0660 on a
        // character device gives crw-rw----.
        if ((mode & (1u << (8 - bit))) != 0) {
            text[static_cast<std::size_t>(bit + 1)] = kLetters[bit];
        }
    }
    return text;
}

// $USER stays literal for the user's shell to fill in. Without -a, usermod -G would replace the
// user's other supplementary groups.
std::string JoinGroupCommand(const std::string& group) {
    return "sudo usermod -aG " + group + " $USER";
}

std::string AccessDeniedAdvice(const std::string& path, const NodeOwnership& node,
                               const AccessVerdict& verdict) {
    std::string text = "Access to " + path + " is denied";
    if (!node.known) {
        return text + ". Check that the node exists and that your user may open it.";
    }
    text += ": it belongs to the group " + node.group + " (" + ModeText(node.mode) + ")";
    if (verdict.mayOpen) {
        return text + ", and your user may open it now. Run the command again.";
    }
    // Must come before the groupToJoin test: JudgeAccess sets both for this user, who would
    // otherwise be told to run usermod again.
    if (verdict.joinedButNotLoggedIn) {
        return text +
               " and you joined that group after you logged in. Fix: log in again (or "
               "run newgrp " +
               node.group + " in this terminal).";
    }
    if (!verdict.groupToJoin.empty()) {
        return text +
               " and you are not a member of it. Fix: " + JoinGroupCommand(verdict.groupToJoin) +
               ", then log in again.";
    }
    return text +
           " and joining a group would not let you open it. Fix: ask an administrator to "
           "give your user access to it (a udev rule that sets its group, e.g. dialout or "
           "lp, and mode 0660).";
}

std::string AccessDeniedAdvice(const std::string& path) {
    const NodeOwnership node = ReadOwnership(path);
    return AccessDeniedAdvice(path, node, CheckAccess(path, node));
}

std::string TableAccessAdvice(const std::string& table, const std::string& folder,
                              const NodeOwnership& owner, const AccessVerdict& verdict) {
    std::string text = "You may not write the printer table " + table;
    const std::string otherTable = " (or point QTL_REGISTRY at a printer table you may write)";
    if (!owner.known) {
        return text + ": its folder " + folder +
               " cannot be looked at. Fix: check that the folder exists" + otherTable + ".";
    }
    text += ": its folder " + folder + " belongs to the group " + owner.group + " (" +
            ModeText(owner.mode) + ")";
    if (verdict.mayOpen) {
        return text + ", and your user may write it now. Run the command again.";
    }
    if (verdict.joinedButNotLoggedIn) {
        return text + ", whose members may write it, and you joined that group after you logged " +
               "in. Fix: log in again (or run newgrp " + owner.group + " in this terminal).";
    }
    if (!verdict.groupToJoin.empty()) {
        return text + ", whose members may write it, and you are not a member of it. Fix: " +
               JoinGroupCommand(verdict.groupToJoin) + ", then log in again.";
    }
    return text + " and joining a group would not let you write it. Fix: ask an administrator " +
           "to give the group qtl the folder (chgrp qtl " + folder + "; chmod 2775 " + folder +
           ")" + otherTable + ".";
}

std::string TableAccessAdvice(const std::string& table) {
    std::string folder = std::filesystem::path(table).parent_path().string();
    // A bare file name such as registry.reg has no parent path; its folder is the working
    // directory.
    if (folder.empty()) {
        folder = ".";
    }
    const NodeOwnership owner = ReadOwnership(folder);
    if (owner.known && !S_ISDIR(owner.mode)) {
        return {};  // not a matter of rights: the table's folder is no folder
    }
    const UserIdentity user = CurrentUser();
    // CheckAccess does not fit here, as it asks for read and write: putting a new file into a
    // folder takes write and search rights.
    AccessVerdict verdict =
        JudgeAccess(owner, user, owner.known && GroupListsUser(owner.gid, user));
    if (owner.known) {
        // The table is replaced by a new file in its folder.
        verdict.mayOpen = ::access(folder.c_str(), W_OK | X_OK) == 0;
        if (verdict.mayOpen) {
            verdict.groupToJoin.clear();
            verdict.joinedButNotLoggedIn = false;
        }
    }
    return TableAccessAdvice(table, folder, owner, verdict);
}

}  // namespace qtl::devices
