#include "conf/conf_generator.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "qtl/text.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The rule lines of the header block: ';' and this many asterisks.
constexpr std::size_t kStarCount = 97;

std::string_view TextOrEmpty(const char* text) {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

}  // namespace

CConfGenerator::CConfGenerator(std::u16string_view templatePath, std::u16string_view outputPath,
                               const CConf& values, IniHeader header, LocalTimeSource now)
    : m_now(std::move(now)) {
    carrow::CTextLineReader templateFile(templatePath);
    if (!m_output.Open(outputPath)) {
        ReportCannotOpen();
        return;
    }
    WriteHeader(header);
    if (templateFile.IsOpen()) {
        CopyTemplate(templateFile, values);
    }
    templateFile.Close();
    m_bWritten = m_output.Close();
    if (!m_bWritten) {
        std::fputs(kCannotWriteMessage, stderr);
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
}

CConfGenerator::~CConfGenerator() = default;

unsigned CConfGenerator::WriteError() const {
    if (m_bWritten) {
        return 0;
    }
    return m_output.Error() == ERROR_DISK_FULL ? ERROR_DISK_FULL : ERROR_CANNOT_MAKE;
}

std::tm CConfGenerator::CurrentLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string CConfGenerator::FormatTimeStamp(const std::tm& time) {
    // Wide enough for any field values; computed in long long so that no
    // field value can overflow.
    char text[96];
    const int length =
        std::snprintf(text, sizeof text, "%02lld.%02lld.%04lld %02lld:%02lld:%02lld",
                      static_cast<long long>(time.tm_mday), time.tm_mon + 1LL,
                      time.tm_year + 1900LL, static_cast<long long>(time.tm_hour),
                      static_cast<long long>(time.tm_min), static_cast<long long>(time.tm_sec));
    if (length < 0) {
        return {};
    }
    return std::string(text,
                       std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

std::string CConfGenerator::GetTimeStamp() const {
    return FormatTimeStamp(m_now ? m_now() : CurrentLocalTime());
}

void CConfGenerator::WriteBytes(std::string_view bytes) {
    m_output.Write(bytes);
}

void CConfGenerator::WriteHeader(const IniHeader& header) {
    std::string block;
    const auto line = [&block](std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts) {
            block.append(part);
        }
        block.append(kLineEnd);
    };
    const std::string stars(kStarCount, '*');
    const std::string timeStamp = GetTimeStamp();
    line({";", stars});
    line({";PARAMETER REFERENCE FILE QTL7300 WITH STM CONTROLLER  ", timeStamp});
    line({";", stars, " "});
    line({";", TextOrEmpty(header.ModName)});
    line({";BEST_NR= "});
    line({";BEST_TXT=", TextOrEmpty(header.BestTxt), "\t"});
    line({});
    line({";", stars});
    line({";FIRMWARE FONT LOADER MSR FPGA MIC CONFIGURATION"});
    line({";", stars});
    line({"\t"});
    line({"[LOAD]"});
    line({"MODFILE=", TextOrEmpty(header.ModFile)});
    line({"MODREV="});
    line({"\t"});
    line({"FRMFILE=", TextOrEmpty(header.FrmFile)});
    line({"FNTREV="});
    line({"\t"});
    line({"TBFFILE=", TextOrEmpty(header.TbfFile)});
    line({"TBFREV="});
    line({"\t"});
    line({"PGAFILE=", TextOrEmpty(header.PgaFile)});
    line({"PGAREV="});
    line({"\t"});
    line({"MSRFILE=", TextOrEmpty(header.MsrFile)});
    line({"MSRREV="});
    line({"\t"});
    line({"MICFILE="});
    line({"MICREV="});
    line({"\t"});
    WriteBytes(block);
}

void CConfGenerator::CopyTemplate(carrow::CTextLineReader& templateFile, const CConf& values) {
    std::u16string line;
    std::u16string trimmed;
    std::u16string key;
    std::u16string value;
    while (templateFile.ReadLine(line)) {
        trimmed = line;
        Trim(trimmed);
        switch (ClassifyLine(trimmed)) {
            case LineKind::kKey:
                SplitLine(trimmed, key, value, u'=');
                AddSection(key);
                WriteKeyLine(line, values.GetValue(key));
                break;
            case LineKind::kSection:
            case LineKind::kOther:
                WriteLine(line);
                break;
            case LineKind::kBrokenSection:
                break;  // dropped
        }
    }
}

void CConfGenerator::WriteKeyLine(const std::u16string& templateLine, const std::u16string& value) {
    const std::size_t equals = templateLine.find(u'=');
    if (equals == std::u16string::npos) {
        return;
    }
    std::u16string out = templateLine.substr(0, equals);
    out += u"= ";
    out += value;
    out += u"   ";
    const std::size_t comment = templateLine.find(u';', equals + 1);
    if (comment != std::u16string::npos) {
        out.append(templateLine, comment);
    }
    WriteBytes(qtl::Utf16ToLatin1(out));
    WriteBytes(kLineEnd);
}

void CConfGenerator::WriteLine(const std::u16string& templateLine) {
    WriteBytes(qtl::Utf16ToLatin1(templateLine));
    WriteBytes(kLineEnd);
}
