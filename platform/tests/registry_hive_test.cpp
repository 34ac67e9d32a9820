// The in-memory model: lookups without regard to case, implied parent keys,
// subkeys in file order, and the value helpers.
#include <stdexcept>
#include <string>
#include <vector>

#include "registry_test_support.h"

namespace {

using qtl::registry::Hive;
using qtl::registry::Value;
using registry_test::Bytes;

// Four tests parse this text into a Hive of their own, so creating keys or deleting a tree in one
// cannot affect another; the last two work on a bare Key and on Value objects. The text is
// arranged so that a wrong comparison changes a result: Alpha appears only through its child, Zeta
// returns as zeta, SYSTEM as System, and PrintersX begins with the letters of Printers without
// being below it. Order and spelling of the lines are part of the expected results.
const std::string kPrinters =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers]\n"
    "\"Default\"=\"Zeta\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Zeta]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Alpha\\Sub]\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\zeta\\x]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\PrintersX\\Beta]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Mid]\n";

TEST(RegistryHive, SubkeysComeInFileOrderOnceEach) {
    const Hive hive = Hive::Parse(kPrinters);
    // Zeta is named again by zeta\x but is listed once, in its first spelling. Beta stays out
    // because its parent is PrintersX. The query itself has a short root, other case and a
    // trailing backslash.
    EXPECT_EQ(hive.SubkeyNames(u"HKLM\\system\\CurrentControlSet\\Control\\Print\\Printers\\"),
              (std::vector<std::u16string>{u"Zeta", u"Alpha", u"Mid"}));
    EXPECT_EQ(hive.SubkeyNames(u"HKEY_LOCAL_MACHINE"), std::vector<std::u16string>{u"SYSTEM"});
    EXPECT_EQ(hive.SubkeyNames(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print"),
              (std::vector<std::u16string>{u"Printers", u"Monitors", u"PrintersX"}));
    EXPECT_TRUE(hive.SubkeyNames(u"HKLM\\Nothing").empty());
}

TEST(RegistryHive, ParentsAreImpliedByTheirChildren) {
    const Hive hive = Hive::Parse(kPrinters);
    EXPECT_TRUE(
        hive.KeyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Alpha"));
    EXPECT_TRUE(hive.KeyExists(u"hklm\\system\\currentcontrolset\\control\\print\\monitors"));
    // An implied key exists but has no Key object, so a true KeyExists does not mean that FindKey
    // returns a usable pointer.
    EXPECT_EQ(hive.FindKey(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Alpha"),
              nullptr);
    // Printer and SYS are only the first letters of real names; a match must end where a path
    // component ends.
    EXPECT_FALSE(hive.KeyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printer"));
    EXPECT_FALSE(hive.KeyExists(u"HKLM\\SYS"));
}

TEST(RegistryHive, CreateKeySpellsExistingComponentsAsTheFileDoes) {
    Hive hive = Hive::Parse(kPrinters);
    const auto& key =
        hive.CreateKey(u"HKLM\\system\\currentcontrolset\\control\\print\\printers\\ALPHA\\New");
    EXPECT_EQ(
        key.path,
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Alpha\\New");
    // Comparing addresses shows that CreateKey returned the stored key and did not add a second
    // one under the spelling zeta.
    EXPECT_EQ(&hive.CreateKey(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\zeta"),
              hive.FindKey(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Zeta"));
    // In turn: no path, no known root, an empty component, and a line feed, which would break the
    // bracketed line when written.
    for (const std::u16string bad : {u"", u"SYSTEM\\X", u"HKLM\\\\X", u"HKLM\\a\nb"}) {
        EXPECT_THROW(hive.CreateKey(bad), std::invalid_argument);
    }
    EXPECT_THROW(hive.CreateKey(u"HKLM\\" + std::u16string(256, u'n')), std::invalid_argument);
}

TEST(RegistryHive, DeleteTreeTakesTheSubtreeOnly) {
    Hive hive = Hive::Parse(kPrinters);
    hive.DeleteTree(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\PRINTERS");
    // A single key left below Printers would still imply it, so this one check covers Zeta,
    // Alpha\Sub, zeta\x and Mid too.
    EXPECT_FALSE(hive.KeyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers"));
    EXPECT_TRUE(hive.KeyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\PrintersX"));
    EXPECT_TRUE(hive.KeyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors"));
}

TEST(RegistryHive, SetValueReplacesInPlaceKeepingTheFirstName) {
    qtl::registry::Key key;
    key.SetValue(qtl::registry::DwordValue(u"Status", 1));
    key.SetValue(qtl::registry::StringValue(u"Port", u"USB001"));
    // STATUS matches Status, so the entry keeps its place and name while type and data change from
    // a number to text.
    key.SetValue(qtl::registry::StringValue(u"STATUS", u"now text"));
    ASSERT_EQ(key.values.size(), 2u);
    EXPECT_EQ(key.values[0].name, u"Status");
    EXPECT_EQ(qtl::registry::AsString(key.values[0]), u"now text");
    EXPECT_TRUE(key.DeleteValue(u"port"));
    EXPECT_FALSE(key.DeleteValue(u"port"));
    EXPECT_EQ(key.values.size(), 1u);
}

TEST(RegistryHive, ValueHelpers) {
    const Value dword = qtl::registry::DwordValue(u"d", 0x01020304);
    EXPECT_EQ(dword.data, Bytes({4, 3, 2, 1}));
    EXPECT_EQ(qtl::registry::AsDword(dword), 0x01020304u);
    // Two bytes are not padded to a number, and the next check shows that four bytes of another
    // type are not converted.
    EXPECT_EQ(qtl::registry::AsDword(Value{u"", REG_DWORD, Bytes({1, 2})}), std::nullopt);
    EXPECT_EQ(qtl::registry::AsDword(Value{u"", REG_BINARY, Bytes({1, 0, 0, 0})}), std::nullopt);

    const Value text = qtl::registry::StringValue(u"s", u"ab", REG_EXPAND_SZ);
    EXPECT_EQ(text.data, Bytes({'a', 0, 'b', 0, 0, 0}));
    EXPECT_EQ(qtl::registry::AsString(text), u"ab");
    // No terminator is needed: the whole unit gives "a" and the odd last byte is dropped. In the
    // next check a zero unit ends the text before b.
    EXPECT_EQ(qtl::registry::AsString(Value{u"", REG_SZ, Bytes({'a', 0, 'b'})}), u"a");
    EXPECT_EQ(qtl::registry::AsString(Value{u"", REG_SZ, Bytes({'a', 0, 0, 0, 'b', 0})}), u"a");
    EXPECT_EQ(qtl::registry::AsString(qtl::registry::MultiStringValue(u"m", {u"a"})), std::nullopt);

    const Value multi = qtl::registry::MultiStringValue(u"m", {u"USB", u"BTH"});
    // Each string has its own zero unit and one more closes the list: 3+1+3+1+1 = 9 units, or 18
    // bytes.
    EXPECT_EQ(multi.data,
              Bytes({'U', 0, 'S', 0, 'B', 0, 0, 0, 'B', 0, 'T', 0, 'H', 0, 0, 0, 0, 0}));
    EXPECT_EQ(qtl::registry::AsMultiString(multi), (std::vector<std::u16string>{u"USB", u"BTH"}));
    // An empty list is a result with no strings, unlike nullopt, which the last check expects for
    // a value of another type.
    EXPECT_EQ(qtl::registry::AsMultiString(qtl::registry::MultiStringValue(u"m", {})),
              std::vector<std::u16string>{});
    EXPECT_EQ(qtl::registry::AsMultiString(Value{u"", REG_MULTI_SZ, Bytes({'x', 0})}),
              std::vector<std::u16string>{u"x"});
    EXPECT_EQ(qtl::registry::AsMultiString(text), std::nullopt);
}

}  // namespace
