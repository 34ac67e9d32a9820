#include "operations.h"

#include <new>

#include "carrow_module_types.h"
#include "dialogue_timings.h"
#include "loader_factory.h"
#include "log_file.h"
#include "qtl/kernel.h"
#include "report_error.h"
#include "status_texts.h"

namespace carrow {

namespace {

// Runs the steps of one export. `steps` keeps `result` up to date as it goes
// and closes the printer and destroys the loader itself. When an exception
// escapes, it is reported with `exceptionText` and the result reached so far,
// the printer is closed and the loader destroyed; a result of 0 reached so
// far becomes a failure code, so that an interrupted operation never reads
// as a success.
template <typename Steps>
DWORD Guarded(const char* exceptionText, Steps steps) {
    DWORD result = 0;
    try {
        steps(result);
    } catch (...) {
        if (result == 0) {
            try {
                throw;
            } catch (const std::bad_alloc&) {
                result = ERROR_OUTOFMEMORY;
            } catch (...) {
                result = ERROR_INVALID_FUNCTION;
            }
        }
        ReportError(nullptr, result, "%s", exceptionText);
        CLoaderFactory& factory = LoaderFactory();
        if (factory.Loader() != nullptr) {
            factory.Loader()->DisconnectPrinter();
            factory.ReleaseLoader();
        }
    }
    LogFlush();
    return result;
}

// Creates the loader for `type` and connects it to the printer. Returns it
// connected, or null with `result` set and no loader left behind.
CQTLLoader* ConnectTypedLoader(CLoaderFactory& factory, DLFileType type,
                               const char16_t* printerName, DWORD& result) {
    result = factory.CreateLoader(type);
    if (result != 0) {
        return nullptr;
    }
    CQTLLoader* const loader = factory.Loader();
    loader->m_eType = type;
    result = loader->ConnectPrinter(printerName);
    if (result != 0) {
        factory.ReleaseLoader();
        return nullptr;
    }
    return loader;
}

// Runs `steps` (loader, result) on a loader of `type` connected to the
// printer, guarded as above; then closes the printer and destroys the loader.
// When the connection fails, `steps` does not run.
template <typename Steps>
DWORD GuardedOnTypedLoader(const char* exceptionText, DLFileType type, const char16_t* printerName,
                           Steps steps) {
    return Guarded(exceptionText, [&](DWORD& result) {
        CLoaderFactory& factory = LoaderFactory();
        CQTLLoader* const loader = ConnectTypedLoader(factory, type, printerName, result);
        if (loader == nullptr) {
            return;
        }
        steps(*loader, result);
        loader->DisconnectPrinter();
        factory.ReleaseLoader();
    });
}

}  // namespace

DWORD RunDownload(const char16_t* printerName, const char16_t* filePath, DLFileType type,
                  char* moduleIdentifiers) {
    return GuardedOnTypedLoader(
        "Download: Exception \n", type, printerName, [&](CQTLLoader& loader, DWORD& result) {
            result = loader.OpenFile(filePath);
            if (result == 0) {
                result = loader.SwitchLoad(true, printerName);
            }
            if (result == 0) {
                result = loader.SendFileToPrn(moduleIdentifiers, printerName);
            }
            if (result == 0) {
                SetStatus(kStatusDownloadCompleted);
                // Over USB the printer is asked once more to leave load mode, and
                // this time the answer is awaited; its outcome does not matter.
                if (!RestartsPrinter(type) && loader.GetPortKind(printerName) == PORT_USB) {
                    loader.SwitchLoad(false, printerName);
                }
            }
        });
}

DWORD RunVersionQuery(const char16_t* printerName, char* moduleIdentifiers) {
    return Guarded("GetQTLVersion: Exception \n", [&](DWORD& result) {
        CLoaderFactory& factory = LoaderFactory();
        result = factory.CreatePlainLoader();
        if (result != 0) {
            return;
        }
        CQTLLoader& loader = *factory.Loader();
        if (moduleIdentifiers == nullptr) {
            LogLine("Error pVerion == NULL \n");
        }
        LogLine(" GetVersion(..) \n");
        result = loader.ConnectPrinter(printerName);
        bool inLoadMode = false;
        if (result == 0) {
            result = loader.SwitchLoad(true, printerName);
            inLoadMode = result == 0;
        }
        if (result == 0) {
            result = loader.GetRelease(moduleIdentifiers);
        }
        // The printer is asked to leave its load mode on every path once it
        // entered it; a failed query keeps its own result.
        if (inLoadMode) {
            const DWORD left = loader.ExitLoadMode();
            if (result == 0) {
                result = left;
            } else if (left != 0) {
                LogLine("GetVersion: the printer may still be in load mode: leaving it failed \n");
            } else {
                LogLine("GetVersion: the printer was asked to leave its load mode \n");
            }
        }
        loader.DisconnectPrinter();
        factory.ReleaseLoader();
    });
}

DWORD RunLoadSettings(const char16_t* printerName, const char16_t* settingsFileToSend,
                      const char16_t* referenceFile, const char16_t* settingsFileToCreate,
                      DLFileType type, IniHeader header) {
    return GuardedOnTypedLoader(
        "LoadSettings: Exception \n", type, printerName, [&](CQTLLoader& loader, DWORD& result) {
            if (settingsFileToSend != nullptr && settingsFileToSend[0] != 0) {
                SetStatus(kStatusWriting);
                result = loader.WriteINI(settingsFileToSend, referenceFile);
                if (result == 0) {
                    SetStatus(kStatusWriteSuccess);
                } else if (result == LDR_SETTINGS_INCOMPLETE) {
                    SetStatus(kStatusWriteIncomplete);
                }
            } else {
                SetStatus(kStatusAccessingPrinter);
                result = loader.ReadINI(referenceFile, header, settingsFileToCreate);
                if (result == 0) {
                    SetStatus(kStatusReadSuccess);
                } else if (result == LDR_SETTINGS_INCOMPLETE) {
                    SetStatus(kStatusReadIncomplete);
                }
            }
            Sleep(kSettingsEndPauseMs);
        });
}

}  // namespace carrow
