// Re-query of a parameterised dataset: a client dataset fed by a provider or a local query,
// brought to its rows for a list of parameter values, read again only when a value changed.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/strformat.h"

#include <cstdint>

namespace {

using db::TFieldType;
using rtl::Variant;

bool SinValor(const Variant& v) { return v.IsEmptyOrNull(); }

// True when every given value is set and equals the parameter at its position. The walk stops
// at the first value that is missing or different; a position past the parameter list raises
// the list's index error. No values at all count as a change.
bool MismosValores(const db::TParams& p, const rtl::VariantArray& v) {
    if (v.empty()) return false;
    for (size_t i = 0; i < v.size(); ++i)
        if (SinValor(v[i]) || v[i] != p[int(i)].Value()) return false;
    return true;
}

// A small integer for parameter i: values beyond 16 bits are refused, not cut, so that a
// statement never runs with another company's code than the one given.
int16_t Corto(const Variant& v, int i, const QString& consulta) {
    const int32_t n = v.AsInteger();
    if (n < INT16_MIN || n > INT16_MAX)
        throw rtl::ERangeError(
            QStringLiteral("Valor fuera de rango para el parámetro %1 de la consulta %2: %3 "
                           "(permitido de -32768 a 32767)")
                .arg(i + 1)
                .arg(consulta)
                .arg(n));
    return int16_t(n);
}

// Assigns a value by the declared type of the parameter or, for the other declared types, by
// the value's own kind.
void Asignar(db::TParam& p, const Variant& v, int i, const QString& consulta) {
    switch (p.DataType()) {
    case TFieldType::ftString: p.SetAsString(v.AsString()); return;
    case TFieldType::ftSmallint: p.SetAsSmallInt(Corto(v, i, consulta)); return;
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte: p.SetAsInteger(v.AsInteger()); return;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftSingle: p.SetAsFloat(v.AsFloat()); return;
    case TFieldType::ftDate: p.SetAsDate(v.AsDateTime()); return;
    case TFieldType::ftDateTime: p.SetAsDateTime(v.AsDateTime()); return;
    default: break;
    }
    switch (v.VarType() & rtl::varTypeMask) {
    case rtl::varSmallint: p.SetAsSmallInt(Corto(v, i, consulta)); return;
    case rtl::varInteger:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord:
    case rtl::varUInt64: p.SetAsInteger(v.AsInteger()); return;
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varCurrency: p.SetAsFloat(v.AsFloat()); return;
    case rtl::varDate: p.SetAsDateTime(v.AsDateTime()); return;
    case rtl::varOleStr:
    case rtl::varStrArg:
    case rtl::varUStrArg:
    case rtl::varString:
    case rtl::varUString: p.SetAsString(v.AsString()); return;
    default: p.SetValue(v);  // a 64-bit integer, a Boolean, a decimal: the variant as it is
    }
}

void ReConsultarEn(db::TDataSet& ds, db::TParams& params, const rtl::VariantArray& valores,
                   bool forzar) {
    if (forzar || !ds.Active() || !MismosValores(params, valores)) {
        ds.Close();
        for (size_t i = 0; i < valores.size(); ++i)
            if (!SinValor(valores[i])) Asignar(params[int(i)], valores[i], int(i), ds.Name());
        for (int i = 0; i < params.Count(); ++i)
            if (params[i].ParamType() == db::TParamType::ptInput && params[i].IsNull())
                throw rtl::Exception(rtl::Format(
                    QStringLiteral("No se ha asignado el parámetro %d de la consulta %s"),
                    {Variant(int32_t(i + 1)), Variant(ds.Name())}));
        ds.Open();
    }
    if (ds.Active() && !ds.IsEmpty()) ds.First();
}

} // namespace

void TDtmGnLibre::ReConsultar(db::TClientDataSet* pDataSet, const rtl::VariantArray& pVaParametros) {
    ReConsultarEn(*pDataSet, pDataSet->Params(), pVaParametros, false);
}

void TDtmGnLibre::ReConsultar(SQuery* pDataSet, const rtl::VariantArray& pVaParametros) {
    ReConsultarEn(*pDataSet, pDataSet->Params(), pVaParametros, false);
}

void TDtmGnLibre::ReConsultar(db::TClientDataSet* pDataSet, const rtl::VariantArray& pVaParametros,
                              bool pBoForzar) {
    ReConsultarEn(*pDataSet, pDataSet->Params(), pVaParametros, pBoForzar);
}

void TDtmGnLibre::ReConsultar(SQuery* pDataSet, const rtl::VariantArray& pVaParametros,
                              bool pBoForzar) {
    ReConsultarEn(*pDataSet, pDataSet->Params(), pVaParametros, pBoForzar);
}
