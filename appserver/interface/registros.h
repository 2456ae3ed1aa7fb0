#pragma once
// The records an interface run sends, built from the rows of the statement the screen sent:
// one third party per row (customers, suppliers, plain third parties) or one movement line
// per row of an accounting voucher.
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/variant.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace interfaz {

/// A row that cannot become a record (a number that is missing or does not read, a column
/// the statement does not select). Valor is the value at fault, as text.
class EConstruccion : public rtl::Exception {
public:
    EConstruccion(QString message, QString valor) : rtl::Exception(std::move(message)), Valor(std::move(valor)) {}
    QString Valor;
};

/// The kind of third party a run posts.
enum class TClaseTercero { Cliente, Proveedor, Tercero };

struct TTercero {
    int64_t Nit = 0;    // COD_TERC
    int DigVeri = 0;    // DIG_VERI
    QString TipTerc;    // TIP_TERC
    QString Nombre;     // NOM_TERC
    QString Apellido;   // APE_TERC
    QString Direccion;  // DIR_TERC
    QString Telefono;   // TEL_TERC
    QString Correo;     // DCE_MAIL (optional column)
};

/// One movement line: the accounting key the statement groups by, and the summed value.
struct TMovimiento {
    QString CodCuen;     // COD_CUEN
    QString CodTrel;     // COD_TREL
    QString CcoRela;     // CCO_RELA
    QString NatTran;     // NAT_TRAN: "D" debit, "C" credit
    double ValTran = 0;  // VAL_TRAN
    /// The grouping columns as read (kColumnasClave order), to find the movements again.
    std::vector<rtl::Variant> Clave;
};

struct TComprobante {
    int32_t Consecutivo = 0;
    rtl::TDateTime Fecha;
    std::vector<TMovimiento> Lineas;
};

/// The grouping columns of the movements statement, in its order (every column but VAL_TRAN).
extern const QStringList kColumnasClave;

/// Positions of a statement's columns, found once by name (without regard to case).
class TColumnas {
public:
    explicit TColumnas(const QStringList& nombres) : FNombres(nombres) {}
    /// Position of a column; EConstruccion when the statement does not select it.
    int Requerida(const QString& nombre) const;
    /// Position of a column, -1 when absent.
    int Opcional(const QString& nombre) const;

private:
    QStringList FNombres;
};

/// Builds third parties from rows of the third-party statement.
class TConstructorTerceros {
public:
    explicit TConstructorTerceros(const TColumnas& columnas);
    TTercero Construir(const std::vector<rtl::Variant>& fila) const;

private:
    int FNit, FDig, FTip, FNom, FApe, FDir, FTel, FCorreo;
};

/// Builds movement lines from rows of the movements statement.
class TConstructorMovimientos {
public:
    explicit TConstructorMovimientos(const TColumnas& columnas);
    TMovimiento Construir(const std::vector<rtl::Variant>& fila) const;

private:
    int FCuen, FTrel, FCco, FNat, FVal;
    std::vector<int> FClave;
};

/// A value as trimmed text ("" for null).
QString TextoDe(const rtl::Variant& v);

}  // namespace interfaz
