// QTLLoader: the service technician's window onto the QTL7300 printers.
#include <QApplication>

#include "qtl_loader_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    qtlloader::CQTLLoaderApp program;
    return program.InitInstance();
}
