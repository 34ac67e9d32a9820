// What the dialog hands the operation layer: the library as the program
// links it, and the hold of the print queues on the printer's device node.
#pragma once

#include <functional>
#include <string>

#include "carrow_api.h"
#include "print_queue_hold.h"
#include "printer_operation_run.h"

namespace qtlloader {

// The library as this program links it.
class LinkedCarrow final : public qtlops::CarrowExports {
  public:
    DWORD Download(char16_t* printer, const char16_t* file, DLFileType type,
                   char* identifiers) override {
        return ::Download(printer, file, type, identifiers);
    }
    DWORD GetQTLVersion(char16_t* printer, char* identifiers) override {
        return ::GetQTLVersion(printer, identifiers);
    }
    DWORD LoadSettings(char16_t* printer, const char16_t* send, const char16_t* reference,
                       const char16_t* create, DLFileType type, char* identifiers,
                       IniHeader header) override {
        return ::LoadSettings(printer, send, reference, create, type, identifiers, header);
    }
    float Progress() override { return nDownloadProgress.load(); }
    const char16_t* Status() override { return m_sStaticSTS.load(); }
};

// The print queues on the printer's device node, held for the operation.
class NodeQueueHold final : public qtlops::PrintQueueHold {
  public:
    NodeQueueHold(qtlloader::PrintQueueHold& queues, std::string node,
                  std::function<void()> waiting)
        : queues_(queues), node_(std::move(node)), waiting_(std::move(waiting)) {}
    bool Hold(const std::u16string& /*printer: the node says it*/, std::string& refusal) override {
        if (queues_.Hold(node_, waiting_)) {
            return true;
        }
        refusal = queues_.Refusal();
        return false;
    }
    void Release() override { queues_.Release(); }

  private:
    qtlloader::PrintQueueHold& queues_;
    std::string node_;
    std::function<void()> waiting_;
};

}  // namespace qtlloader
