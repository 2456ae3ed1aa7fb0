/*
 * A named QObject whose destructor clears the global pointer if it still refers to this instance.
 */
#include "module/standin_gnlibre.h"

TDtmGnLibre* DtmGnLibre = nullptr;

TDtmGnLibre::TDtmGnLibre(QObject* AOwner) : QObject(AOwner) {
    setObjectName(QStringLiteral("DtmGnLibre"));
}

TDtmGnLibre::~TDtmGnLibre() {
    if (DtmGnLibre == this) DtmGnLibre = nullptr;
}
