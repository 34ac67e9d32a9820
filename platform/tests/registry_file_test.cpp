// The registry file on disk: a missing file, files that cannot be written or
// are not registry files, and writers in several threads and processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "registry_test_support.h"

namespace {

using qtl::registry::Hive;

// Adds no starting file, unlike the fixture of the API tests: each test writes the content it
// needs, or none.
class RegistryFile : public registry_test::TempRegistry {};

// Opens or creates a key below HKEY_LOCAL_MACHINE with full access. The handle is null on failure,
// with the reason in result; on success the caller must close it.
HKEY CreateKey(const char16_t* path, LONG* result) {
    HKEY key = nullptr;
    *result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr);
    return key;
}

TEST_F(RegistryFile, MissingFileIsAnEmptyRegistry) {
    EXPECT_TRUE(qtl::registry::Load().Keys().empty());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    char16_t name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, name, &chars), ERROR_NO_MORE_ITEMS);
    // Loading, opening and enumerating must not create the file; only the write below does.
    EXPECT_FALSE(FileExists());

    LONG result = 0;
    key =
        CreateKey(u"System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor", &result);
    ASSERT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A new file gets the version 5 header and plain line feeds. The path keeps the spelling it
    // was created with, and only the last key gets a section, none of its parents.
    EXPECT_EQ(ReadFile(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal "
              "Monitor]\n");
}

// A key whose name holds bytes that are not UTF-8 (written by another tool)
// keeps them when the table is written for a change elsewhere.
TEST_F(RegistryFile, AWriteKeepsKeyNamesWithInvalidUtf8ByteForByte) {
    // Neither 0xFC before a letter nor 0xC3 before a bracket is valid UTF-8. The literal is split
    // after the first because the c that follows would be read as another hex digit.
    const std::string key =
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\Dr\xFC"
        "cker \xC3]\n\"Port\"=\"COM1:\"\n";
    WriteFile("Windows Registry Editor Version 5.00\n\n" + key);
    LONG result = 0;
    HKEY created = CreateKey(u"SOFTWARE\\New", &result);
    ASSERT_EQ(result, ERROR_SUCCESS);
    RegCloseKey(created);
    const std::string written = ReadFile();
    EXPECT_NE(written.find(key), std::string::npos) << written;
    EXPECT_NE(written.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]"), std::string::npos) << written;
}

TEST_F(RegistryFile, CreatingFailsWithAccessDeniedWhenTheFileCannotBeWritten) {
    // The folder does not exist, so there is nowhere to create the file.
    setenv("QTL_REGISTRY", (folder_ + "/missing folder/registry.reg").c_str(), 1);
    LONG result = 0;
    EXPECT_EQ(CreateKey(u"SOFTWARE\\X", &result), nullptr);
    EXPECT_EQ(result, ERROR_ACCESS_DENIED);

    // The registry path names a folder: it can neither be read nor replaced.
    const std::string folderPath = folder_ + "/a folder";
    ASSERT_EQ(mkdir(folderPath.c_str(), 0700), 0);
    setenv("QTL_REGISTRY", folderPath.c_str(), 1);
    // Even an update that changes nothing reports the failure, while Load, which has no error
    // result, just gives an empty registry.
    EXPECT_EQ(qtl::registry::Update([](Hive&) {}), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(qtl::registry::Load().Keys().empty());
    rmdir(folderPath.c_str());
    unlink((folderPath + ".lock").c_str());
}

TEST_F(RegistryFile, ReadOnlyFolderStillOpensExistingKeys) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    WriteFile("REGEDIT4\n\n[HKLM\\SYSTEM\\K]\n");
    // Mode 0500 lets the owner list and enter the folder but not create files in it, so no new
    // table can be put there.
    ASSERT_EQ(chmod(folder_.c_str(), 0500), 0);
    LONG result = 0;
    // The key is already there and nothing has to be written, so the call succeeds even though it
    // asks for full access.
    HKEY key = CreateKey(u"SYSTEM\\K", &result);
    EXPECT_EQ(result, ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(CreateKey(u"SYSTEM\\New", &result), nullptr);
    EXPECT_EQ(result, ERROR_ACCESS_DENIED);
}

TEST_F(RegistryFile, ALockFileThatOnlyAnotherGroupMemberMayWriteStillLocks) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    WriteFile("REGEDIT4\n\n[HKLM\\SYSTEM\\K]\n");
    // As left by another technician with umask 022 in a shared folder.
    const std::string lock = qtl::registry::FilePath() + ".lock";
    std::ofstream(lock).close();
    // Nobody may open this file for writing now, but flock also works on a descriptor opened for
    // reading only, so the update can still lock.
    ASSERT_EQ(chmod(lock.c_str(), 0444), 0);
    LONG result = 0;
    HKEY key = CreateKey(u"SYSTEM\\New", &result);
    EXPECT_EQ(result, ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryFile, AFileThatIsNotARegistryIsLeftAlone) {
    const std::string text = "This is not a registry file.\n";
    WriteFile(text);
    EXPECT_FALSE(qtl::registry::Load().recognized());
    // The header is not recognised, so the update must refuse; writing would replace somebody's
    // unrelated file with a registry table.
    EXPECT_EQ(qtl::registry::Update([](Hive& hive) { hive.CreateKey(u"HKLM\\X"); }),
              ERROR_INVALID_DATA);
    LONG result = 0;
    EXPECT_EQ(CreateKey(u"SOFTWARE\\X", &result), nullptr);
    EXPECT_EQ(result, ERROR_INVALID_DATA);
    EXPECT_EQ(ReadFile(), text);
}

TEST_F(RegistryFile, UpdateReportsExceptionsWithoutWriting) {
    WriteFile("REGEDIT4\n");
    // The path starts with no known root, so CreateKey throws. Update turns that into an error
    // code, and bad_alloc below into another, so no exception reaches the caller.
    EXPECT_EQ(qtl::registry::Update([](Hive& hive) { hive.CreateKey(u"nowhere"); }),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qtl::registry::Update([](Hive&) { throw std::bad_alloc(); }),
              ERROR_NOT_ENOUGH_MEMORY);
    // Not even the header was rewritten in the newer form, so neither failed update touched the
    // file.
    EXPECT_EQ(ReadFile(), "REGEDIT4\n");
}

TEST_F(RegistryFile, WritingKeepsTheFileModeAndFollowsASymbolicLink) {
    const std::string target = folder_ + "/real.reg";
    WriteFileAt(target, "Windows Registry Editor Version 5.00\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // The registry path is now a link. A writer that renamed a new file over it would destroy the
    // link and leave the real file unchanged.
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    ASSERT_EQ(qtl::registry::Update([](Hive& hive) { hive.CreateKey(u"HKLM\\X"); }), ERROR_SUCCESS);
    struct stat st {};
    // lstat looks at the link itself and stat, further down, at the file behind it; both are
    // needed to show that the link survived and the target kept its mode.
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(qtl::registry::Load().KeyExists(u"HKLM\\X"));
}

// The writers' lock file is no wider open than the table, and a process that
// holds it too long is named instead of stalling every writer.
TEST_F(RegistryFile, TheLockFollowsTheTableAndAHolderIsNamedAfterAFewSeconds) {
    WriteFile("Windows Registry Editor Version 5.00\n");
    // Set before the first update, so that the lock file, which does not exist yet, can take its
    // mode from the table.
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    ASSERT_EQ(qtl::registry::Update([](Hive& hive) { hive.CreateKey(u"HKLM\\X"); }), ERROR_SUCCESS);
    const std::string lock = path_ + ".lock";
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The child reports through this pipe once it has the lock. Without that signal the parent's
    // update could run first and succeed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // An flock belongs to the open file, so the child opens the lock file itself. It then
        // sleeps in pause with the lock held until it is killed.
        const int fd = open(lock.c_str(), O_RDWR);
        const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // The wait for the lock has to end by itself with ERROR_BUSY; the holder would never let go.
    EXPECT_EQ(qtl::registry::Update([](Hive& hive) { hive.CreateKey(u"HKLM\\Y"); }), ERROR_BUSY);
    const std::string problem = qtl::registry::LastUpdateProblem();
    EXPECT_NE(problem.find("(pid " + std::to_string(holder) + ")"), std::string::npos) << problem;
    kill(holder, SIGKILL);
    // After the wait the child is surely gone, and its lock went with its last descriptor, so the
    // final update can succeed.
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    // The update that timed out must not have written its key.
    EXPECT_FALSE(qtl::registry::Load().KeyExists(u"HKLM\\Y"));
    EXPECT_EQ(qtl::registry::Update([](Hive& hive) { hive.CreateKey(u"HKLM\\Y"); }), ERROR_SUCCESS);
}

// Each writer adds its own values; lost updates would show as missing ones.
void AddValues(const std::u16string& writer, int count) {
    // Every round is a complete read, change and write under Update, so two writers can interleave
    // between any two values. The names run from a-0 to a-24 for writer a with a count of 25.
    for (int i = 0; i < count; ++i) {
        const std::u16string name = writer + u"-" + qtl::Utf8ToUtf16(std::to_string(i));
        const DWORD result = qtl::registry::Update([&name](Hive& hive) {
            hive.CreateKey(u"HKLM\\Shared").SetValue(qtl::registry::DwordValue(name, 1));
        });
        ASSERT_EQ(result, ERROR_SUCCESS);
    }
}

void ExpectAllValues(const std::vector<std::u16string>& writers, int count) {
    const Hive hive = qtl::registry::Load();
    const auto* key = hive.FindKey(u"HKLM\\Shared");
    ASSERT_NE(key, nullptr);
    // The exact total, 2 x 25 = 50 for the threads and 3 x 25 = 75 for the processes, also catches
    // values that nobody should have written.
    EXPECT_EQ(key->values.size(), writers.size() * count);
    for (const auto& writer : writers) {
        for (int i = 0; i < count; ++i) {
            EXPECT_NE(key->FindValue(writer + u"-" + qtl::Utf8ToUtf16(std::to_string(i))), nullptr);
        }
    }
}

TEST_F(RegistryFile, ConcurrentWritersInThreadsLoseNothing) {
    constexpr int kCount = 25;
    std::thread a(AddValues, u"a", kCount);
    std::thread b(AddValues, u"b", kCount);
    a.join();
    b.join();
    ExpectAllValues({u"a", u"b"}, kCount);
}

TEST_F(RegistryFile, ConcurrentWritersInProcessesLoseNothing) {
    constexpr int kCount = 25;
    std::vector<pid_t> children;
    for (const char16_t* writer : {u"p1", u"p2"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            AddValues(writer, kCount);
            // Failures recorded in the child stay in its own memory, so the exit code carries them
            // to the parent. _exit also keeps the child from going on into the fixture's clean-up.
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        children.push_back(pid);
    }
    // The parent writes as a third party while the children run, and waits for them only
    // afterwards.
    AddValues(u"parent", kCount);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit code, so WIFEXITED has to be checked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectAllValues({u"p1", u"p2", u"parent"}, kCount);
}

TEST_F(RegistryFile, ThreadsShareOneHandle) {
    LONG result = 0;
    HKEY key = CreateKey(u"SOFTWARE\\Shared", &result);
    ASSERT_EQ(result, ERROR_SUCCESS);
    // Both threads use the same handle at once, each with its own value name. A query right after
    // a set must find the value, whatever the other thread has just written.
    const auto work = [key](const char16_t* name) {
        for (DWORD i = 0; i < 10; ++i) {
            EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4),
                      ERROR_SUCCESS);
            DWORD size = 0;
            EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        }
    };
    std::thread a(work, u"a");
    std::thread b(work, u"b");
    a.join();
    b.join();
    // The handle may be closed only after both joins, since the threads use it until they end.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Ten writes to each of two names leave two values: repeated sets replace the value and do not
    // add another.
    EXPECT_EQ(qtl::registry::Load().FindKey(u"HKLM\\SOFTWARE\\Shared")->values.size(), 2u);
}

}  // namespace
