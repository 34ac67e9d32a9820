#include "log_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qtl/format.h"
#include "qtl/own_file.h"

namespace carrow {

namespace {

CLogFile* g_pLog = nullptr;

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

constexpr const char* kBanner =
    " <<<<<<<<<<<<<<<<<<<<<<<<<<<<<\tQuintal Firmware Loader\t>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n";
constexpr const char* kTimeStampStart = "#########################\tTimeStamp\t";
constexpr const char* kTimeStampEnd = "\t########################### \n";

}  // namespace

// The day comes before the month: tm_year 124, tm_mon 2 and tm_mday 5 give "2024/05/03" for 5
// March 2024.
std::string FormatDateTime(const std::tm& local) {
    return qtl::Format("%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mday,
                       local.tm_mon + 1, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string FormatTime(const std::tm& local) {
    return qtl::Format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

CLogFile::CLogFile(const std::string& fileName) : m_sFileName(fileName) {
    qtl::OwnFileOptions options;
    options.mode = qtl::OwnFileOptions::Mode::kReplace;
    options.permissions = 0644;
    options.allowDevices = true;  // /dev/null, or /dev/full in a test
    std::string problem;
    m_stream = qtl::OpenOwnFileStream(fileName, options, problem);
    if (m_stream == nullptr) {
        std::printf("Cannot open %s\n", fileName.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "Carrow: %s.\n", problem.c_str());
        std::fflush(stderr);
        std::exit(1);
    }
    const std::string header =
        std::string(kBanner) + kTimeStampStart + GetDateTimeText() + kTimeStampEnd;
    std::fputs(header.c_str(), m_stream);
    std::fflush(m_stream);  // the log exists with its header from the start
    WarnIfLost();
    g_pLog = this;
}

CLogFile::~CLogFile() {
    if (g_pLog == this) {
        g_pLog = nullptr;
    }
    std::fclose(m_stream);
}

std::string CLogFile::GetDateTimeText() {
    return FormatDateTime(LocalNow());
}

std::string CLogFile::GetTimeText() {
    return FormatTime(LocalNow());
}

void CLogFile::LogLine(const char* text) {
    const std::string entry = GetTimeText() + ": \t" + (text != nullptr ? text : "");
    std::fwrite(entry.data(), 1, entry.size(), m_stream);
    WarnIfLost();
}

void CLogFile::Flush() {
    std::fflush(m_stream);
    WarnIfLost();
}

void CLogFile::WarnIfLost() {
    if (m_bWarned || std::ferror(m_stream) == 0) {
        return;
    }
    m_bWarned = true;
    std::fprintf(stderr,
                 "Carrow: warning: the log file %s cannot be written (is the disk full?); the "
                 "log of this run is incomplete.\n",
                 m_sFileName.c_str());
    std::fflush(stderr);
}

void LogLine(const char* text) {
    if (g_pLog != nullptr) {
        g_pLog->LogLine(text);
    }
}

void LogFlush() {
    if (g_pLog != nullptr) {
        g_pLog->Flush();
    }
}

}  // namespace carrow
