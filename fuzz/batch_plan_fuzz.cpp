// Fuzz target for the batch plan reader: the input is a plan file of any
// bytes. Reading never fails or crashes; reading the same text again gives
// the same errors, and every error can be worded for the user.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using qtl::batch::ReadPlan;
    const qtl::batch::PlanReading first = ReadPlan(text, "plan.toml");
    const qtl::batch::PlanReading second = ReadPlan(text, "plan.toml");
    if (first.parsed != second.parsed || first.errors.size() != second.errors.size()) {
        std::abort();
    }
    if (!first.parsed && first.errors.empty()) {
        std::abort();  // a plan that is not TOML must say why
    }
    for (std::size_t i = 0; i < first.errors.size(); ++i) {
        const std::string worded = qtl::batch::FormatPlanError("plan.toml", first.errors[i]);
        if (worded != qtl::batch::FormatPlanError("plan.toml", second.errors[i]) ||
            worded.rfind("plan.toml", 0) != 0) {
            std::abort();
        }
    }
    return 0;
}
