// The preview's query on the process screen: the rows are fetched and read in the background,
// so the screen answers while they come. Meanwhile nothing that uses the preview can start,
// the grid shows the first rows as soon as they are read, and the open then ends exactly as
// it would have on this thread (count caption, pre-check, errors).
#include "db/clientdataset.h"
#include "db/datasource.h"
#include "host/sclientdataset.h"
#include "host/tvsdbqbe.h"
#include "screen/UNmTupex.h"
#include "screen/bloqueo.h"

#include <QComboBox>
#include <exception>

void TFrmNmTupex::EnlazarConsulta() {
    FCdsAvance = new db::TClientDataSet(this, QStringLiteral("CdsAvance"));
    VSDBQbe1->OnAbriendo = [this] {
        FBloqueoConsulta.reset(new TBloqueoControles{BitBtnAcepta, VSDBQbe1, RdgInterfaz, cmbEmpresa,
                                                     BitBtnErrorSiesa, BitBtnErrProc});
        setCursor(Qt::BusyCursor);
    };
    VSDBQbe1->OnPrimerasFilas = [this](const db::TFieldDefs& Defs, db::TRecordStore& Rows) {
        // Shown as the preview will be: its declared fields, labels and all. Rows its fields
        // cannot take are not shown; the open's end reports them.
        FCdsAvance->Close();
        if (VSDBQbe1->Dataset()) FCdsAvance->AssignFields(*VSDBQbe1->Dataset());
        try {
            FCdsAvance->SetData(Defs, std::move(Rows));
        } catch (const std::exception&) {
            return;
        }
        DtsFrm->SetDataSet(FCdsAvance);
    };
    VSDBQbe1->OnTerminando = [this] {
        if (DtsFrm->DataSet() == FCdsAvance) DtsFrm->SetDataSet(VSDBQbe1->Dataset());
        FCdsAvance->Close();
        FBloqueoConsulta.reset();
        unsetCursor();
    };
}
