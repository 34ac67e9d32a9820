// A private registry and runtime folder for each spooler test: QTL_REGISTRY
// and QTL_RUNTIME_DIR point into a fresh temporary folder, and QTL_MONITOR
// at a program that does not exist, so that no test starts a real monitor.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace spooler_test {

// Three printers in an order that is neither alphabetical nor by kind, the
// default one in the middle. Monitor auto-start is off: its own tests cover it.
inline constexpr std::string_view kThreePrinters = R"(
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Quintal Monitor]
"AutoStart"=dword:00000000

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers]
"Default"="Talvik QTL7300 USB"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Zeta Laser]
"Port"="LPT1:"
"Attributes"=dword:00000000
"Status"=dword:00000000

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik QTL7300 USB]
"Port"="USB001"
"Device"="/dev/usb/lp0"
"Attributes"=dword:00000400
"Status"=dword:00000080
"Model"="QTL7300"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik QTL7300 COM]
"Port"="COM1:"
"Device"="/dev/ttyS0"
"Attributes"=dword:00000000
"Status"=dword:00000000
"Model"="QTL7300"
)";

class SpoolerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qtl-spooler-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        runtime_ = folder_ + "/run";
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
        ::setenv("QTL_REGISTRY", RegistryPath().c_str(), 1);
        ::setenv("QTL_RUNTIME_DIR", runtime_.c_str(), 1);
        ::setenv("QTL_MONITOR", (folder_ + "/no-such-monitor").c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("QTL_REGISTRY");
        ::unsetenv("QTL_RUNTIME_DIR");
        ::unsetenv("QTL_MONITOR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string RegistryPath() const { return folder_ + "/registry.reg"; }

    // Writes the registry file: the version header and `body`.
    void WriteRegistry(std::string_view body) const {
        std::ofstream file(RegistryPath(), std::ios::binary | std::ios::trunc);
        file << "Windows Registry Editor Version 5.00\r\n" << body;
        ASSERT_TRUE(file.good());
    }

    std::string ReadRegistry() const {
        std::ifstream file(RegistryPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::string folder_;
    std::string runtime_;
};

}  // namespace spooler_test
