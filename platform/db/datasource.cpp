/*
 * Forwards the attached dataset's signals as the source's own, so controls stay connected to one
 * object while SetDataSet swaps what feeds it. Setting a new dataset or enabling the source also
 * sends a state and a data signal, so controls reread everything.
 */
#include "datasource.h"

#include "dataset.h"

namespace db {

TDataSource::TDataSource(QObject* owner, const QString& name) : TComponent(owner, name) {}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (FDataSet == dataSet) return;
    if (FDataSet) disconnect(FDataSet, nullptr, this, nullptr);
    FDataSet = dataSet;
    if (dataSet) {
        auto relay = [this](TField* f) {
            // Tested when the signal arrives, so SetEnabled never has to reconnect anything.
            if (FEnabled) emit DataChange(f);
        };
        connect(dataSet, &TDataSet::DataSetChanged, this, [relay] { relay(nullptr); });
        connect(dataSet, &TDataSet::DataSetScrolled, this, [relay] { relay(nullptr); });
        connect(dataSet, &TDataSet::RecordChanged, this, relay);
        connect(dataSet, &TDataSet::StateChanged, this, [this] {
            if (FEnabled) emit StateChange();
        });
    }
    emit DataSetReplaced();
    if (FEnabled) {
        emit StateChange();
        emit DataChange(nullptr);
    }
}

void TDataSource::SetEnabled(bool v) {
    if (FEnabled == v) return;
    FEnabled = v;
    if (v) {
        emit StateChange();
        emit DataChange(nullptr);
    }
}

} // namespace db
