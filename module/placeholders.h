#pragma once
// Stand-ins for the library data module, the interface data module and the process screen,
// used only while their own folders are not part of the build. They are real objects with
// the right owner and the base form's components, so loading, resizing and unloading work.
#include "host/frmformaprocesos.h"

#include <QObject>

#ifdef VARNEK_HAS_GNLIBRE
#include "library/UGnLibre.h"
#else
class TDtmGnLibre : public QObject {
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject* AOwner);
    ~TDtmGnLibre() override;
};
extern TDtmGnLibre* DtmGnLibre;
#endif

#ifdef VARNEK_HAS_NMSCREEN
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#else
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
#endif
