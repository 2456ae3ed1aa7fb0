#pragma once
// Stand-ins for the interface data module and the process screen while the screen's folder
// is not part of the build.
#include "host/frmformaprocesos.h"

#include <QObject>

class TDtmNmTupex : public QObject {
    Q_OBJECT
public:
    explicit TDtmNmTupex(QObject* AOwner);
    ~TDtmNmTupex() override;
};

class TFrmNmTupex : public TFrmFormaProcesos {
    Q_OBJECT
public:
    TFrmNmTupex();
    ~TFrmNmTupex() override;
    void FormCreate(QObject* Sender) override;
};
extern TDtmNmTupex* DtmNmTupex;
extern TFrmNmTupex* FrmNmTupex;
