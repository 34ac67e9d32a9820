#include "api/handle_list.h"

#include <condition_variable>

#include "monitor_client/lm_client.h"

namespace norvik {

namespace {

PRT* g_firstHandle = nullptr;
int g_openings = 0;  // opens under way

// Signalled whenever a call leaves a record.
std::condition_variable& CallLeft() {
    static std::condition_variable left;
    return left;
}

bool ListedLocked(const PRT* prt) {
    for (const PRT* p = g_firstHandle; p != nullptr; p = p->pNext) {
        if (p == prt) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::mutex& HandleListLock() {
    static std::mutex lock;
    return lock;
}

void InsertHandle(PRT* prt) {
    std::lock_guard lock(HandleListLock());
    prt->pPrev = nullptr;
    prt->pNext = g_firstHandle;
    if (g_firstHandle != nullptr) {
        g_firstHandle->pPrev = prt;
    }
    g_firstHandle = prt;
}

// Takes the record out of the list; true when the binding is to be
// released: the list is empty afterwards and no open is under way.
static bool UnlinkHandleLocked(PRT* prt) {
    if (prt->pPrev != nullptr) {
        prt->pPrev->pNext = prt->pNext;
    } else if (g_firstHandle == prt) {
        g_firstHandle = prt->pNext;
    }
    if (prt->pNext != nullptr) {
        prt->pNext->pPrev = prt->pPrev;
    }
    prt->pNext = prt->pPrev = nullptr;
    return g_firstHandle == nullptr && g_openings == 0;
}

void BeginOpening() {
    std::lock_guard lock(HandleListLock());
    ++g_openings;
}

void EndOpening() {
    std::lock_guard lock(HandleListLock());
    --g_openings;
}

HandleUse::HandleUse(PRT* prt) : prt_(prt) {
    if (prt == nullptr) {
        return;
    }
    // A record that is not listed is never dereferenced: it may be one that
    // PrtClose has freed already.
    std::lock_guard lock(HandleListLock());
    if (ListedLocked(prt) && !prt->bClosing.load()) {
        ++prt->nUsers;
        entered_ = true;
    }
}

HandleUse::~HandleUse() {
    if (entered_) {
        std::lock_guard lock(HandleListLock());
        --prt_->nUsers;
        CallLeft().notify_all();
    }
}

bool HandleUse::BeginClose() {
    {
        std::lock_guard lock(HandleListLock());
        if (!entered_ || prt_->bClosing.load()) {
            return false;
        }
        prt_->bClosing.store(true);
    }
    // A PrtRead that waits (or is about to) finds the signal and the mark.
    prt_->hDataEvent.Set();
    return true;
}

void HandleUse::CancelClose() {
    std::lock_guard lock(HandleListLock());
    prt_->bClosing.store(false);
}

void HandleUse::WaitForOthersToLeave() {
    std::unique_lock lock(HandleListLock());
    CallLeft().wait(lock, [this] { return prt_->nUsers <= 1; });
}

void HandleUse::LeaveAndUnlink() {
    std::lock_guard lock(HandleListLock());
    if (entered_) {
        --prt_->nUsers;
        entered_ = false;
    }
    if (UnlinkHandleLocked(prt_)) {
        ReleaseBinding();
    }
}

}  // namespace norvik
