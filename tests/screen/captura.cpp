// Shows the screen as the host does, in a main window's task area, against the reference
// server over the demo database; previews the third parties hired since 2010 and saves a
// picture of the window. Prints the record count caption. Usage: screen_captura FILE.png
#include "servidor.h"

#include "db/dataset.h"
#include "host/application.h"
#include "host/tvsdbqbe.h"
#include "module/cnmtupex.h"
#include "rtl/convert.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "screen/UNmTupex.h"
#include "tests/screen/esperaconsulta.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("uso: screen_captura ARCHIVO.png\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    host::Application()->SetTitle(QStringLiteral("Varnek"));
    QMainWindow ventana;
    ventana.setWindowTitle(QStringLiteral("Varnek"));
    auto* tareas = new QWidget(&ventana);
    tareas->setObjectName(QStringLiteral("AreaTareas"));
    ventana.setCentralWidget(tareas);
    ventana.resize(855, 590);
    ventana.show();
    try {
        CargarPantalla(uintptr_t(tareas->winId()));
        FrmNmTupex->show();
        FrmNmTupex->EdtFecProc->setText(rtl::DateToStr(rtl::EncodeDate(2010, 1, 1)));
        FrmNmTupex->VSDBQbe1->AskConditions = [](const QList<host::TQbeCondition>&) {
            return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
        };
        FrmNmTupex->VSDBQbe1->click();
        EsperarConsulta(FrmNmTupex->VSDBQbe1);
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    int rc = 1;
    QTimer::singleShot(500, &ventana, [&] {
        rc = ventana.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
        std::printf("%s\n", FrmNmTupex->grbPpal->title().toUtf8().constData());
        VOpUnLoadDll();
        app.quit();
    });
    app.exec();
    host::Application()->FreeComponents();
    return rc;
}
