/*
 * Turns the rows of a query into third parties and movements. Column names are resolved to
 * positions once, when a builder is constructed, and rows are then read by position, so a builder
 * fits only rows with the columns it was made from. A missing required column fails in the
 * constructor, while a bad value fails in Construir, which lets a caller set that row aside and go
 * on.
 */
#include "appserver/interface/registros.h"

#include <cmath>

namespace interfaz {

// The order here is the order of the values in a movement's Clave, so whatever reads them by
// position depends on it.
const QStringList kColumnasClave = {"COD_IPRO", "FEC_PROC", "COD_CONT", "CAM_ADI1", "CAM_ADI2", "COD_CUEN",
                                    "COD_TREL", "CCO_RELA", "NAT_TRAN", "TIP_REGI", "CTA_CEOP", "CAM_ADI3",
                                    "CTA_UNES", "SUB_CUE1", "SUB_CUE2", "SUB_CUE3", "SUB_CUE4", "SUB_CUE5"};

// Case is ignored and the first match wins when a name is repeated; -1 means the column is absent.
int TColumnas::Opcional(const QString& nombre) const {
    for (int i = 0; i < FNombres.size(); ++i)
        if (FNombres[i].compare(nombre, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TColumnas::Requerida(const QString& nombre) const {
    const int i = Opcional(nombre);
    if (i < 0) throw EConstruccion(QStringLiteral("La sentencia no selecciona la columna %1").arg(nombre), nombre);
    return i;
}

QString TextoDe(const rtl::Variant& v) {
    if (v.IsEmptyOrNull()) return QString();
    if (!v.IsString()) return v.AsString().trimmed();
    // A text without blanks at its ends is shared, not copied.
    const QString& s = v.RawString();
    const QStringView t = QStringView(s).trimmed();
    return t.size() == s.size() ? s : t.toString();
}

namespace {

// A whole number from a numeric or text value; EConstruccion when absent or not whole.
// A number from a numeric value or a text with a period as decimal mark.
bool Numero(const rtl::Variant& v, double& d) {
    if (v.IsNumeric()) {
        d = v.AsFloat();
        return true;
    }
    // Values that are neither numeric nor text are refused rather than converted.
    if (!v.IsString()) return false;
    bool ok = false;
    // QString's conversion ignores the locale: "1234.5" is read, "1234,5" is not.
    d = v.AsString().trimmed().toDouble(&ok);
    return ok;
}

int64_t Entero(const rtl::Variant& v, const char* campo) {
    if (v.IsEmptyOrNull()) throw EConstruccion(QStringLiteral("El campo %1 está vacío").arg(campo), QString());
    double d = 0;
    // Doubles hold every whole number exactly up to 2^53, just above 9.0e15, so the limit keeps
    // long codes exact. 12.0 and "12" pass; 12.5 does not. The finite test comes first because
    // text such as "nan" converts without error.
    if (!Numero(v, d) || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        throw EConstruccion(QStringLiteral("El campo %1 no es un número entero: %2").arg(campo, TextoDe(v)),
                            TextoDe(v));
    return int64_t(d);
}

// Fractions and negative amounts pass: only the form is checked here, and the sign is left to the
// gateway's rules.
double Valor(const rtl::Variant& v, const char* campo) {
    if (v.IsEmptyOrNull()) throw EConstruccion(QStringLiteral("El campo %1 está vacío").arg(campo), QString());
    double d = 0;
    if (!Numero(v, d) || !std::isfinite(d))
        throw EConstruccion(QStringLiteral("El campo %1 no es un valor numérico: %2").arg(campo, TextoDe(v)),
                            TextoDe(v));
    return d;
}

}  // namespace

TConstructorTerceros::TConstructorTerceros(const TColumnas& c)
    : FNit(c.Requerida("COD_TERC")), FDig(c.Requerida("DIG_VERI")), FTip(c.Requerida("TIP_TERC")),
      FNom(c.Requerida("NOM_TERC")), FApe(c.Requerida("APE_TERC")), FDir(c.Requerida("DIR_TERC")),
      FTel(c.Requerida("TEL_TERC")), FCorreo(c.Opcional("DCE_MAIL")) {}

TTercero TConstructorTerceros::Construir(const std::vector<rtl::Variant>& f) const {
    TTercero t;
    t.Nit = Entero(f[FNit], "COD_TERC");
    t.DigVeri = int(Entero(f[FDig], "DIG_VERI"));
    t.TipTerc = TextoDe(f[FTip]);
    t.Nombre = TextoDe(f[FNom]);
    t.Apellido = TextoDe(f[FApe]);
    t.Direccion = TextoDe(f[FDir]);
    t.Telefono = TextoDe(f[FTel]);
    // The mail column is optional, with position -1 when it is not selected; without this test the
    // row would be indexed with it.
    if (FCorreo >= 0) t.Correo = TextoDe(f[FCorreo]);
    return t;
}

TConstructorMovimientos::TConstructorMovimientos(const TColumnas& c)
    : FCuen(c.Requerida("COD_CUEN")), FTrel(c.Requerida("COD_TREL")), FCco(c.Requerida("CCO_RELA")),
      FNat(c.Requerida("NAT_TRAN")), FVal(c.Requerida("VAL_TRAN")) {
    // Each key column is required, including those also read as fields, so a statement that lacks
    // one fails before its first row.
    for (const QString& n : kColumnasClave)
        FClave.push_back(c.Requerida(n));
}

TMovimiento TConstructorMovimientos::Construir(const std::vector<rtl::Variant>& f) const {
    TMovimiento m;
    m.CodCuen = TextoDe(f[FCuen]);
    m.CodTrel = TextoDe(f[FTrel]);
    m.CcoRela = TextoDe(f[FCco]);
    m.NatTran = TextoDe(f[FNat]);
    m.ValTran = Valor(f[FVal], "VAL_TRAN");
    m.Clave.reserve(FClave.size());
    // Key values are kept as they came, untrimmed and with their types, unlike the text fields
    // above.
    for (int i : FClave)
        m.Clave.push_back(f[i]);
    return m;
}

}  // namespace interfaz
