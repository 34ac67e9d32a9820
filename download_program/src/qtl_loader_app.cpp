/*
 * Names the program to Qt, then runs the main dialog on services that live on this stack frame.
 * The names come first because the dialog's constructor already reads its remembered settings.
 */
#include "qtl_loader_app.h"

#include <QCoreApplication>

#include "file_dialogs.h"
#include "message_presenter.h"
#include "printer_catalog.h"
#include "qtl_loader_dlg.h"

namespace qtlloader {

int CQTLLoaderApp::InitInstance() {
    // The settings store's key: company "Talvik", program "QTLLoader".
    QCoreApplication::setOrganizationName(QStringLiteral("Talvik"));
    QCoreApplication::setApplicationName(QStringLiteral("QTLLoader"));

    ScreenMessagePresenter messages;
    ScreenFileDialogs files;
    SpoolerPrinterCatalog printers;
    CQTLLoaderDlg dialog(DialogServices{messages, files, printers});
    dialog.exec();
    return 0;
}

}  // namespace qtlloader
