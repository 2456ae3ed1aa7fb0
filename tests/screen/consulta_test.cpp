// The preview read in the background on the process screen: the screen answers meanwhile,
// nothing that uses the preview can start, the grid shows the first rows as they are read,
// the open ends as one on the screen's thread would, a failed read reports as before, and
// closing the screen during the read stops it.
#include "corrida.h"
#include "servidor.h"

#include "db/datasetmodel.h"
#include "module/cnmtupex.h"
#include "screen/tdbgrid.h"
#include "host/sclientdataset.h"
#include "rtl/exceptions.h"
#include "host/tvsdbqbe.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "tests/screen/esperaconsulta.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRadioButton>
#include <QThread>

using namespace corrida;

namespace {

struct Consulta : TCorrida {
    void SetUp() override {
        Preparar();
        CargarPantalla();
        Tomar();
        Elegir(0);
        f->EdtFecProc->setText("01/01/2010");
    }
    void TearDown() override {
        Demo().Servidor->Retener = false;
        Demo().Servidor->Falla.clear();
        TCorrida::TearDown();
    }
    // Waits until the held read has reached the server.
    void EsperarRetenida(int Antes) {
        QDeadlineTimer limite(20000);
        while (Demo().Servidor->Retenidas == Antes && !limite.hasExpired()) QThread::msleep(1);
        ASSERT_GT(Demo().Servidor->Retenidas, Antes);
    }
    // The events of the preview's dataset, in their order, recorded around the data module's.
    void Eventos() {
        QStringList* log = &eventos;
        SClientDataSet* c = d->CdsTerceros;
        auto envolver = [log](db::TDataSetNotifyEvent& e, const char* nombre) {
            db::TDataSetNotifyEvent antes = e;
            e = [log, antes, nombre](db::TDataSet* ds) {
                *log << QLatin1String(nombre);
                if (antes) antes(ds);
            };
        };
        envolver(c->BeforeOpen, "BeforeOpen");
        envolver(c->AfterOpen, "AfterOpen");
        envolver(c->AfterScroll, "AfterScroll");
        c->BeforeGetRecords = [log](db::TClientDataSet*, rtl::Variant&) { *log << "BeforeGetRecords"; };
        c->AfterGetRecords = [log](db::TClientDataSet*, rtl::Variant&) { *log << "AfterGetRecords"; };
    }
    QList<bool> Usables() const {
        return {f->BitBtnAcepta->isEnabled(), f->VSDBQbe1->isEnabled(), f->RdgInterfaz->isEnabled(),
                f->cmbEmpresa->isEnabled(), f->BitBtnErrorSiesa->isEnabled(), f->BitBtnErrProc->isEnabled()};
    }
    QStringList eventos;
};

// The grid's column titles and its rows' texts, as the user reads them.
QStringList Grilla(const QAbstractItemModel& M) {
    QStringList r;
    for (int c = 0; c < M.columnCount(); ++c) r << M.headerData(c, Qt::Horizontal).toString();
    for (int i = 0; i < M.rowCount(); ++i)
        for (int c = 0; c < M.columnCount(); ++c) r << M.index(i, c).data().toString();
    return r;
}

QStringList Valores(db::TDataSet& Ds) {
    QStringList r;
    for (int i = 0; i < Ds.RecordCount(); ++i) {
        QStringList fila;
        for (int c = 0; c < Ds.FieldCount(); ++c) fila << Ds.ValueAt(i, c).AsString();
        r << fila.join('|');
    }
    return r;
}

} // namespace

TEST_F(Consulta, LaPantallaAtiendeMientrasLeeYTerminaComoUnaConsultaDirecta) {
    // The same statement opened on this thread, for what the preview must end with.
    f->VSDBQbe1Click(f->VSDBQbe1);
    f->VSDBQbe1SetupParametros();
    Eventos();
    d->CdsTerceros->Open();
    const QStringList directo = eventos;
    const QStringList filas = Valores(*d->CdsTerceros);
    const int n = d->CdsTerceros->RecordCount();
    ASSERT_GT(n, 5);
    d->CdsTerceros->Close();
    eventos.clear();
    f->grbPpal->setTitle("Nro. Reg(0)");

    const QList<bool> antes = Usables();
    f->VSDBQbe1->FilasPrimeraVista = 5;
    struct {
        int Filas = -1;
        bool Activa = true, Aceptar = true;
        QString Titulo;
        QStringList Grilla;
    } primeras;
    auto pantalla = f->VSDBQbe1->OnPrimerasFilas;
    f->VSDBQbe1->OnPrimerasFilas = [&](const db::TFieldDefs& Defs, db::TRecordStore& Rows) {
        pantalla(Defs, Rows);
        primeras = {f->dbGrdDatos->model()->rowCount(), d->CdsTerceros->Active(), f->BitBtnAcepta->isEnabled(),
                    f->grbPpal->title(), Grilla(*f->dbGrdDatos->model())};
    };
    const int retenidas = Demo().Servidor->Retenidas;
    Demo().Servidor->Retener = true;
    f->VSDBQbe1->click();
    EsperarRetenida(retenidas);
    // The click has returned while the server still reads: the screen is free, the preview
    // closed, and what uses it held.
    EXPECT_TRUE(f->VSDBQbe1->Abriendo());
    EXPECT_FALSE(d->CdsTerceros->Active());
    EXPECT_EQ(Usables(), QList<bool>({false, false, false, false, false, false}));
    EXPECT_EQ(f->grbPpal->title(), "Nro. Reg(0)");
    Demo().Servidor->Retener = false;
    ASSERT_TRUE(EsperarConsulta(f->VSDBQbe1));

    EXPECT_EQ(primeras.Filas, 5);
    EXPECT_FALSE(primeras.Activa);
    EXPECT_FALSE(primeras.Aceptar);
    EXPECT_EQ(primeras.Titulo, "Nro. Reg(0)");
    // The first rows look as they will in the whole preview: same columns, titles and texts.
    const QStringList grilla = Grilla(*f->dbGrdDatos->model());
    const int columnas = f->dbGrdDatos->model()->columnCount();
    EXPECT_EQ(primeras.Grilla, grilla.mid(0, columnas * 6));
    EXPECT_EQ(eventos, directo);
    EXPECT_EQ(Valores(*d->CdsTerceros), filas);
    EXPECT_EQ(f->dbGrdDatos->Model()->DataSet(), d->CdsTerceros);
    EXPECT_EQ(f->dbGrdDatos->model()->rowCount(), n);
    EXPECT_EQ(f->grbPpal->title(), QString("Nro. Reg(%1)").arg(n));
    EXPECT_EQ(Usables(), antes);
    EXPECT_TRUE(mensajes->Messages.empty()) << Textos().join('|').toStdString();
}

TEST_F(Consulta, UnaLecturaFallidaSeInformaComoAntesYDejaLaVistaCerrada) {
    Demo().Servidor->Falla = "El proveedor no responde";
    f->VSDBQbe1Click(f->VSDBQbe1);
    f->VSDBQbe1SetupParametros();
    QString directo;
    try {
        d->CdsTerceros->Open();
    } catch (const rtl::Exception& e) {
        directo = e.Message();
    }
    ASSERT_FALSE(directo.isEmpty());
    const QList<bool> antes = Usables();
    f->VSDBQbe1->click();
    ASSERT_TRUE(EsperarConsulta(f->VSDBQbe1));
    EXPECT_FALSE(d->CdsTerceros->Active());
    ASSERT_EQ(Textos(), QStringList({directo}));
    EXPECT_EQ(Usables(), antes);
}

TEST_F(Consulta, CerrarLaPantallaDuranteLaLecturaLaDetiene) {
    const int retenidas = Demo().Servidor->Retenidas, soltadas = Demo().Servidor->Soltadas;
    Demo().Servidor->Retener = true;
    f->VSDBQbe1->click();
    EsperarRetenida(retenidas);
    ASSERT_TRUE(f->VSDBQbe1->Abriendo());
    f->close();
    // The server saw its client go, and the reading thread ended with it.
    EXPECT_EQ(Demo().Servidor->Soltadas, soltadas + 1);
    EXPECT_FALSE(d->CdsTerceros->Active());
    EXPECT_FALSE(f->VSDBQbe1->Abriendo());
    EXPECT_TRUE(mensajes->Messages.empty()) << Textos().join('|').toStdString();
}

TEST_F(Consulta, DescargarElModuloDuranteLaLecturaLaDetiene) {
    const int retenidas = Demo().Servidor->Retenidas, soltadas = Demo().Servidor->Soltadas;
    Demo().Servidor->Retener = true;
    f->VSDBQbe1->click();
    EsperarRetenida(retenidas);
    VOpUnLoadDll();
    EXPECT_EQ(Demo().Servidor->Soltadas, soltadas + 1);
}
