// Whether the current user may open a device node, and when not, what to do
// about it: device nodes of serial lines and USB printers belong to a group
// (dialout, lp, ...) that the user joins once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qtl::devices {

// Owner, group and mode of a node as stat() tells them.
struct NodeOwnership {
    bool known = false;  // false: the node cannot be looked at (missing, ...)
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;    // type and permission bits
    std::string group;  // the group's name, else its number
};

// The user a verdict is made for.
struct UserIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups of this login
    std::string name;
};

struct AccessVerdict {
    bool mayOpen = false;
    // The group whose members may open the node and that the user is not a
    // member of in this login; empty when joining a group would not help.
    std::string groupToJoin;
    // The group database lists the user in `groupToJoin` already: the login
    // began before, so logging in again is all that is needed.
    bool joinedButNotLoggedIn = false;
};

NodeOwnership ReadOwnership(const std::string& path);
UserIdentity CurrentUser();
// Whether the group database lists `user` as a member of `gid` (as its
// primary group or in the member list).
bool GroupListsUser(gid_t gid, const UserIdentity& user);

// The verdict from the permission bits alone (root may open everything).
// `listedInGroup` is GroupListsUser() for the node's group.
AccessVerdict JudgeAccess(const NodeOwnership& node, const UserIdentity& user, bool listedInGroup);

// The verdict for the current process: whether it may open the node for
// reading and writing is asked of the system (access control lists count),
// the hint comes from the permission bits.
AccessVerdict CheckAccess(const std::string& path, const NodeOwnership& node);

// "crw-rw----"
std::string ModeText(mode_t mode);
// "sudo usermod -aG dialout $USER"
std::string JoinGroupCommand(const std::string& group);

// What the user reads when a node cannot be opened for lack of rights: the
// node, its group and mode, and the command that fixes it, e.g.
//   Access to /dev/ttyUSB0 is denied: it belongs to the group dialout
//   (crw-rw----) and you are not a member of it. Fix: sudo usermod -aG
//   dialout $USER, then log in again.
// One paragraph without a line end, so that it fits a log entry too.
std::string AccessDeniedAdvice(const std::string& path, const NodeOwnership& node,
                               const AccessVerdict& verdict);
// The same for the current process and user.
std::string AccessDeniedAdvice(const std::string& path);

// What the user reads when the printer table cannot be written for lack of
// rights: the table is replaced as a whole, so what counts is the right to
// write its folder. Names the folder, its group and mode, and the fix, e.g.
//   You may not write the printer table /etc/qtl/registry.reg: its folder
//   /etc/qtl belongs to the group qtl (drwxrwsr-x), whose members may write
//   it, and you are not a member of it. Fix: sudo usermod -aG qtl $USER,
//   then log in again.
// One paragraph without a line end.
std::string TableAccessAdvice(const std::string& table, const std::string& folder,
                              const NodeOwnership& owner, const AccessVerdict& verdict);
// The same for the current process and user; empty when the table's folder
// is no folder (rights are not what is wrong then).
std::string TableAccessAdvice(const std::string& table);

}  // namespace qtl::devices
