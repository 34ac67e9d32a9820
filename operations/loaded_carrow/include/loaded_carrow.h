// libcarrow.so loaded at run time, for a program that needs the printer only
// for some of its work. The library opens its log "Carrow.log" in the
// current folder as it loads and ends the process when it cannot, so the
// folder is checked first: one that cannot take the log is left for the
// per-user state folder while the library loads.
#pragma once

#include <atomic>
#include <string>

#include "carrow_api.h"
#include "printer_operation_run.h"

namespace qtlops {

struct CarrowLoad;

// The loaded library's exports as the operation layer calls them, and its
// two published variables.
class LoadedCarrow final : public CarrowExports {
  public:
    DWORD Download(char16_t* printer, const char16_t* file, DLFileType type,
                   char* identifiers) override {
        return download_(printer, file, type, identifiers);
    }
    DWORD GetQTLVersion(char16_t* printer, char* identifiers) override {
        return getQTLVersion_(printer, identifiers);
    }
    DWORD LoadSettings(char16_t* printer, const char16_t* send, const char16_t* reference,
                       const char16_t* create, DLFileType type, char* identifiers,
                       IniHeader header) override {
        return loadSettings_(printer, send, reference, create, type, identifiers, header);
    }
    float Progress() override { return progress_->load(); }
    const char16_t* Status() override { return status_->load(); }

    std::atomic<float>& progress() { return *progress_; }        // nDownloadProgress
    std::atomic<const char16_t*>& status() { return *status_; }  // m_sStaticSTS
    const std::string& logPath() const { return logPath_; }      // the library's Carrow.log

  private:
    friend CarrowLoad LoadCarrow(const char* traceName);
    decltype(&::Download) download_ = nullptr;
    decltype(&::GetQTLVersion) getQTLVersion_ = nullptr;
    decltype(&::LoadSettings) loadSettings_ = nullptr;
    std::atomic<float>* progress_ = nullptr;
    std::atomic<const char16_t*>* status_ = nullptr;
    std::string logPath_;
};

struct CarrowLoad {
    enum class Problem {
        None,
        LogFolder,   // no folder can take the log; `error` says why
        NotFound,    // the library cannot be loaded; `error` names the reasons
        Incomplete,  // it lacks exports: it belongs to another version
    };
    // The library, for the process's life; null when it could not be loaded.
    LoadedCarrow* library = nullptr;
    Problem problem = Problem::None;
    std::string error;
    // The current folder could not take the log, which is kept in
    // `logFolder` instead: the folder and why, for the program to say.
    bool logMoved = false;
    std::string currentFolder;
    std::string currentProblem;
    std::string logFolder;
};

// Loads the library once per process: beside this program, else in ../lib,
// else where the system finds it (a private library folder through the run
// path). Before that, makes sure "Carrow.log" can be written in the current
// folder or else in the state folder ($XDG_STATE_HOME/qtl), and, when
// QTL_DEBUG_OUTPUT is not set, points the libraries' debugger output at
// `traceName` in the state folder (rotated at 1 MiB) so that it neither
// runs through a terminal view nor piles up in the current folder; the
// current folder is the same afterwards.
CarrowLoad LoadCarrow(const char* traceName);

}  // namespace qtlops
