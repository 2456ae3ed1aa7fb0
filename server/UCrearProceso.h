#pragma once
// TThLiquidador: runs one interface process on the application server away from the UI
// thread. On a connection of its own it logs in, calls the interface method its Indice
// chooses and keeps the method's result, its output array and any error text for its owner,
// who reads them once Finished() is true. It touches no widget and no data module; it reads
// the session globals, all written before a run starts. One object serves one run.
#include "server/tthread.h"
#include "rtl/variant.h"

#include <QString>
#include <cstdint>
#include <memory>

class SDCOMConnection;

class TThLiquidador : public TThread {
    Q_OBJECT
public:
    /// pBoSusp true: the thread exists but waits for Start(). It never frees itself.
    explicit TThLiquidador(bool pBoSusp);
    ~TThLiquidador() override;

    /// The interface method's input array (a copy is kept).
    const rtl::Variant& DataIn() const { return FDataIn; }
    void SetDataIn(const rtl::Variant& V);
    /// The interface method's output array.
    const rtl::Variant& DataOut() const { return FDataOut; }
    void SetDataOut(const rtl::Variant& V);
    /// The interface method's result; 0 until set.
    int32_t Resultado() const { return FInResultado; }
    /// 0 Clientes, 1 Proveedores, 2 Terceros, 3 Movimiento Contable; others call nothing.
    int32_t Indice() const { return FIndice; }
    void SetIndice(int32_t V) { FIndice = V; }
    /// The captured error text; empty when the run had none.
    const QString& Error() const { return FError; }
    void SetError(const QString& V) { FError = V; }

protected:
    void Execute() override;

private:
    // Closes and frees the connection; marks the thread terminated.
    void Liberar();

    std::unique_ptr<SDCOMConnection> FDcomCnction;  // exists only while the body runs
    rtl::Variant FDataIn;
    int32_t FInResultado = 0;
    int32_t FIndice = 0;
    rtl::Variant FDataOut;
    QString FError;
};
