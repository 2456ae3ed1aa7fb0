// The library data module: its components, in the order they are created, and its state.
#include "library/UGnLibre.h"

TDtmGnLibre* DtmGnLibre = nullptr;

TDtmGnLibre::TDtmGnLibre(QObject* AOwner) : QObject(AOwner) {
    setObjectName(QStringLiteral("DtmGnLibre"));
}

TDtmGnLibre::~TDtmGnLibre() {
    if (DtmGnLibre == this) DtmGnLibre = nullptr;
}
