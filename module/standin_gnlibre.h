#pragma once
// Stand-in for the library data module while its folder is not part of the build.
#include <QObject>

class TDtmGnLibre : public QObject {
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject* AOwner);
    ~TDtmGnLibre() override;
};
extern TDtmGnLibre* DtmGnLibre;
