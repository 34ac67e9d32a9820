// A GnuPG home of the process's own, made for one check and removed after it,
// so that no user's keyring or agent is ever consulted.
#pragma once

#include <gpgme.h>

#include <filesystem>
#include <string>

namespace qtl::trust {

class GnupgHome {
  public:
    GnupgHome();
    ~GnupgHome();
    GnupgHome(const GnupgHome&) = delete;
    GnupgHome& operator=(const GnupgHome&) = delete;

    // An OpenPGP context on the private home, or nullptr with `error()`.
    gpgme_ctx_t context() const { return context_; }
    const std::string& error() const { return error_; }

  private:
    std::filesystem::path home_;
    gpgme_ctx_t context_ = nullptr;
    std::string error_;
};

}  // namespace qtl::trust
