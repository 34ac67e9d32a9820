#include "settings_keys.h"

#include "conf/conf.h"
#include "conf/settings_rules.h"
#include "qtl/text.h"

namespace qtlloader {

namespace {

// The files' texts are 8-bit: each byte is one character.
std::string Utf8OfLatin1(std::u16string_view text) {
    return qtl::Utf16ToUtf8(text);
}

std::string Utf8OfLatin1(const std::string& text) {
    return qtl::Latin1ToUtf8(text);
}

}  // namespace

std::vector<LeftOutSetting> SettingsNotRead(const std::u16string& settingsPath,
                                            const std::u16string& referencePath) {
    const CConf reference{std::u16string_view(referencePath)};
    const CConf settings{std::u16string_view(settingsPath)};
    std::vector<LeftOutSetting> missing;
    for (const auto& [key, code] : reference) {
        if (settings.GetValue(key).empty()) {
            missing.push_back({Utf8OfLatin1(key), {}});
        }
    }
    return missing;
}

std::vector<LeftOutSetting> SettingsNotSent(const std::u16string& settingsPath,
                                            const std::u16string& referencePath) {
    std::vector<LeftOutSetting> skipped;
    for (const carrow::SettingsWriteStep& step : carrow::PlanSettingsWrite(
             CConf{std::u16string_view(referencePath)}, CConf{std::u16string_view(settingsPath)})) {
        if (!step.excluded && !step.Sent()) {
            skipped.push_back({Utf8OfLatin1(step.fullKey), Utf8OfLatin1(step.skipReason)});
        }
    }
    return skipped;
}

std::string LeftOutLines(const std::vector<LeftOutSetting>& settings, std::size_t maxLines) {
    std::string text;
    std::size_t shown = 0;
    for (const LeftOutSetting& setting : settings) {
        if (shown == maxLines) {
            text += "  ... and " + std::to_string(settings.size() - shown) +
                    " more (Carrow.log names them all)\n";
            break;
        }
        text += "  " + setting.key;
        if (!setting.reason.empty()) {
            text += ": " + setting.reason;
        }
        text += "\n";
        ++shown;
    }
    return text;
}

std::vector<SettingDifference> CompareSettings(const std::u16string& settingsPath,
                                               const std::u16string& printerPath,
                                               const std::u16string& referencePath) {
    const CConf printer{std::u16string_view(printerPath)};
    std::vector<SettingDifference> differences;
    for (const carrow::SettingsWriteStep& step : carrow::PlanSettingsWrite(
             CConf{std::u16string_view(referencePath)}, CConf{std::u16string_view(settingsPath)})) {
        if (!step.Sent()) {
            continue;
        }
        const std::u16string printerText = printer.GetValue(step.fullKey);
        const carrow::IniNumber printerValue = carrow::ParseIniValue(printerText);
        if (printerValue.status != carrow::IniNumber::Status::kOk ||
            printerValue.value != step.value) {
            differences.push_back({Utf8OfLatin1(step.fullKey), std::to_string(step.value),
                                   Utf8OfLatin1(printerText)});
        }
    }
    return differences;
}

}  // namespace qtlloader
