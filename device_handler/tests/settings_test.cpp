/*
 * Writes values into a registry file of its own, calls ReadRegistrySettings and checks what
 * arrives in the global settings and the event log. QTL_REGISTRY names that file, and the fixture
 * sets it and resets the settings before a test, then removes the file afterwards, so no value
 * carries over. Values must be stored before the read, because the tests look at the settings
 * object and not at the registry.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qtl/registry.h"
#include "qtl/testing/log_capture.h"

namespace norvik {
namespace {

constexpr const char16_t* kKeyPath =
    u"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor";

class SettingsTest : public testing::LogCapture {
  protected:
    void SetUp() override {
        // The base class goes first because the registry path is built from its folder_.
        LogCapture::SetUp();
        registry_ = folder_ + "/registry.reg";
        setenv("QTL_REGISTRY", registry_.c_str(), 1);
        GlobalSettings() = Settings{};
    }
    void TearDown() override {
        std::remove(registry_.c_str());
        std::remove((registry_ + ".lock").c_str());
        unsetenv("QTL_REGISTRY");
        LogCapture::TearDown();
    }
    // Stores all values in one update and leaves other values under the key alone. A failed
    // ASSERT_EQ leaves only this helper, so the calling test would still go on.
    void SetValues(std::initializer_list<qtl::registry::Value> values) {
        ASSERT_EQ(qtl::registry::Update([&](qtl::registry::Hive& hive) {
                      qtl::registry::Key& key = hive.CreateKey(kKeyPath);
                      for (const auto& value : values) {
                          key.SetValue(value);
                      }
                  }),
                  0u);
    }
    // Builds a value whose type and byte count need not agree, which the typed helpers do not
    // offer.
    static qtl::registry::Value Raw(std::u16string name, DWORD type, std::vector<BYTE> data) {
        return qtl::registry::Value{std::move(name), type, std::move(data)};
    }
    std::string registry_;
};

TEST_F(SettingsTest, KeyThatCannotBeCreatedLeavesDefaultsAndOneErrorEntry) {
    // The parent folder does not exist, so the registry file cannot be created there.
    setenv("QTL_REGISTRY", (folder_ + "/missing-folder/registry.reg").c_str(), 1);
    GlobalSettings().traceLevel = 4;  // must fall back to the default
    ReadRegistrySettings();
    const Settings& s = GlobalSettings();
    EXPECT_EQ(s.waitTimeRead, 100u);
    EXPECT_EQ(s.maxNoOfReadQueueEntries, 500u);
    EXPECT_TRUE(s.readFile.empty());
    EXPECT_FALSE(s.hasUsbPorts);
    const auto events = EventLines();
    ASSERT_EQ(events.size(), 1u);
    // Searching from position 0 makes this a prefix test; the error code at the end is left open.
    EXPECT_EQ(events[0].rfind(
                  "ERROR\tNorvik\t0x40000001\tCannot get trace level out of registry; Error: ", 0),
              0u);
}

// A missing value is normal and logs nothing, unlike a key that cannot be created.
TEST_F(SettingsTest, MissingValuesKeepTheirDefaults) {
    ReadRegistrySettings();
    const Settings& s = GlobalSettings();
    EXPECT_EQ(s.traceLevel, 0u);
    EXPECT_EQ(s.waitTimeRead, 100u);
    EXPECT_EQ(s.maxNoOfReadQueueEntries, 500u);
    EXPECT_TRUE(EventLines().empty());
}

// Four bytes are taken as a number whatever their type: {50, 0, 0, 0} as REG_BINARY reads as 50,
// low byte first. The eight-byte 7 is refused although the number itself would fit.
TEST_F(SettingsTest, ValuesAreReadByTheirSizeNotTheirType) {
    SetValues({qtl::registry::DwordValue(u"TraceLevel", 3),
               Raw(u"WaitTimeRead", REG_BINARY, {50, 0, 0, 0}),
               Raw(u"MaxNoOfReadQueueEntries", REG_QWORD, {7, 0, 0, 0, 0, 0, 0, 0}),
               qtl::registry::StringValue(u"ReadFile", u"/tmp/replay.txt")});
    ReadRegistrySettings();
    const Settings& s = GlobalSettings();
    EXPECT_EQ(s.traceLevel, 3u);
    EXPECT_EQ(s.waitTimeRead, 50u);
    EXPECT_EQ(s.maxNoOfReadQueueEntries, 500u);  // eight bytes: the default stays
    EXPECT_EQ(s.readFile, "/tmp/replay.txt");
}

// An empty readFile means no replay, so a path that is too long must not arrive in shortened form.
TEST_F(SettingsTest, TooLongReadFileLeavesReplayOff) {
    SetValues({qtl::registry::StringValue(u"ReadFile", std::u16string(300, u'r'))});
    ReadRegistrySettings();
    EXPECT_TRUE(GlobalSettings().readFile.empty());
}

TEST_F(SettingsTest, UsbPortsOnlyAsMultiString) {
    SetValues({qtl::registry::MultiStringValue(u"USB Ports", {u"DOT4_", u"WSD"})});
    ReadRegistrySettings();
    EXPECT_TRUE(GlobalSettings().hasUsbPorts);
    EXPECT_EQ(GlobalSettings().usbPorts, (std::vector<std::u16string>{u"DOT4_", u"WSD"}));

    // The same value is now a plain string. The second read must also clear the list that the
    // first one filled.
    SetValues({qtl::registry::StringValue(u"USB Ports", u"DOT4_")});
    ReadRegistrySettings();
    EXPECT_FALSE(GlobalSettings().hasUsbPorts);
    EXPECT_TRUE(GlobalSettings().usbPorts.empty());
}

}  // namespace
}  // namespace norvik
