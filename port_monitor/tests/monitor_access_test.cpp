// A node the monitor may not open: the event log names the node, its group
// and what to do. A sysctl file that nobody may write stands in for such a
// node, since the tests may run as root, whom device permissions never stop.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "port_service.h"
#include "qtl/testing/file_text.h"

namespace qtl::monitor {
namespace {

constexpr char kReadOnlyNode[] = "/proc/sys/kernel/version";

TEST(MonitorAccess, ADeniedNodeIsLoggedWithItsGroupAndTheFix) {
    if (::access(kReadOnlyNode, F_OK) != 0) {
        GTEST_SKIP() << kReadOnlyNode << " is not there";
    }
    char folder[] = "/tmp/qtl-monitor-access-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/events.txt";
    ::setenv("QTL_EVENTLOG", log.c_str(), 1);
    {
        ServiceOptions options;
        options.lookup = [](std::u16string_view name) {
            spooler::PrinterRecord printer;
            printer.name = name;
            printer.port = u"COM1:";
            printer.device = u"/proc/sys/kernel/version";
            return std::optional(printer);
        };
        PortService service(options);
        lm::WireHandle handle = 0;
        EXPECT_EQ(service.Connect(::getpid(), u"Talvik Locked", handle), ERROR_ACCESS_DENIED);
    }
    ::unsetenv("QTL_EVENTLOG");
    const std::string entries = qtl::testing::ReadFileText(log);
    EXPECT_NE(entries.find("ERROR\tqtl-monitor\t0x00000001\tCannot open /proc/sys/kernel/version "
                           "for printer \"Talvik Locked\": Access to /proc/sys/kernel/version is "
                           "denied: it belongs to the group root (-r--r--r--)"),
              std::string::npos)
        << entries;
    EXPECT_NE(entries.find("Fix: "), std::string::npos) << entries;
    std::remove(log.c_str());
    ::rmdir(folder);
}

}  // namespace
}  // namespace qtl::monitor
