#include "host/sclientdataset.h"

SClientDataSet::SClientDataSet(QObject* AOwner, const QString& AName)
    : db::TClientDataSet(AOwner, AName) {}

void SClientDataSet::SetSQL(const QStringList& Lines) {
    FSQL = Lines;
    Params().ParseSQL(SQLText(), true);
}

void SClientDataSet::InternalOpen() {
    if (!FSQL.isEmpty()) SetCommandText(SQLText());
    db::TClientDataSet::InternalOpen();
}
