// The plan file: read whole or refused with its name and what is wrong, and
// its problems of reading and of checking told together in line order.
#include "batch_plan_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qtl/testing/other_user.h"

namespace qtl::batch {
namespace {

namespace fs = std::filesystem;

// Tests how a plan file is read or refused, and how LoadPlan goes on to check the plan against a
// printer table. The fixture makes a fresh folder under /tmp for each test, and Path and Write put
// names and files in it. The table is handed over as a callable that counts its calls, so the
// tests can tell whether it was asked for. These strings are the advice LoadPlan gets for its
// messages.
const PlanAdvice kFileTestAdvice{"add them with 'tool add'", "'tool ports' lists the nodes",
                                 "'tool list' lists the printer table"};

class PlanFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/qtl-batch-plan-file-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // The unnamed stream is destroyed at the end of its statement, so the file is flushed and
    // closed before the path goes back to callers that resize it, chmod it or load it.
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }

    fs::path folder_;
};

TEST_F(PlanFileTest, TheFileIsReadOrRefusedWithItsName) {
    const std::string plan = "printers = \"all\"\n[[steps]]\nversion = true\n";
    Write("plan.toml", plan);
    // A relative target is looked up from the link's own folder, not from the current one, so
    // plan.toml is found wherever the test is started.
    fs::create_symlink("plan.toml", folder_ / "link.toml");
    fs::create_symlink("gone.toml", folder_ / "dangling.toml");
    fs::create_directory(folder_ / "folder.toml");
    ASSERT_EQ(::mkfifo(Path("fifo.toml").c_str(), 0600), 0);
    // A plan as big as a plan may be, and one byte more.
    fs::resize_file(Write("limit.toml", ""), kMaxPlanBytes);
    // resize_file grows an empty file with zero bytes. The limit itself is still read and one byte
    // more is refused, so the bound is inclusive.
    fs::resize_file(Write("big.toml", ""), kMaxPlanBytes + 1);

    struct Case {
        const char* name;
        const char* problem;  // after "<path>: "; empty: read
    };
    const Case cases[] = {
        {"plan.toml", ""},
        {"link.toml", ""},  // the user named it: followed
        {"limit.toml", ""},
        {"missing.toml", "there is no such plan file"},
        {"dangling.toml", "there is no such plan file"},
        {"folder.toml", "the plan is not a file"},
        // No writer ever comes: a read that waited for one would hang here.
        {"fifo.toml", "the plan is not a file"},
        {"big.toml", "the plan file is too big (more than 1 MiB) for a plan"},
    };
    for (const Case& c : cases) {
        const PlanFile file = ReadPlanFile(Path(c.name));
        if (*c.problem == '\0') {
            EXPECT_TRUE(file) << c.name << ": " << file.problem;
        } else {
            EXPECT_EQ(file.problem, Path(c.name) + ": " + c.problem) << c.name;
            EXPECT_EQ(file.text, "") << c.name;
        }
    }
    EXPECT_EQ(ReadPlanFile(Path("link.toml")).text, plan);
    EXPECT_EQ(ReadPlanFile(Path("limit.toml")).text.size(),
              static_cast<std::size_t>(kMaxPlanBytes));
}

TEST_F(PlanFileTest, AFileThatMayNotBeReadIsSaidSo) {
    const std::string path = Write("plan.toml", "printers = \"all\"\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const std::string expected = path + ": the plan file cannot be read";
    if (::geteuid() != 0) {
        EXPECT_EQ(ReadPlanFile(path).problem, expected);
        return;
    }
    // Root reads any file: a user without the right tries it.
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    // mkdtemp made the folder with mode 0700. Without the 0755 above, the other user would be
    // stopped at the folder, and the file's own mode would go untested.
    EXPECT_TRUE(qtl::testing::AsIntruder([&] { return ReadPlanFile(path).problem == expected; }));
}

TEST_F(PlanFileTest, ProblemsOfReadingAndOfCheckingComeTogetherInLineOrder) {
    int asked = 0;
    const auto table = [&asked] {
        ++asked;
        return std::vector<qtl::spooler::PrinterRecord>{
            {u"Talvik Line 0", u"COM1:", u"/dev/ttyS0", 0, 0, u"QTL7300"}};
    };
    const std::string plan = Write("plan.toml",
                                   "printers = [\"Talvik Line 9\"]\n"
                                   "retries = -1\n"
                                   "[[steps]]\n"
                                   "download = \"MISSING.MOD\"\n");
    const LoadedPlan loaded = LoadPlan(plan, table, kFileTestAdvice);
    // One load asks for the table once, although the plan also has an error of reading: a bad
    // retries value does not keep the printers and files from being checked.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(loaded.errors.size(), 3u);
    // The check's line 1, the reading's line 2, the check's line 3 or 4.
    EXPECT_EQ(loaded.errors[0].rfind(plan + ":1: unknown printer \"Talvik Line 9\"", 0), 0u)
        << loaded.errors[0];
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text.
    EXPECT_EQ(loaded.errors[1].rfind(plan + ":2: retries must lie between 0", 0), 0u)
        << loaded.errors[1];
    EXPECT_NE(loaded.errors[2].find("cannot download"), std::string::npos) << loaded.errors[2];

    const LoadedPlan sound =
        LoadPlan(Write("sound.toml", "printers = \"all\"\n[[steps]]\nversion = true\n"), table,
                 kFileTestAdvice);
    // The streamed part runs only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(sound.errors.empty()) << sound.errors.front();
    ASSERT_EQ(sound.plan.targets.size(), 1u);
    EXPECT_EQ(sound.plan.targets[0].label, "Talvik Line 0");
}

TEST_F(PlanFileTest, APlanThatCannotBeReadAsksForNoPrinterTable) {
    int asked = 0;
    const auto table = [&asked] {
        ++asked;
        return std::vector<qtl::spooler::PrinterRecord>{};
    };
    const LoadedPlan missing = LoadPlan(Path("missing.toml"), table, kFileTestAdvice);
    EXPECT_EQ(missing.errors,
              std::vector<std::string>{Path("missing.toml") + ": there is no such plan file"});
    const LoadedPlan notToml =
        LoadPlan(Write("bad.toml", "printers = [\"a\"\n"), table, kFileTestAdvice);
    EXPECT_EQ(notToml.errors.size(), 1u);
    // Neither a missing file nor broken TOML leaves a plan to check, so after both loads the table
    // is still unasked.
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace qtl::batch
