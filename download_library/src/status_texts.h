// The status texts that the library publishes through m_sStaticSTS, and the
// stores into the two shared variables. The texts are constants that live as
// long as the library.
#pragma once

#include "carrow_api.h"

namespace carrow {

inline constexpr char16_t kStatusSwitchToLoader[] = u"Switch to loader mode";
inline constexpr char16_t kStatusReadingFile[] = u"Reading binary file ... ";
inline constexpr char16_t kStatusDownloading[] = u"Downloading ...";
inline constexpr char16_t kStatusCompleting[] = u"Completing .....";
inline constexpr char16_t kStatusDownloadCompleted[] = u"Download completed";
inline constexpr char16_t kStatusExitLoader[] = u"Exit loader mode";
inline constexpr char16_t kStatusAccessingPrinter[] = u"Accessing Printer ...";
inline constexpr char16_t kStatusReadSuccess[] = u"Printer Setting Read Success!!";
inline constexpr char16_t kStatusWriting[] = u"Writing to printer ...";
inline constexpr char16_t kStatusWriteSuccess[] = u"Printer Setting Write Success!!";

void SetStatus(const char16_t* text);

}  // namespace carrow
