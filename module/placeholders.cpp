/*
 * Provides the global pointers and minimal classes for the data modules and the screen, each group
 * compiled only when its build macro is not defined. The destructors clear their global pointer,
 * so deletion through an owner leaves no dangling address.
 */
#include "module/placeholders.h"

#include "host/ugnproce.h"

#ifndef VARNEK_HAS_GNLIBRE
TDtmGnLibre* DtmGnLibre = nullptr;

TDtmGnLibre::TDtmGnLibre(QObject* AOwner) : QObject(AOwner) {
    setObjectName(QStringLiteral("DtmGnLibre"));
}

TDtmGnLibre::~TDtmGnLibre() {
    // The comparison keeps the end of another instance from clearing the pointer to the current
    // one.
    if (DtmGnLibre == this) DtmGnLibre = nullptr;
}
#endif

#ifndef VARNEK_HAS_NMSCREEN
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

void TFrmNmTupex::FormCreate(QObject* Sender) {
    gStNombProg = QStringLiteral("VNmTupex");
    TFrmFormaProcesos::FormCreate(Sender);
    SetTitulo(QStringLiteral("Interfaz de Nómina con Siesa"));
}
#endif
