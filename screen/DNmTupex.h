#pragma once
// TDtmNmTupex: the data of the interface screen. The two preview datasets the interfaces take
// their records from (third parties for Clientes, Proveedores and Terceros; payroll accounting
// movements for Movimiento Contable), the web-service parameter lookup checked before a run,
// the in-memory dataset that receives the errors Siesa returns, and the report that prints them
// (its components and variables; the report engine reads them when the report is prepared).
//
// The remote datasets read through the screen's connection DCOMCnction. The data module is
// created before the screen; the screen hands itself over when it is created
// (ResolverPantalla), and the after-open handlers write the record count into its grbPpal.
#include "host/sclientdataset.h"
#include "rtl/datetime.h"
#include "rtl/variant.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class TFrmNmTupex;
class TGnReport;
class TGnReportDataSet;

namespace db {
class IAppServer;
}

class TDtmNmTupex : public QObject {
    Q_OBJECT
public:
    explicit TDtmNmTupex(QObject* AOwner = nullptr);
    ~TDtmNmTupex() override;

    SClientDataSet* CdsTerceros;     // provider "DtsTerceros"
    SClientDataSet* cdsMovContable;  // provider "DtsMovContable", grouped on open
    SClientDataSet* cdsWebse;        // provider "DtsWebse"
    db::TClientDataSet* CdsErrores;  // the Siesa error document, loaded from a file

    TGnReport* frxReporte;          // the Siesa error report
    TGnReportDataSet* frxErrores;   // "cdsErrores" over CdsErrores
    TGnReportDataSet* frxDBEmpre;   // "cdsGnEmpre" over the screen's CdsGnEmpre, once it exists

    /// Looks up the web-service parameters of the current company and a service type:
    /// closes cdsWebse, sets its parameters and opens it.
    void ConsultarWebse(const QString& pStTipServ);

    void CdsTercerosAfterOpen(db::TDataSet* DataSet);
    void cdsMovContableAfterOpen(db::TDataSet* DataSet);
    /// Appends the grouping of the movements to the statement about to be opened.
    void cdsMovContableBeforeOpen(db::TDataSet* DataSet);

    /// The screen whose connection feeds the remote datasets, whose grbPpal shows the record
    /// count and whose company dataset the report reads; nullptr forgets it (the screen is
    /// going away).
    void ResolverPantalla(TFrmNmTupex* Pantalla, db::IAppServer* Servidor);
    TFrmNmTupex* Pantalla() const;

    /// The seven lines of the grouping clause of the movements.
    static const QStringList& AgrupacionMovimientos();

    // The preview and the run's input as the screen and the unattended run both build them.
    /// The preview dataset of an interface (0..2 CdsTerceros, 3 cdsMovContable; else null).
    SClientDataSet* DatasetInterfaz(int pInIndice) const;
    /// Sets the preview statement of an interface on its dataset (the dataset is closed).
    void SentenciaInterfaz(int pInIndice);
    /// Sets the preview's parameters: the company and the date (of hiring or of process).
    void ParametrosInterfaz(int pInIndice, int16_t pSmCodEmpr, rtl::TDateTime pDtFecha);
    /// Raises the screen's message when the company has no web-service row of type "C".
    void ValidarWebse();
    /// The input array of the interface method: session, run identifier, the preview's
    /// statement as last opened, the consecutive (Movimiento Contable only) and the date.
    /// Unassigned for an interface outside 0..3.
    rtl::Variant EntradaCorrida(int pInIndice, const QString& pStIdCorrida, int32_t pInConsecutivo,
                                rtl::TDateTime pDtFecha) const;

private:
    void CrearCampos();
    void CrearReporte();
    void MostrarConteo(db::TDataSet* DataSet);
    QPointer<TFrmNmTupex> FPantalla;
};

/// The one interface data module while the module is loaded.
extern TDtmNmTupex* DtmNmTupex;
