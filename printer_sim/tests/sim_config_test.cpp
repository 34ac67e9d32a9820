/*
 * Checks the simulator's settings, from the built-in defaults to single key and value pairs and
 * whole configuration texts. ApplySetting changes a config in place and answers with an empty
 * string, or with the reason for a refusal. ApplyConfigText does the same for a text of many lines
 * and puts the number of the bad line before the reason.
 */
#include "model/sim_config.h"

#include <gtest/gtest.h>

namespace qtl::sim {
namespace {

TEST(SimConfig, DefaultIdentifiersAreValidAndCoverEveryType) {
    const SimConfig config = DefaultSimConfig();
    for (ModuleType type : kAllModuleTypes) {
        const std::string& id = config.model.identifiers[Index(type)];
        EXPECT_EQ(CheckIdentifier(id), "") << id;
        // Holds for identifiers of at least four characters that end in a dot and the extension,
        // such as ".PGA".
        EXPECT_EQ(id.substr(id.size() - 4), "." + std::string(ModuleExtension(type)));
    }
}

TEST(SimConfig, SettingsAreAppliedOrRefusedWithAReason) {
    struct Case {
        std::string key;
        std::string value;
        bool accepted;
    };
    // Accepted and refused values stand side by side to mark the limits: for a parameter,
    // 4294967295 (2^32 - 1) passes and 4294967296 does not.
    const Case cases[] = {
        {"answer_delay_ms", "75.5", true},
        {"answer_delay_ms", "-1", false},
        {"answer_delay_ms", "soon", false},
        {"id.pga", "$MOD$ FPGA 9.99 X.PGA", true},
        {"id.pga", "", true},
        {"id.pga", "FPGA 9.99 X.PGA", false},                // no marker
        {"id.pga", "$MOD$ A;B.PGA", false},                  // ';' would end the answer
        {"id.pga", "$MOD$ " + std::string(40, 'x'), false},  // too long
        {"id.xyz", "$MOD$ X.XYZ", false},
        {"param.114", "-100000", true},
        {"param.114", "4294967295", true},
        {"param.114", "4294967296", false},
        {"param.-5", "1", false},
        {"ready.frm", "Frm", true},
        {"ready.frm", "FRMX", false},
        {"ready.bst", "BST", false},
        {"no_answer", "id, report", true},
        {"no_answer", "id,later", false},
        {"cut_answers", "yes", true},
        {"cut_answers", "maybe", false},
        {"negative_values", "minus", true},
        {"negative_values", "plus", false},
        {"baud", "115200", true},
        {"baud", "fast", false},
        {"drop_after", "100", true},
        {"colour", "blue", false},
    };
    for (const Case& c : cases) {
        // A fresh config for each case keeps an accepted setting from influencing the next one.
        SimConfig config = DefaultSimConfig();
        const std::string reason = ApplySetting(config, c.key, c.value);
        EXPECT_EQ(reason.empty(), c.accepted) << c.key << " = " << c.value << ": " << reason;
    }
}

TEST(SimConfig, ConfigTextSetsValuesAndReportsTheBadLine) {
    SimConfig config = DefaultSimConfig();
    // The id.mod line carries leading blanks, trailing blanks and a carriage return, which must
    // all go, and a # inside the value, which must stay.
    const std::string text =
        "# printer with a new firmware\n"
        "  id.mod = $MOD$ QTL7300 FW 2.00 #1 QTLFW200.MOD  \r\n"
        "\n"
        "clear_parameters = yes\n"
        "param.16 = -3\n"
        "no_answer = report\n"
        "baud = 9600\n";
    EXPECT_EQ(ApplyConfigText(config, text), "");
    EXPECT_EQ(config.model.identifiers[Index(ModuleType::Mod)],
              "$MOD$ QTL7300 FW 2.00 #1 QTLFW200.MOD");
    EXPECT_EQ(config.model.parameters, (std::map<std::int32_t, std::int32_t>{{16, -3}}));
    // The whole value is compared, so no reply other than Report may be silenced.
    EXPECT_EQ(config.model.faults.silent, static_cast<std::uint32_t>(Reply::Report));
    EXPECT_EQ(config.line.baud, 9600u);

    EXPECT_EQ(ApplyConfigText(config, "baud = 1\nnonsense\n"), "line 2: expected \"key = value\"");
    EXPECT_EQ(ApplyConfigText(config, "\n\nseed = x\n").substr(0, 8), "line 3: ");
}

}  // namespace
}  // namespace qtl::sim
