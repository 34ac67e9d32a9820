// The current loader: at most one per process, created by an export for its
// call and destroyed at the end of it.
#pragma once

#include <memory>

#include "carrow_api.h"
#include "loader.h"

namespace carrow {

class CLoaderFactory {
  public:
    // Creates the loader for `type` and makes it the current loader. Returns
    // 0; LDR_INVALID_TYPE for a refused type (the current loader unchanged);
    // ERROR_OUTOFMEMORY when the loader cannot be made.
    DWORD CreateLoader(DLFileType type);
    // Makes a plain CQTLLoader (no file type) the current loader, as the
    // version query needs; 0 or ERROR_OUTOFMEMORY.
    DWORD CreatePlainLoader();
    // Destroys the current loader (which closes a download file still open).
    void ReleaseLoader();

    CQTLLoader* Loader() const { return m_pLoader.get(); }

  private:
    std::unique_ptr<CQTLLoader> m_pLoader;
};

CLoaderFactory& LoaderFactory();

}  // namespace carrow
