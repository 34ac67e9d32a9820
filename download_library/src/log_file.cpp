/*
 * Writes time-stamped entries to a log file and lets free functions reach the current log through
 * one shared pointer. Constructing a log writes its header and then registers it; destroying it
 * unregisters it. Entries stay in the stream's buffer until a flush, so a write failure may first
 * show there.
 */
#include "log_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qtl/format.h"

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

CLogFile::CLogFile(const std::string& fileName)
    : m_stream(fileName, std::ios::out | std::ios::binary | std::ios::trunc),
      m_sFileName(fileName) {
    if (!m_stream.is_open()) {
        std::printf("Cannot open %s\n", fileName.c_str());
        std::fflush(stdout);
        std::exit(1);
    }
    // GetDateTimeText is virtual, but during construction this class's own version runs, even for
    // a derived log.
    m_stream << kBanner << kTimeStampStart << GetDateTimeText() << kTimeStampEnd;
    m_stream.flush();  // the log exists with its header from the start
    WarnIfLost();
    g_pLog = this;
}

// A log that a newer one has replaced must not clear the newer one's registration. The earlier log
// is not registered again when the newer one goes.
CLogFile::~CLogFile() {
    if (g_pLog == this) {
        g_pLog = nullptr;
    }
}

std::string CLogFile::GetDateTimeText() {
    return FormatDateTime(LocalNow());
}

std::string CLogFile::GetTimeText() {
    return FormatTime(LocalNow());
}

void CLogFile::LogLine(const char* text) {
    m_stream << GetTimeText() << ": \t" << (text != nullptr ? text : "");
    WarnIfLost();
}

void CLogFile::Flush() {
    m_stream.flush();
    WarnIfLost();
}

void CLogFile::WarnIfLost() {
    // A failed stream stays failed, so without the flag every later entry would repeat the
    // warning.
    if (m_bWarned || m_stream.good()) {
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
