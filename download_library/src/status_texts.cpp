#include "status_texts.h"

// The two exported variables: 0 and null when the library is loaded.
extern "C" {
CARROW_API std::atomic<float> nDownloadProgress{0.0f};
CARROW_API std::atomic<const char16_t*> m_sStaticSTS{nullptr};
}

namespace carrow {

void SetStatus(const char16_t* text) {
    m_sStaticSTS.store(text);
}

}  // namespace carrow
