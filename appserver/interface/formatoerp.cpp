/*
 * Turns keys, third parties, vouchers and answers into JSON and back, with a writer and a reader
 * for each. The readers fetch values through the checked accessors at the top, so a value of the
 * wrong shape raises an error naming the problem instead of yielding a half-filled record. A
 * request holds its key beside its payload, and the two are read by separate calls on the same
 * object. No state is kept between calls.
 */
#include "appserver/interface/formatoerp.h"

#include "appserver/sqlvalues.h"

namespace interfaz {

using nlohmann::json;

namespace {

// toStdString yields UTF-8, the encoding the JSON library expects in its strings.
std::string U8(const QString& s) { return s.toStdString(); }

// The result refers into j, so j must outlive it. A j that is not an object counts as lacking the
// field, while a field holding null counts as present and is left to the caller's type check.
const json& Campo(const json& j, const char* nombre) {
    if (!j.is_object() || !j.contains(nombre))
        throw EFormatoErp(QStringLiteral("Falta el campo «%1»").arg(QLatin1String(nombre)));
    return j.at(nombre);
}

// An optional field that is absent or null gives a null QString, but one of another type still
// throws. With requerido, absent and null throw too; an empty string passes.
QString Texto(const json& j, const char* nombre, bool requerido = false) {
    if (!requerido && (!j.is_object() || !j.contains(nombre) || j.at(nombre).is_null())) return QString();
    const json& v = Campo(j, nombre);
    if (!v.is_string()) throw EFormatoErp(QStringLiteral("El campo «%1» debe ser un texto").arg(QLatin1String(nombre)));
    return QString::fromStdString(v.get_ref<const std::string&>());
}

// Both bounds are inclusive, and 5.0 is refused because it is not stored as an integer. Callers
// that narrow the result pass bounds within the target type, so their casts lose nothing.
int64_t Entero(const json& j, const char* nombre, int64_t minimo, int64_t maximo) {
    const json& v = Campo(j, nombre);
    if (!v.is_number_integer() || v.get<int64_t>() < minimo || v.get<int64_t>() > maximo)
        throw EFormatoErp(QStringLiteral("El campo «%1» debe ser un entero de %2 a %3")
                              .arg(QLatin1String(nombre))
                              .arg(minimo)
                              .arg(maximo));
    return v.get<int64_t>();
}

const json& Arreglo(const json& j, const char* nombre) {
    const json& v = Campo(j, nombre);
    if (!v.is_array()) throw EFormatoErp(QStringLiteral("El campo «%1» debe ser una lista").arg(QLatin1String(nombre)));
    // 1000000 elements pass and 1000001 throw, before a caller reserves memory by the list's size.
    if (v.size() > kMaxLineasErp)
        throw EFormatoErp(
            QStringLiteral("La lista «%1» tiene más de %2 elementos").arg(QLatin1String(nombre)).arg(kMaxLineasErp));
    return v;
}

}  // namespace

QString TClaveErp::Texto() const {
    // Interfaz and Corrida go in through a single arg call, so a percent marker inside the first
    // is not replaced by the second.
    QString t = QStringLiteral("%1/%2/%3").arg(Empresa).arg(Interfaz, Corrida);
    // Company 5, run R1: "5/clientes/R1" with Consecutivo 0, "5/comprobante/R1/12" with 12.
    if (Consecutivo != 0) t += u'/' + QString::number(Consecutivo);
    return t;
}

QString InterfazDe(TClaseTercero clase) {
    switch (clase) {
    case TClaseTercero::Cliente: return QStringLiteral("clientes");
    case TClaseTercero::Proveedor: return QStringLiteral("proveedores");
    default: return QStringLiteral("terceros");
    }
}

// Searches through InterfazDe so the names are spelled in one place; a new class must also join
// this list to be recognized. On false, clase is left untouched.
bool ClaseDe(const QString& interfaz, TClaseTercero& clase) {
    for (TClaseTercero c : {TClaseTercero::Cliente, TClaseTercero::Proveedor, TClaseTercero::Tercero})
        if (interfaz == InterfazDe(c)) {
            clase = c;
            return true;
        }
    return false;
}

json ClaveAJson(const TClaveErp& c) {
    json j = {{"empresa", c.Empresa}, {"interfaz", U8(c.Interfaz)}, {"corrida", U8(c.Corrida)}};
    // Decided by the interface and not by the number, matching ClaveDeJson, which requires the
    // field for vouchers alone.
    if (c.Interfaz == u"comprobante") j["consecutivo"] = c.Consecutivo;
    return j;
}

// Takes the whole request and looks up "clave" itself, whereas ClaveAJson builds just the inner
// object.
TClaveErp ClaveDeJson(const json& j) {
    const json& k = Campo(j, "clave");
    TClaveErp c;
    c.Empresa = int16_t(Entero(k, "empresa", 0, 32767));
    c.Interfaz = Texto(k, "interfaz", true);
    c.Corrida = Texto(k, "corrida", true);
    // Only receives ClaseDe's output; the call serves to check that the name exists.
    TClaseTercero clase;
    if (c.Interfaz == u"comprobante") c.Consecutivo = int32_t(Entero(k, "consecutivo", 1, INT32_MAX));
    else if (!ClaseDe(c.Interfaz, clase))
        throw EFormatoErp(QStringLiteral("La interfaz «%1» no existe").arg(c.Interfaz.left(40)));
    // Trimming is for the blank test alone: the identifier is kept as received, and surrounding
    // blanks count towards the 64.
    if (c.Corrida.trimmed().isEmpty() || c.Corrida.size() > 64)
        throw EFormatoErp(QStringLiteral("El identificador de la corrida debe tener de 1 a 64 caracteres"));
    return c;
}

json TercerosAJson(const TClaveErp& clave, const std::vector<TTercero>& terceros) {
    // Started as an array so that an empty batch is written as [] and not as null, which Arreglo
    // would refuse.
    json lista = json::array();
    for (const TTercero& t : terceros)
        lista.push_back({{"nit", t.Nit},
                         {"dig_veri", t.DigVeri},
                         {"tipo", U8(t.TipTerc)},
                         {"nombre", U8(t.Nombre)},
                         {"apellido", U8(t.Apellido)},
                         {"direccion", U8(t.Direccion)},
                         {"telefono", U8(t.Telefono)},
                         {"correo", U8(t.Correo)}});
    return {{"clave", ClaveAJson(clave)}, {"terceros", std::move(lista)}};
}

std::vector<TTercero> TercerosDeJson(const json& j) {
    const json& lista = Arreglo(j, "terceros");
    std::vector<TTercero> r;
    r.reserve(lista.size());
    for (const json& e : lista) {
        TTercero t;
        // The two numbers are mandatory, but zero and negatives pass: whether a NIT or its digit
        // is valid is not judged here. The texts below are optional.
        t.Nit = Entero(e, "nit", INT64_MIN, INT64_MAX);
        t.DigVeri = int(Entero(e, "dig_veri", INT32_MIN, INT32_MAX));
        t.TipTerc = Texto(e, "tipo");
        t.Nombre = Texto(e, "nombre");
        t.Apellido = Texto(e, "apellido");
        t.Direccion = Texto(e, "direccion");
        t.Telefono = Texto(e, "telefono");
        t.Correo = Texto(e, "correo");
        r.push_back(std::move(t));
    }
    return r;
}

json ComprobanteAJson(const TClaveErp& clave, const TComprobante& c) {
    json lineas = json::array();
    for (const TMovimiento& m : c.Lineas)
        lineas.push_back({{"cuenta", U8(m.CodCuen)},
                          {"tercero", U8(m.CodTrel)},
                          {"centro", U8(m.CcoRela)},
                          {"naturaleza", U8(m.NatTran)},
                          {"valor", m.ValTran}});
    return {{"clave", ClaveAJson(clave)},
            {"comprobante",
             {{"consecutivo", c.Consecutivo},
              {"fecha", U8(appserver::IsoDateText(c.Fecha))},
              {"lineas", std::move(lineas)}}}};
}

TComprobante ComprobanteDeJson(const json& j) {
    const json& d = Campo(j, "comprobante");
    TComprobante c;
    c.Consecutivo = int32_t(Entero(d, "consecutivo", INT32_MIN, INT32_MAX));
    // A missing or non-text date already throws inside Texto; this message is for text that does
    // not parse.
    if (!appserver::ParseIsoDateTime(Texto(d, "fecha", true), c.Fecha))
        throw EFormatoErp(QStringLiteral("La fecha del comprobante no es una fecha AAAA-MM-DD"));
    const json& lineas = Arreglo(d, "lineas");
    c.Lineas.reserve(lineas.size());
    for (const json& e : lineas) {
        TMovimiento m;
        m.CodCuen = Texto(e, "cuenta");
        m.CodTrel = Texto(e, "tercero");
        m.CcoRela = Texto(e, "centro");
        m.NatTran = Texto(e, "naturaleza");
        // Being mandatory, this also catches a line that is not an object, which the optional
        // texts above would read as blanks.
        const json& v = Campo(e, "valor");
        // Integers and decimals both pass, such as 1500 and 1500.5; the text "1500" does not.
        if (!v.is_number()) throw EFormatoErp(QStringLiteral("El valor de una línea debe ser un número"));
        m.ValTran = v.get<double>();
        c.Lineas.push_back(std::move(m));
    }
    return c;
}

json ResultadoAJson(const TResultadoEnvio& r) {
    json rech = json::array();
    for (const TRechazo& x : r.Rechazos)
        rech.push_back({{"linea", x.Linea},
                        {"tipo", U8(x.TipoReg)},
                        {"subtipo", U8(x.SubtipoReg)},
                        {"version", U8(x.Version)},
                        {"nivel", U8(x.Nivel)},
                        {"valor", U8(x.Valor)},
                        {"detalle", U8(x.Detalle)}});
    return {{"enviados", r.Enviados},
            {"aceptados", r.Aceptados},
            {"comprobante_registrado", r.ComprobanteRegistrado},
            {"rechazos", std::move(rech)}};
}

TResultadoEnvio ResultadoDeJson(const json& j) {
    TResultadoEnvio r;
    r.Enviados = int(Entero(j, "enviados", 0, INT32_MAX));
    r.Aceptados = int(Entero(j, "aceptados", 0, INT32_MAX));
    const json& reg = Campo(j, "comprobante_registrado");
    // Neither 0, 1 nor a missing field is taken as false, so an unclear answer cannot pass for an
    // unposted voucher.
    if (!reg.is_boolean()) throw EFormatoErp(QStringLiteral("«comprobante_registrado» debe ser verdadero o falso"));
    r.ComprobanteRegistrado = reg.get<bool>();
    // The values fill TRechazo by position, so their order must follow its members; swapping two
    // texts would still compile.
    for (const json& e : Arreglo(j, "rechazos"))
        r.Rechazos.push_back({int(Entero(e, "linea", 0, INT32_MAX)), Texto(e, "tipo"), Texto(e, "subtipo"),
                              Texto(e, "version"), Texto(e, "nivel"), Texto(e, "valor"), Texto(e, "detalle")});
    return r;
}

}  // namespace interfaz
