/*
 * Keeps the records in a doubly linked list threaded through their own pNext and pPrev, under one
 * non-recursive mutex that callers of InsertHandle and IsKnownHandle must not already hold.
 */
#include "handle_list.h"

namespace norvik {

namespace {
PRT* g_firstHandle = nullptr;
}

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

bool UnlinkHandleLocked(PRT* prt) {
    if (prt->pPrev != nullptr) {
        prt->pPrev->pNext = prt->pNext;
    } else if (g_firstHandle == prt) {
        g_firstHandle = prt->pNext;
    }
    if (prt->pNext != nullptr) {
        prt->pNext->pPrev = prt->pPrev;
    }
    prt->pNext = prt->pPrev = nullptr;
    return g_firstHandle == nullptr;
}

bool IsKnownHandle(const PRT* prt) {
    std::lock_guard lock(HandleListLock());
    for (const PRT* p = g_firstHandle; p != nullptr; p = p->pNext) {
        // Compares addresses without dereferencing prt, so a pointer to a freed record can be
        // asked about.
        if (p == prt) {
            return true;
        }
    }
    return false;
}

}  // namespace norvik
