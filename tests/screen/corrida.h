#pragma once
// What the run tests share: the screen loaded as the host gets it, a drive root of its own
// with the documents folder, the message recorder, and the texts the run shows.
#include "db/clientdataset.h"
#include "host/messagebox.h"
#include "rtl/settings.h"
#include "tests/printers.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TFrmNmTupex;
class TDtmNmTupex;

namespace corrida {

/// The box shown while the worker runs.
extern const QString kAviso;
QString Exito(const QString& T, int N);
QString ConErrores(const QString& T, int N, int Resultado, const QString& Error);
extern const QString kPrefijoHilo;

class TCorrida : public testing::Test {
protected:
    /// Drive root, date format and monitor pause; then the caller loads the screen.
    void Preparar();
    /// Takes the loaded screen and data module.
    void Tomar();
    void TearDown() override;

    void Elegir(int Item);
    /// Query by example with no conditions of the user; returns once the pre-check of the
    /// preview has ended.
    void Consultar(const QString& Fecha);
    /// Waits for the pre-check of the preview to end.
    void EsperarPrevalidacion();
    void Aceptar();
    QStringList Textos();
    /// The documents folder under the drive root, and its XML files by name.
    QString Carpeta() const;
    QStringList Documentos() const;
    /// Rows of a dataset or file as lines of their values joined by "|".
    static QStringList Filas(db::TDataSet& Ds);
    /// The lines Siesa must refuse among the previewed third parties, in their order.
    QStringList Rechazables();
    /// F_NRO_LINEA of the loaded error document, in its order.
    QStringList LineasCargadas();
    /// The controls a run disables, and whether each is enabled now.
    QList<bool> Bloqueables() const;

    host::TRecordMessages mensajes;
    rtl::TFormatSettings formato = rtl::FormatSettings();
    QTemporaryDir unidad;
    TFrmNmTupex* f = nullptr;
    TDtmNmTupex* d = nullptr;
};

} // namespace corrida
