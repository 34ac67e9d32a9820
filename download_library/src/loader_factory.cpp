#include "loader_factory.h"

#include <new>

#include "download_loaders.h"
#include "ini_loader.h"
#include "log_file.h"
#include "report_error.h"

namespace carrow {

namespace {

std::unique_ptr<CQTLLoader> MakeLoader(DLFileType type) {
    switch (type) {
        case DL_MOD:
            return std::make_unique<CQTLModLoader>();
        case DL_FRM:
            return std::make_unique<CQTLFRMLoader>();
        case DL_FNT:
            return std::make_unique<CQTLFNTLoader>(0);
        case DL_TBF:
            return std::make_unique<CQTLFNTLoader>(1);
        case DL_PGA:
            return std::make_unique<CQTLFPGALoader>();
        case DL_INI:
            return std::make_unique<CQTLINILoader>();
        case DL_MSR:
            return std::make_unique<CQTLMSRLoader>();
        default:
            // Any other loadable row: its load command is the row's.
            return std::make_unique<CQTLLettersLoader>(*FindLoadableType(type));
    }
}

// The new loader is complete before the assignment destroys the old one, so an exception while
// making it leaves the current loader in place. Exceptions other than bad_alloc also come back as
// ERROR_OUTOFMEMORY.
template <typename Make>
DWORD Install(std::unique_ptr<CQTLLoader>& current, Make make) {
    try {
        std::unique_ptr<CQTLLoader> loader = make();
        current = std::move(loader);
        return 0;
    } catch (const std::bad_alloc& error) {
        ReportError(nullptr, ERROR_OUTOFMEMORY, "\n Memory Exception bad alloc %s \n",
                    error.what());
    } catch (...) {
        ReportError(nullptr, ERROR_OUTOFMEMORY, "\n Memory Exception \n");
    }
    return ERROR_OUTOFMEMORY;
}

}  // namespace

DWORD CLoaderFactory::CreateLoader(DLFileType type) {
    if (type == DL_INI || FindLoadableType(type) != nullptr) {
        return Install(m_pLoader, [type] { return MakeLoader(type); });
    }
    LogLine("\n Download(...) invalid download type");
    ReportError(nullptr, LDR_INVALID_TYPE, "\n Download(...) invalid download type type =  %d \n",
                static_cast<int>(type));
    return LDR_INVALID_TYPE;
}

DWORD CLoaderFactory::CreatePlainLoader() {
    return Install(m_pLoader, [] { return std::make_unique<CQTLLoader>(); });
}

void CLoaderFactory::ReleaseLoader() {
    m_pLoader.reset();
}

CLoaderFactory& LoaderFactory() {
    static CLoaderFactory s_factory;
    return s_factory;
}

}  // namespace carrow
