/*
 * Copies the statement lines into the command text just before the dataset opens; with no lines,
 * the existing command text is kept.
 */
#include "host/sclientdataset.h"

SClientDataSet::SClientDataSet(QObject* AOwner, const QString& AName)
    : db::TClientDataSet(AOwner, AName) {}

void SClientDataSet::SetSQL(const QStringList& Lines) {
    FSQL = Lines;
    Params().ParseSQL(SQLText(), true);
}

void SClientDataSet::InternalOpen() {
    BeforeRequest();
    db::TClientDataSet::InternalOpen();
}

void SClientDataSet::BeforeRequest() {
    if (!FSQL.isEmpty()) SetCommandText(SQLText());
}
