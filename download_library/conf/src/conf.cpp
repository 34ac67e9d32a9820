#include "conf/conf.h"

#include <cstdio>

#include "conf/text_file.h"
#include "qtl/text.h"

namespace {

bool IsBlankOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool IsTrailingSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

}  // namespace

CConf::CConf(std::u16string_view path) {
    ReadFile(path);
}

CConf::CConf(const char16_t* path) {
    ReadFile(qtl::U16View(path));
}

void CConf::ReportCannotOpen() {
    std::fputs(kCannotOpenMessage, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

void CConf::ReadFile(std::u16string_view path) {
    carrow::CTextLineReader reader(path);
    if (!reader.IsOpen()) {
        ReportCannotOpen();
        return;
    }
    std::u16string line;
    std::u16string key;
    std::u16string value;
    while (reader.ReadLine(line)) {
        Trim(line);
        if (ClassifyLine(line) == LineKind::kKey) {
            SplitLine(line, key, value, u'=');
            AddSection(key);
            SetValue(key, value);
        }
    }
}

CConf::LineKind CConf::ClassifyLine(const std::u16string& trimmed) {
    if (trimmed.size() > 2 && trimmed[0] != u';' && trimmed[0] != u'[') {
        return LineKind::kKey;
    }
    if (!trimmed.empty() && trimmed[0] == u'[') {
        const std::size_t close = trimmed.find(u']');
        if (close == std::u16string::npos) {
            return LineKind::kBrokenSection;
        }
        m_sSection = trimmed.substr(0, close + 1);
        return LineKind::kSection;
    }
    return LineKind::kOther;
}

std::u16string CConf::GetValue(const std::u16string& fullKey) const {
    const auto it = m_table.find(fullKey);
    return it == m_table.end() ? std::u16string() : it->second;
}

void CConf::Trim(std::u16string& text) {
    std::size_t lead = 0;
    while (text.size() - lead > 1 && IsBlankOrTab(text[lead])) {
        ++lead;
    }
    text.erase(0, lead);

    const std::size_t comment = text.find(u';');
    if (comment != std::u16string::npos) {
        text.erase(comment);
    }

    while (text.size() > 1 && IsTrailingSpace(text.back())) {
        text.pop_back();
    }
    if (text.size() > 1 && text.front() == u'"') {
        text.erase(0, 1);
    }
    if (text.size() > 1 && text.back() == u'"') {
        text.pop_back();
    }
}

void CConf::SplitLine(const std::u16string& line, std::u16string& key, std::u16string& value,
                      char16_t separator) {
    const std::size_t at = line.find(separator);
    if (at == std::u16string::npos) {
        key = line;
        value.clear();
    } else {
        key = at > 1 ? line.substr(0, at) : std::u16string();
        value = line.substr(at + 1);
    }
    Trim(key);
    Trim(value);
}

void CConf::AddSection(std::u16string& key) const {
    key.insert(0, m_sSection);
}

void CConf::SetValue(const std::u16string& fullKey, const std::u16string& value) {
    m_table[fullKey] = value;
}
