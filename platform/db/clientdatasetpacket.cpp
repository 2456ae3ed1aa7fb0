// Client dataset <-> XML data packet.
#include "clientdataset.h"

#include "dberrors.h"

namespace db {

void TClientDataSet::ReadPacket(const QByteArray&, TFieldDefs&, TRecords&) {
    DatabaseError(QStringLiteral("La lectura de paquetes de datos no está disponible"), this);
}

QByteArray TClientDataSet::PacketBytes(TDataPacketFormat) const {
    if (!Active())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"), this);
    DatabaseError(QStringLiteral("La escritura de paquetes de datos no está disponible"), this);
}

} // namespace db
