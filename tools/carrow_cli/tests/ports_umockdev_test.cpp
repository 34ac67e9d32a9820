// carrow ports run as a user runs it, on a recorded workstation that
// umockdev stands in for: a USB-serial adapter with a by-id link that a
// printer of the table uses, a printer of the family on a USB printer-class
// node of the group lp that the user may not open, a serial line with a UART
// and one without (left out). carrow runs as an unprivileged user (nobody),
// so the access verdicts are the system's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "json_reader.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::JsonValue;
using qtl::json::ReadJson;

const std::string kRecord = std::string(DEVICES_TEST_DATA) + "/workstation.umockdev";
const std::string kAdapterLink = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3F1-if00-port0";

// "0403:6001" as the hex(7) data of a one-entry multi-string.
std::string MultiStringHex(const std::string& entry) {
    // Registry files hold such strings as UTF-16, low byte first: "0" becomes 30,00. A zero byte
    // behind each character is right for ASCII, which is what the entry here consists of.
    std::string hex;
    char byte[8];
    // The first of the two added NULs ends the entry, the second the list.
    for (const char c : entry + std::string(2, '\0')) {
        std::snprintf(byte, sizeof byte, "%02x,00,", static_cast<unsigned char>(c));
        hex += byte;
    }
    // Drops the comma behind the last byte. The two NULs have been written even for an empty
    // entry, so there is one to drop.
    hex.resize(hex.size() - 1);
    return hex;
}

// Each test gets a folder with its own printer table and its own copy of carrow. SetUp makes them
// as root or skips the test; RunCarrow then runs the copy as nobody inside the test bed, and what
// it writes to the table stays for the next run in the same test. TearDown removes the folder.
class CarrowPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "needs root, to give the node to the group lp and to run carrow as "
                            "another user";
        }
        // The unprivileged user writes the printer table too.
        folder_ = std::filesystem::temp_directory_path() /
                  ("carrow-ports-test-" + std::to_string(::getpid()));
        // Looked up before the folder is made, so a test skipped here leaves nothing behind;
        // TearDown's remove_all accepts a folder that does not exist.
        const std::string unreachable = FolderNobodyCannotEnter(folder_.parent_path());
        if (!unreachable.empty()) {
            GTEST_SKIP() << "the unprivileged user cannot enter " << unreachable
                         << ", where the test's files would be; set TMPDIR to a folder it can "
                            "enter";
        }
        std::filesystem::create_directories(folder_);
        // Set afterwards, because the mode a folder is created with is narrowed by the umask.
        std::filesystem::permissions(folder_, std::filesystem::perms::all);
        registry_ = (folder_ / "registry.reg").string();
        WriteRegistry(true);
        CopyCarrow();
    }
    // The build tree may lie in a folder only root may enter (a checkout in
    // /root): carrow and the libraries it loads from beside it are copied to
    // a folder of the test's own that the unprivileged user may read, and
    // may not write.
    void CopyCarrow() {
        const std::filesystem::path program(CARROW_PROGRAM);
        const std::filesystem::path bin = folder_ / "bin";
        std::filesystem::create_directory(bin);
        std::filesystem::permissions(bin, std::filesystem::perms(0755));
        for (const char* name : {"libcarrow.so", "libnorvik.so"}) {
            std::filesystem::copy_file(program.parent_path() / name, bin / name);
        }
        carrow_ = (bin / program.filename()).string();
        std::filesystem::copy_file(program, carrow_);
    }
    // The first of `folder` and the folders above it that others may not
    // enter, or "" when they may enter all.
    static std::string FolderNobodyCannotEnter(std::filesystem::path folder) {
        for (;; folder = folder.parent_path()) {
            struct stat info {};
            // For a folder the execute bit is the right to pass through it, and one closed folder
            // on the way up is enough: with /root at 0700, an open /root/tmp gives /root. A folder
            // that stat cannot read counts as closed.
            if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
                return folder.string();
            }
            // The root is its own parent, so without this end the loop would go on for ever.
            if (folder == folder.root_path()) {
                return {};
            }
        }
    }
    // The table with the printer on the adapter's by-id link, and the
    // adapter's USB ids listed as the family's when `listAdapter`.
    void WriteRegistry(bool listAdapter) {
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before carrow reads it. An existing table is replaced, together with the printers added
        // to it.
        std::ofstream(registry_)
            << "Windows Registry Editor Version 5.00\n\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
               "Talvik Counter]\n\"Port\"=\"COM1:\"\n\"Device\"=\""
            << kAdapterLink
            << "\"\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\"
               "Quintal Monitor]\n"
            << (listAdapter ? "\"USB Device Ids\"=hex(7):" + MultiStringHex("0403:6001") + "\n"
                            : std::string());
        std::filesystem::permissions(registry_, std::filesystem::perms(0666));
    }
    void TearDown() override {
        // Still empty when SetUp skipped for want of root.
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }

    std::string RunPorts(const std::string& args, int& status) {
        return RunCarrow("ports " + args, status);
    }
    // Runs the copy of carrow with `args` (quoted for the shell) as nobody
    // inside the test bed, in the test's folder; its standard output and
    // error, and the exit status in `status`.
    std::string RunCarrow(const std::string& args, int& status) {
        // The group and mode of the recorded node must be set while the shell is still root,
        // before setpriv gives that up. --clear-groups drops the inherited groups, so a membership
        // of root's in lp cannot open the node. umockdev-run preloads a library, and
        // AddressSanitizer would refuse to start with one ahead of its own runtime; the added
        // option turns that check off.
        const std::string script =
            "chgrp lp \"$UMOCKDEV_DIR/dev/usb/lp0\" && chmod 0660 \"$UMOCKDEV_DIR/dev/usb/lp0\" "
            "&& chmod 0755 \"$UMOCKDEV_DIR\" && cd '" +
            folder_.string() +
            "' && exec setpriv --reuid=65534 --regid=65534 "
            "--clear-groups env ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" "
            "QTL_REGISTRY='" +
            registry_ + "' '" + carrow_ + "' " + args;
        // Two shells read this: popen's takes off the double quotes, and the one in the test bed
        // runs the script. The escapes keep $UMOCKDEV_DIR from the first, as umockdev-run sets it
        // for the second. The single quotes inside pass through as they are.
        const std::string command = "umockdev-run -d '" + kRecord + "' -- sh -c \"" +
                                    EscapeForDoubleQuotes(script) + "\" 2>&1";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            status = -1;
            return out;
        }
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        const int raw = ::pclose(pipe);
        // pclose gives a wait status, not the exit status. A run ended by a signal becomes -1,
        // which none of the tests expects.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return out;
    }

    static std::string EscapeForDoubleQuotes(const std::string& text) {
        std::string escaped;
        for (const char c : text) {
            // Inside double quotes the shell gives these four characters a meaning; "$USER" with
            // its quotes becomes \"\$USER\".
            if (c == '"' || c == '$' || c == '\\' || c == '`') {
                escaped += '\\';
            }
            escaped += c;
        }
        return escaped;
    }

    std::filesystem::path folder_;
    std::string registry_;
    std::string carrow_;
};

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST_F(CarrowPorts, ListsEachNodeWithKindIdsAccessAndPrinter) {
    int status = -1;
    const std::string out = RunPorts("", status);
    ASSERT_EQ(status, 0) << out;
    // Both family members first (the printer by its device id, the adapter
    // by the listed USB ids), printer-class node before adapter.
    const std::size_t printer = out.find("/dev/usb/lp0  [QTL family]");
    const std::size_t adapter = out.find("/dev/ttyUSB0  [QTL family]");
    const std::size_t line = out.find("\n/dev/ttyS0\n");
    // Checked before the order: find gives npos, the largest value, for a text that is not there,
    // and a missing serial line would pass as the last one.
    ASSERT_NE(printer, std::string::npos) << out;
    ASSERT_NE(adapter, std::string::npos) << out;
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_LT(printer, adapter);
    EXPECT_LT(adapter, line);
    EXPECT_FALSE(Contains(out, "ttyS1")) << "a ttyS without a UART is left out";

    EXPECT_TRUE(Contains(out, "  kind:         USB printer class\n")) << out;
    EXPECT_TRUE(Contains(out, "  USB:          2f1c:7300  Talvik  QTL7300  serial QTL0042\n"));
    EXPECT_TRUE(Contains(out, "  device id:    MFG:Talvik;CMD:ESC/QTL;MDL:QTL7300;"));
    EXPECT_TRUE(Contains(out,
                         "  access:       group lp, crw-rw----: you may not open it; join the "
                         "group lp: sudo usermod -aG lp $USER, then log in again\n"))
        << out;
    EXPECT_TRUE(Contains(out, "  stable path:  " + kAdapterLink + "\n"));
    EXPECT_TRUE(Contains(out, "  kind:         USB-serial\n"));
    EXPECT_TRUE(Contains(out, "  printer:      \"Talvik Counter\"\n"));
    EXPECT_TRUE(Contains(out, "  kind:         serial\n"));
}

TEST_F(CarrowPorts, JsonListsTheSameNodes) {
    int status = -1;
    const std::string out = RunPorts("--json", status);
    ASSERT_EQ(status, 0) << out;
    std::string error;
    const std::optional<JsonValue> json = ReadJson(out, &error);
    ASSERT_TRUE(json.has_value()) << error << " in " << out;
    const JsonValue* ports = json->Find("ports");
    ASSERT_NE(ports, nullptr);
    // The loop below indexes three ports, so another count must end the test here.
    ASSERT_EQ(ports->items.size(), 3u) << out;

    // A missing key and a null both read as "null", so the rows can state either as plain text.
    const auto text = [](const JsonValue& port, std::string_view key) {
        const JsonValue* member = port.Find(key);
        return member != nullptr && !member->IsNull() ? member->text : std::string("null");
    };
    const auto flag = [](const JsonValue& port, std::string_view key) {
        const JsonValue* member = port.Find(key);
        return member != nullptr && member->boolean;
    };
    struct Expected {
        std::string path, kind, stable, ids, deviceIdModel, group, join;
        bool family, mayOpen;
        std::size_t printers;
    };
    // The two nodes of the group root are closed to nobody as well, but no group is offered to
    // join; lp0 offers lp. The ids column joins two members, so ttyS0 without either gives
    // null:null. The one printer on the adapter is the table's first entry, matched through its
    // by-id link.
    const Expected expected[] = {
        {"/dev/usb/lp0", "usb-printer", "null", "2f1c:7300", "MDL:QTL7300", "lp", "lp", true, false,
         0},
        {"/dev/ttyUSB0", "usb-serial", kAdapterLink, "0403:6001", "null", "root", "null", true,
         false, 1},
        {"/dev/ttyS0", "serial", "null", "null:null", "null", "root", "null", false, false, 0},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const JsonValue& port = ports->items[i];
        const Expected& e = expected[i];
        EXPECT_EQ(text(port, "path"), e.path);
        EXPECT_EQ(text(port, "kind"), e.kind) << e.path;
        EXPECT_EQ(text(port, "stable_path"), e.stable) << e.path;
        EXPECT_EQ(text(port, "vendor_id") + ":" + text(port, "product_id"), e.ids) << e.path;
        const std::string deviceId = text(port, "device_id");
        EXPECT_TRUE(e.deviceIdModel == "null" ? deviceId == "null"
                                              : Contains(deviceId, e.deviceIdModel))
            << e.path << ": " << deviceId;
        EXPECT_EQ(text(port, "group"), e.group) << e.path;
        EXPECT_EQ(text(port, "group_to_join"), e.join) << e.path;
        EXPECT_EQ(flag(port, "family"), e.family) << e.path;
        EXPECT_EQ(flag(port, "may_open"), e.mayOpen) << e.path;
        EXPECT_FALSE(flag(port, "in_use")) << e.path;
        ASSERT_NE(port.Find("printers"), nullptr);
        EXPECT_EQ(port.Find("printers")->items.size(), e.printers) << e.path;
    }
    EXPECT_EQ(text(ports->items[0], "fix_command"), "sudo usermod -aG lp $USER, then log in again");
}

TEST_F(CarrowPorts, PrintersAddKeepsTheByIdPathAndChoosesThePortByKind) {
    int status = -1;
    // Both adds and the listing at the end work on one table, so the order counts: the adapter
    // gets COM2: because the table from SetUp has COM1: in use.
    const std::string adapter =
        RunCarrow("printers add 'Talvik Desk' --device " + kAdapterLink + " --json", status);
    ASSERT_EQ(status, 0) << adapter;
    std::string error;
    auto json = ReadJson(adapter, &error);
    ASSERT_TRUE(json.has_value()) << error << " in " << adapter;
    EXPECT_EQ(json->Find("device")->text, kAdapterLink);
    EXPECT_EQ(json->Find("port")->text, "COM2:") << "COM1: is taken by Talvik Counter";
    EXPECT_EQ(json->Find("node_kind")->text, "usb-serial");
    EXPECT_FALSE(json->Find("may_open")->boolean);

    const std::string printer =
        RunCarrow("printers add 'Talvik Front' --device /dev/usb/lp0", status);
    // That nobody may not open the node is a mere warning here: the printer is added and the
    // status is 0. The USB printer-class node gets a USB port, where the adapter got a COM port.
    ASSERT_EQ(status, 0) << printer;
    EXPECT_TRUE(Contains(printer, "(port USB001, device /dev/usb/lp0)")) << printer;
    EXPECT_TRUE(Contains(printer, "the printer gets the USB port USB001")) << printer;
    EXPECT_TRUE(Contains(printer,
                         "Warning: Access to /dev/usb/lp0 is denied: it belongs to the group lp "
                         "(crw-rw----) and you are not a member of it. Fix: sudo usermod -aG lp "
                         "$USER, then log in again.\n"))
        << printer;

    // The table holds both as given.
    const std::string table = RunCarrow("printers --json", status);
    ASSERT_EQ(status, 0) << table;
    EXPECT_TRUE(Contains(
        table, "{\"name\":\"Talvik Desk\",\"port\":\"COM2:\",\"device\":\"" + kAdapterLink + "\""))
        << table;
    EXPECT_TRUE(Contains(
        table, "{\"name\":\"Talvik Front\",\"port\":\"USB001\",\"device\":\"/dev/usb/lp0\""))
        << table;
}

TEST_F(CarrowPorts, DetectAddsTheOnlyFamilyPrinterAndListsSeveral) {
    int status = -1;
    // The table from SetUp lists the adapter's USB ids, so two nodes belong to the family and
    // --detect cannot choose; it names both and ends with status 1. The adapter is offered by its
    // by-id link, not as /dev/ttyUSB0.
    const std::string several = RunCarrow("printers add --detect 'Talvik Auto'", status);
    EXPECT_EQ(status, 1) << several;
    EXPECT_TRUE(Contains(several,
                         "several printers of the QTL family were found; name one with "
                         "--device PATH:\n  /dev/usb/lp0  (USB printer class, QTL7300, "
                         "QTL0042)\n  " +
                             kAdapterLink + "  (USB-serial, FT232R USB UART, A10KZ3F1)"))
        << several;

    // Without the listed ids the adapter is no longer one of the family, which leaves lp0, known
    // by its own device id. The new table must be written after the first run, which needs the
    // ids.
    WriteRegistry(false);
    const std::string one = RunCarrow("printers add --detect 'Talvik Auto'", status);
    ASSERT_EQ(status, 0) << one;
    EXPECT_TRUE(Contains(one, "Added printer \"Talvik Auto\" (port USB001, device /dev/usb/lp0)"))
        << one;
    EXPECT_TRUE(Contains(one, "Found /dev/usb/lp0 (USB printer class, QTL7300, QTL0042).")) << one;
}

TEST_F(CarrowPorts, AOneOffDeviceTheUserMayNotOpenIsExplained) {
    int status = -1;
    // The device comes from the command line, and no table entry names it. Here the lack of access
    // ends the command with status 1, while printers add gives the same text as a warning.
    const std::string out = RunCarrow("version --device /dev/usb/lp0", status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(Contains(out,
                         "carrow: Access to /dev/usb/lp0 is denied: it belongs to the group lp "
                         "(crw-rw----) and you are not a member of it. Fix: sudo usermod -aG lp "
                         "$USER, then log in again.\n"))
        << out;
}

}  // namespace
}  // namespace carrow_cli::testing
