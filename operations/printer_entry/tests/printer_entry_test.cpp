// A new printer's node and port: the one printer of the family found, or the
// node given (its stable name suggested), the port by the node's kind past
// the ports the table's other printers use, and the entry written.
#include "printer_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "qtl/atomic_file.h"
#include "qtl/error_text.h"
#include "qtl/spooler.h"
#include "temp_dir.h"

namespace qtlops {
namespace {

using qtl::devices::DeviceNode;
using qtl::devices::NodeKind;
using qtl::devices::PortFacts;

// Nodes under a folder that does not exist: their access cannot be looked at.
DeviceNode Node(const std::string& name, NodeKind kind, std::string stable = {}) {
    DeviceNode node;
    node.path = "/nonexistent/qtl/" + name;
    node.stablePath = std::move(stable);
    if (!node.stablePath.empty()) {
        node.links = {node.stablePath};
    }
    node.kind = kind;
    node.product = "QTL7300";
    return node;
}

NodeRequest Request(std::string device, std::string port = {}, bool detect = false) {
    return NodeRequest{std::move(device), std::move(port), detect};
}

PortFacts Port(DeviceNode node, bool family) {
    PortFacts port;
    port.node = std::move(node);
    port.family = family;
    return port;
}

TEST(PrinterEntry, DetectTakesTheOnePrinterOfTheFamilyOnly) {
    const PortFacts usb = Port(Node("lp0", NodeKind::UsbPrinter), true);
    const PortFacts serial =
        Port(Node("ttyUSB0", NodeKind::UsbSerial, "/nonexistent/by-id/qtl"), true);
    const PortFacts other = Port(Node("ttyS0", NodeKind::Serial), false);
    const NodeRequest detect = Request({}, {}, true);

    const NodeChoice none = ChoosePrinterNode(detect, {}, {other}, {});
    EXPECT_EQ(none.refusal.rfind("no printer of the QTL family was found", 0), 0u);

    const NodeChoice several = ChoosePrinterNode(detect, {}, {usb, other, serial}, {});
    EXPECT_EQ(several.refusal,
              "several printers of the QTL family were found; name one with --device PATH:\n"
              "  /nonexistent/qtl/lp0  (USB printer class, QTL7300)\n"
              "  /nonexistent/by-id/qtl  (USB-serial, QTL7300)");

    // The stable name is kept; the port follows the kind past the used ones.
    const NodeChoice one = ChoosePrinterNode(detect, {}, {other, serial}, {"com1:"});
    ASSERT_EQ(one.refusal, "");
    EXPECT_EQ(one.chosen.device, "/nonexistent/by-id/qtl");
    EXPECT_EQ(one.chosen.port, "COM2:");
    EXPECT_TRUE(one.chosen.portDerived);
    EXPECT_EQ(one.chosen.kind, NodeKind::UsbSerial);
    EXPECT_FALSE(one.chosen.mayOpen.has_value());
    EXPECT_EQ(one.chosen.notes.rfind("Found /nonexistent/by-id/qtl (USB-serial, QTL7300).\n", 0),
              0u);
}

TEST(PrinterEntry, AGivenNodeGetsItsPortByKindUnlessAPortIsGiven) {
    const DeviceNode adapter = Node("ttyUSB0", NodeKind::UsbSerial, "/nonexistent/by-id/qtl");
    struct Case {
        NodeRequest request;
        std::string port;
        bool derived;
        std::optional<NodeKind> kind;
        std::string note;  // a part of the notes
    };
    const Case cases[] = {
        // The node's changing name: its stable one is suggested.
        {Request(adapter.path), "COM1:", true, NodeKind::UsbSerial, "stays the same"},
        {Request(adapter.stablePath), "COM1:", true, NodeKind::UsbSerial, "serial port COM1:"},
        // udev does not know the node: its name decides.
        {Request("/dev/usb/lp7"), "USB002", true, std::nullopt, "USB port USB002"},
        {Request("/dev/pts/3"), "COM1:", true, std::nullopt, "serial port COM1:"},
        {Request("/dev/usb/lp7", "USB009"), "USB009", false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.device + " " + c.request.port);
        const NodeChoice choice = ChoosePrinterNode(c.request, {adapter}, {}, {"USB001"});
        ASSERT_EQ(choice.refusal, "");
        EXPECT_EQ(choice.chosen.device, c.request.device);
        EXPECT_EQ(choice.chosen.port, c.port);
        EXPECT_EQ(choice.chosen.portDerived, c.derived);
        EXPECT_EQ(choice.chosen.kind, c.kind);
        EXPECT_NE(choice.chosen.notes.find(c.note), std::string::npos) << choice.chosen.notes;
    }
}

TEST(PrinterEntry, APrinterWrittenAgainKeepsItsOwnPortFree) {
    const qtlloader::testing::TempDir folder;
    ::setenv("QTL_REGISTRY", (folder.path() / "registry.reg").c_str(), 1);
    ASSERT_EQ(WriteFamilyPrinter(u"Talvik A", "USB001", "/dev/usb/lp0", true), 0u);
    ASSERT_EQ(WriteFamilyPrinter(u"Talvik B", "COM1:", "/dev/ttyS0", false), 0u);
    const auto written = qtl::spooler::FindPrinter(u"Talvik A");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->model, u"QTL7300");
    EXPECT_EQ(written->device, u"/dev/usb/lp0");
    // Letter case does not matter: "talvik a" is the printer written above.
    EXPECT_EQ(PortsUsedBesides(u"talvik a"), std::vector<std::string>{"COM1:"});
    EXPECT_EQ(PortsUsedBesides(u"Talvik C").size(), 2u);
    ::unsetenv("QTL_REGISTRY");
}

// The table's view for a list: the family's printers alone, in the table's
// order, the default one marked; no print server, no queues.
TEST(PrinterEntry, TheFamilyTableListsTheFamilyWithItsDefault) {
    const qtlloader::testing::TempDir folder;
    ::setenv("QTL_REGISTRY", (folder.path() / "registry.reg").c_str(), 1);
    ::setenv("CUPS_SERVER", (folder.path() / "no-scheduler.sock").c_str(), 1);
    ASSERT_EQ(WriteFamilyPrinter(u"Office Laser", "COM1:", "/dev/ttyS0", false), 0u);
    ASSERT_EQ(WriteFamilyPrinter(u"Talvik B", "COM2:", "/dev/ttyS1", false), 0u);
    ASSERT_EQ(WriteFamilyPrinter(u"Talvik A", "USB001", "/dev/usb/lp0", true), 0u);
    const std::vector<FamilyTablePrinter> table = ListFamilyTable();
    ::unsetenv("CUPS_SERVER");
    ::unsetenv("QTL_REGISTRY");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].printer.name, u"Talvik B");
    EXPECT_FALSE(table[0].isDefault);
    EXPECT_EQ(table[1].printer.name, u"Talvik A");
    EXPECT_TRUE(table[1].isDefault);
    EXPECT_TRUE(table[1].queues.empty());
}

// A table that cannot be written: each audience is told the file, why and
// what to do, in its own terms.
TEST(PrinterEntry, AFailedTableWriteIsWordedForEachAudience) {
    const qtlloader::testing::TempDir folder;
    const std::string table = (folder.path() / "registry.reg").string();
    ::setenv("QTL_REGISTRY", table.c_str(), 1);
    const std::string dialog =
        TableWriteFailure(ERROR_DISK_FULL, "write", qtlloader::Audience::Dialog);
    const std::string commandLine =
        TableWriteFailure(ERROR_DISK_FULL, "change", qtlloader::Audience::CommandLine);
    ::unsetenv("QTL_REGISTRY");
    EXPECT_EQ(dialog, "Cannot write the printer table " + table + ": " +
                          qtl::SystemErrorText(ERROR_DISK_FULL) +
                          " Make sure you may write that file and its folder.");
    EXPECT_EQ(commandLine.rfind("cannot change the printer table " + table +
                                    ": result 0x70 (112) ERROR_DISK_FULL: ",
                                0),
              0u)
        << commandLine;
    EXPECT_TRUE(
        commandLine.ends_with("\nWhat to do: make sure you may write that file and its "
                              "folder (or point QTL_REGISTRY at a file you may write), "
                              "then run the command again."))
        << commandLine;
}

}  // namespace
}  // namespace qtlops
