/*
 * Binds a GPGME context to a fresh temporary folder and removes both at the end. The constructor
 * stops at the first step that fails and leaves its text in error_. Callers must test error() as
 * well as context(), because a failure of the last step leaves a context that is not null.
 */
#include "gnupg_home.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

namespace qtl::trust {

namespace {

std::string InitGpgme() {
    // The result is kept for the whole process, so a failed start is reported to later objects
    // without another attempt.
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        if (gpgme_check_version(nullptr) == nullptr) {
            failure = "the GPGME library could not start";
            return;
        }
        if (gpgme_error_t error = gpgme_engine_check_version(GPGME_PROTOCOL_OpenPGP)) {
            failure = std::string("GnuPG is not usable (install the package gnupg): ") +
                      gpgme_strerror(error);
        }
    });
    return failure;
}

}  // namespace

GnupgHome::GnupgHome() {
    error_ = InitGpgme();
    if (!error_.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty()) {
        base = "/tmp";
    }
    std::string pattern = (base / "qtl-gnupg-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700 under a name nobody could guess.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ =
            "cannot make a private GnuPG home in " + base.string() + ": " + std::strerror(errno);
        return;
    }
    // Set only once the folder exists, so the destructor removes nothing that this object did not
    // make.
    home_ = pattern;
    if (gpgme_error_t error = gpgme_new(&context_)) {
        error_ = std::string("cannot start GPGME: ") + gpgme_strerror(error);
        context_ = nullptr;
        return;
    }
    gpgme_set_protocol(context_, GPGME_PROTOCOL_OpenPGP);
    if (gpgme_error_t error =
            gpgme_ctx_set_engine_info(context_, GPGME_PROTOCOL_OpenPGP, nullptr, home_.c_str())) {
        error_ = std::string("cannot point GnuPG at its private home: ") + gpgme_strerror(error);
    }
}

GnupgHome::~GnupgHome() {
    // The context goes first, since it still refers to the folder that is deleted next.
    if (context_ != nullptr) {
        gpgme_release(context_);
    }
    if (!home_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
}

}  // namespace qtl::trust
