#pragma once
// The query-by-example button. A click fires OnClick (an exception stops the query), asks the
// user's conditions, fires OnSetupParametros, then opens the dataset from its base statement
// with the conditions appended as typed literals. With no condition the base statement opens
// as it is. A client dataset opens in the background: the click returns at once, the
// dataset's rows are fetched and read off this thread, and the hooks below tell the stages.
#include "host/qbeliteral.h"

#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>

namespace db {
class TDataSet;
class TFieldDefs;
class TRecordStore;
}

class TVSDBQbe : public QPushButton {
    Q_OBJECT
public:
    explicit TVSDBQbe(QWidget* Parent = nullptr);

    void SetDataset(db::TDataSet* ADataset);
    db::TDataSet* Dataset() const { return FDataset; }
    /// Forgets the user's conditions; with True the dataset's current statement becomes the
    /// base the conditions are appended to.
    void Inicializar(bool pBoBase);
    QString BaseStatement() const { return FBase; }
    const QList<host::TQbeCondition>& Conditions() const { return FConditions; }

    /// Dialect the literals are written for (the application server's database).
    const db::TSQLDialect& Dialect() const { return *FDialect; }
    void SetDialect(const db::TSQLDialect& D) { FDialect = &D; }

    std::function<void(QObject* Sender)> OnClick;
    std::function<void()> OnSetupParametros;
    /// Where the conditions come from: the condition dialog by default; nullopt cancels.
    std::function<std::optional<QList<host::TQbeCondition>>(
        const QList<host::TQbeCondition>& Current)>
        AskConditions;

    /// An open in the background: it starts; its first rows are in (once, when there are
    /// more than a screen's); it is about to end (then the dataset completes its open, or
    /// not); it has ended (Opened false when it failed or was dropped).
    std::function<void()> OnAbriendo;
    std::function<void(const db::TFieldDefs& Defs, db::TRecordStore& Rows)> OnPrimerasFilas;
    std::function<void()> OnTerminando;
    std::function<void(bool Opened)> OnAbierto;
    /// How many rows make the first rows told to OnPrimerasFilas.
    int FilasPrimeraVista = 200;
    /// True while the dataset opens in the background.
    bool Abriendo() const;
    /// Drops an open in the background (its hooks tell it ended, not opened).
    void Cancelar();

    /// The click. Returns whether the dataset was opened, or started to open in the background.
    bool Execute();
    ~TVSDBQbe() override;

private:
    QString CurrentStatement() const;
    void SetStatement(const QString& S);
    void Abrir();
    QPointer<db::TDataSet> FDataset;
    QString FBase;
    QList<host::TQbeCondition> FConditions;
    const db::TSQLDialect* FDialect;
};
