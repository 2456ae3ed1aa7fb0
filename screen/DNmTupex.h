#pragma once
// TDtmNmTupex: the data of the interface screen. The two preview datasets the interfaces take
// their records from (third parties for Clientes, Proveedores and Terceros; payroll accounting
// movements for Movimiento Contable), the web-service parameter lookup checked before a run,
// and the in-memory dataset that receives the errors Siesa returns.
//
// The remote datasets read through the screen's connection DCOMCnction. The data module is
// created before the screen; the screen hands itself over when it is created
// (ResolverPantalla), and the after-open handlers write the record count into its grbPpal.
#include "host/sclientdataset.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class TFrmNmTupex;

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

    /// Looks up the web-service parameters of the current company and a service type:
    /// closes cdsWebse, sets its parameters and opens it.
    void ConsultarWebse(const QString& pStTipServ);

    void CdsTercerosAfterOpen(db::TDataSet* DataSet);
    void cdsMovContableAfterOpen(db::TDataSet* DataSet);
    /// Appends the grouping of the movements to the statement about to be opened.
    void cdsMovContableBeforeOpen(db::TDataSet* DataSet);

    /// The screen whose connection feeds the remote datasets and whose grbPpal shows the
    /// record count; nullptr forgets it (the screen is going away).
    void ResolverPantalla(TFrmNmTupex* Pantalla, db::IAppServer* Servidor);
    TFrmNmTupex* Pantalla() const;

    /// The seven lines of the grouping clause of the movements.
    static const QStringList& AgrupacionMovimientos();

private:
    void CrearCampos();
    void MostrarConteo(db::TDataSet* DataSet);
    QPointer<TFrmNmTupex> FPantalla;
};

/// The one interface data module while the module is loaded.
extern TDtmNmTupex* DtmNmTupex;
