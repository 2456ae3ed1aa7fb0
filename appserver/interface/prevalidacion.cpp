/*
 * Tries out an interface run without posting: reads the source rows, builds the records, passes
 * them through the local gateway and reports which rows would be refused and why. Prevalidar
 * gathers faults from two stages, building and the gateway, under the number of the source row.
 * The gateway works on books whose writes do nothing, so its checks run in full with no effect.
 * DataOut then packs the result into one variant.
 */
#include "appserver/interface/prevalidacion.h"
#include "appserver/interface/documentoerrores.h"
#include "appserver/interface/libroerp.h"
#include "appserver/interface/pasarelalocal.h"
#include "appserver/interface/registros.h"

#include "rtl/exceptions.h"

#include <map>

namespace interfaz {

namespace {

// The ERP's books as they are, read but never written: the gateway answers as it would and
// posts nothing.
class TLibroSinRegistro : public ILibroErp {
public:
    explicit TLibroSinRegistro(ILibroErp& libro) : FLibro(libro) {}
    QSet<QString> Cuentas(int16_t Empresa) override { return FLibro.Cuentas(Empresa); }
    bool ComprobanteExiste(int16_t Empresa, int32_t Consecutivo) override {
        return FLibro.ComprobanteExiste(Empresa, Consecutivo);
    }
    void RegistrarTerceros(int16_t, TClaseTercero, const std::vector<const TTercero*>&) override {}
    // True makes the gateway treat the voucher as posted; false would add the rejection for a
    // consecutive already in the books. Reclamar is not run, so no movement is claimed.
    bool RegistrarComprobante(int16_t, const TComprobante&, double, double, const TReclamo&) override { return true; }

private:
    ILibroErp& FLibro;
};

TClaseTercero ClaseDe(TInterfaz tipo) {
    return tipo == TInterfaz::Clientes      ? TClaseTercero::Cliente
           : tipo == TInterfaz::Proveedores ? TClaseTercero::Proveedor
                                            : TClaseTercero::Tercero;
}

}  // namespace

// Gives six values in this order: a code, the error document, the rows read, the number of
// rejections, the refused rows and the voucher's own reasons. The code is 2 only when the gateway
// rejected something: with build failures alone it is 0 and the document is empty, though the rows
// are listed.
rtl::Variant TPrevalidacion::DataOut() const {
    rtl::VariantArray filas;
    filas.reserve(Filas.size());
    for (const TFilaRechazada& f : Filas) {
        rtl::VariantArray motivos;
        for (const QString& m : f.Motivos)
            motivos.push_back(m);
        filas.push_back(rtl::VarArrayOf({int32_t(f.Fila), rtl::Variant(std::move(motivos)), f.Clave}));
    }
    rtl::VariantArray comprobante;
    for (const QString& m : Comprobante)
        comprobante.push_back(m);
    const bool documento = !Rechazos.empty();
    return rtl::VarArrayOf({int32_t(documento ? 2 : 0),
                            documento ? QString::fromUtf8(DocumentoErrores(Rechazos)) : QString(), int32_t(Leidos),
                            int32_t(Rechazos.size()), rtl::Variant(std::move(filas)),
                            rtl::Variant(std::move(comprobante))});
}

TPrevalidacion Prevalidar(appserver::TDatabase& db, const TContextoCorrida& c, TInterfaz tipo,
                          const QString& sentencia, rtl::TDateTime fecha, int32_t consecutivo) {
    TPrevalidacion r;
    const bool mov = tipo == TInterfaz::MovContable;
    // Rows by number: why each would not be posted, and its key.
    std::map<int, TFilaRechazada> porFila;
    const auto marcar = [&](int fila, const QString& motivo, const QString& clave) {
        TFilaRechazada& f = porFila[fila];
        f.Fila = fila;
        f.Clave = clave;
        f.Motivos << motivo;
    };
    try {
        CrearTablasErp(db);
        const db::DataPacket filas =
            db.ReadOnlyQuery(sentencia, ParametrosSentencia(sentencia, c.Empresa, fecha), c.Alcance());
        QStringList nombres;
        for (const db::DataPacketField& f : filas.Fields)
            nombres << f.Name;
        const TColumnas columnas(nombres);
        const int clave = columnas.Opcional(mov ? QStringLiteral("COD_CUEN") : QStringLiteral("COD_TERC"));
        const auto claveDe = [&](int fila) {
            if (clave < 0) return QString();
            const rtl::Variant& v = filas.Rows[size_t(fila - 1)][size_t(clave)];
            // Without decimals or exponent, so a NIT held as a double reads 900123456.
            return v.IsNumeric() ? QString::number(v.AsFloat(), 'f', 0) : TextoDe(v);
        };
        // The row each record was built from: the ERP numbers only the records.
        std::vector<int> origen;
        origen.reserve(filas.Rows.size());
        std::vector<TTercero> terceros;
        TComprobante comp;
        comp.Consecutivo = consecutivo;
        comp.Fecha = fecha;
        int fallos = 0;
        {
            std::optional<TConstructorTerceros> cTer;
            std::optional<TConstructorMovimientos> cMov;
            if (mov) cMov.emplace(columnas);
            else cTer.emplace(columnas);
            for (const std::vector<rtl::Variant>& fila : filas.Rows) {
                const int n = ++r.Leidos;
                try {
                    if (mov) comp.Lineas.push_back(cMov->Construir(fila));
                    else terceros.push_back(cTer->Construir(fila));
                    // Reached only when the row was built, which keeps origen in step with the
                    // records. If row 2 of 4 fails, origen is 1, 3, 4 and the gateway's second
                    // third party leads back to row 3.
                    origen.push_back(n);
                } catch (const EConstruccion& ex) {
                    ++fallos;
                    marcar(n, RegistroNoConstruido(n, ex.Message()), claveDe(n));
                }
            }
        }
        r.Resultado = fallos;
        TLibroErpSql libro(db, c.Usuario);
        TLibroSinRegistro sinRegistro(libro);
        TPasarelaLocal pasarela(sinRegistro);
        TResultadoEnvio envio;
        if (!mov && !terceros.empty()) envio = pasarela.EnviarTerceros(c.Empresa, ClaseDe(tipo), terceros);
        else if (mov && fallos > 0) {
            r.Comprobante << ComprobanteNoEnviado(consecutivo, fallos);
            ++r.Resultado;
        } else if (mov && !comp.Lineas.empty()) envio = pasarela.EnviarComprobante(c.Empresa, comp);
        r.Rechazos = std::move(envio.Rechazos);
        // Lines as the gateway numbers them: third parties from 1; a voucher is line 1 and
        // its movements from line 2.
        for (const TRechazo& x : r.Rechazos) {
            const int registro = mov ? x.Linea - 2 : x.Linea - 1;
            if (mov && x.Linea == 1) r.Comprobante << x.Detalle;
            else if (registro >= 0 && registro < int(origen.size()))
                marcar(origen[size_t(registro)], x.Detalle, claveDe(origen[size_t(registro)]));
        }
    } catch (const std::exception& ex) {
        r.Error = dynamic_cast<const rtl::Exception*>(&ex) ? static_cast<const rtl::Exception&>(ex).Message()
                                                           : QString::fromUtf8(ex.what());
        r.Resultado = 1;
        // Findings gathered before the failure are dropped, so a result with Error carries no half
        // list; Leidos keeps the rows counted so far.
        r.Rechazos.clear();
        r.Comprobante.clear();
        porFila.clear();
    }
    r.Filas.reserve(porFila.size());
    for (auto& [n, f] : porFila)
        r.Filas.push_back(std::move(f));
    return r;
}

}  // namespace interfaz
