#include "operation_runner.h"

#include <array>
#include <cmath>
#include <cstring>

#include "carrow_api.h"
#include "ini_header.h"
#include "qtl/kernel.h"
#include "qtl/time_scale.h"
#include "reference_file.h"
#include "status_texts.h"

namespace qtlloader {

int ProgressPosition(float progress) {
    if (!(progress > 0.0f)) {
        return 0;
    }
    if (progress >= 100.0f) {
        return 100;
    }
    return static_cast<int>(progress);
}

OperationRunner::OperationRunner(OperationObserver& observer) : observer_(observer) {}

OperationRunner::~OperationRunner() {
    Finish();
}

void OperationRunner::Start(OperationRequest request) {
    Finish();
    busy_.store(true);
    nDownloadProgress.store(0.0f);
    operation_ = std::thread(&OperationRunner::RunOperation, this, std::move(request));
    progress_ = std::thread(&OperationRunner::RunProgress, this);
}

void OperationRunner::Finish() {
    {
        std::lock_guard lock(mutex_);
        hurry_ = true;
    }
    wake_.notify_all();
    if (operation_.joinable()) {
        operation_.join();
    }
    if (progress_.joinable()) {
        progress_.join();
    }
    std::lock_guard lock(mutex_);
    hurry_ = false;
}

void OperationRunner::MessageClosed() {
    {
        std::lock_guard lock(mutex_);
        messageClosed_ = true;
    }
    wake_.notify_all();
}

void OperationRunner::WaitUnlessHurried(DWORD ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, qtl::ScaledDuration(ms), [this] { return hurry_; });
}

void OperationRunner::ShowMessageAndWait(const char* text, const char* title) {
    {
        std::lock_guard lock(mutex_);
        messageClosed_ = false;
    }
    observer_.ShowMessage(text, title);
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return messageClosed_ || hurry_; });
}

void OperationRunner::RunOperation(OperationRequest request) {
    // The identifiers buffer of this operation: 300 bytes, zeroed.
    std::array<char, QTL_VERSION_BUFFER_SIZE> identifiers{};
    DWORD result = 0;

    if (request.type == DL_INI) {
        const std::optional<std::u16string> reference = FindReferenceFile(request.basePath);
        if (!reference) {
            ShowMessageAndWait(kMsgNoReferenceFile, kTitleError);
            busy_.store(false);
            return;
        }
        observer_.ReferenceFileFound(*reference);
        IniHeader header = EmptyIniHeader();
        const bool isRead = request.filePath.empty();
        if (isRead && !BuildIniHeader(request.hasLoaderVersion, request.modules, header)) {
            ShowMessageAndWait(kMsgVersionFirst, kTitleError);
            busy_.store(false);
            return;
        }
        result = LoadSettings(request.printer.data(), request.filePath.c_str(), reference->c_str(),
                              request.iniOutPath.c_str(), DL_INI, identifiers.data(), header);
    } else {
        m_sStaticSTS.store(kStatusSwitchToLoader);
        result = Download(request.printer.data(), request.filePath.c_str(), request.type,
                          identifiers.data());
        m_sStaticSTS.store(kStatusDownloadDone);
        observer_.ShowStatusNow();
        WaitUnlessHurried(kExitLoaderWait);
    }

    busy_.store(false);

    if (request.type != DL_INI) {
        observer_.ClearVersionFields();
        WaitUnlessHurried(kSplitDelay);
        observer_.ApplyIdentifiers(
            std::string(identifiers.data(), strnlen(identifiers.data(), identifiers.size())));
    }
    observer_.PostRefreshFields();
    if (result != 0) {
        ShowMessageAndWait(kMsgDownloadFailed, kTitleDownloadFailed);
    }
    m_sStaticSTS.store(kStatusReadyAgain);
}

void OperationRunner::RunProgress() {
    int shown = -1;
    for (;;) {
        const float progress = nDownloadProgress.load();
        const int position = ProgressPosition(progress);
        if (position != shown) {
            observer_.SetProgressPosition(position);
            shown = position;
        }
        // A value past 100 (or not a number) means the transfer is over.
        if (!busy_.load() || !(progress <= 100.0f)) {
            break;
        }
        Sleep(kProgressInterval);
    }
    WaitUnlessHurried(kProgressResetDelay);
    nDownloadProgress.store(0.0f);
    observer_.SetProgressPosition(0);
}

}  // namespace qtlloader
