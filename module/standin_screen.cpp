/*
 * Two named objects, a data module and a process form; each destructor clears its global pointer
 * only while that pointer refers to the object being destroyed.
 */
#include "module/standin_screen.h"

#include "host/ugnproce.h"

TDtmNmTupex* DtmNmTupex = nullptr;
TFrmNmTupex* FrmNmTupex = nullptr;

TDtmNmTupex::TDtmNmTupex(QObject* AOwner) : QObject(AOwner) {
    setObjectName(QStringLiteral("DtmNmTupex"));
}

TDtmNmTupex::~TDtmNmTupex() {
    if (DtmNmTupex == this) DtmNmTupex = nullptr;
}

TFrmNmTupex::TFrmNmTupex() {
    setObjectName(QStringLiteral("FrmNmTupex"));
    setWindowTitle(QStringLiteral("FrmNmTupex"));
}

TFrmNmTupex::~TFrmNmTupex() {
    if (FrmNmTupex == this) FrmNmTupex = nullptr;
}

// The program name is in place while the inherited handler runs; the title comes last so it stands
// over any set there.
void TFrmNmTupex::FormCreate(QObject* Sender) {
    gStNombProg = QStringLiteral("VNmTupex");
    TFrmFormaProcesos::FormCreate(Sender);
    SetTitulo(QStringLiteral("Interfaz de Nómina con Siesa"));
}
