/*
 * Serializes rejected lines into a data packet with one row per rejection, ordered by line, its
 * text columns defined by a single table of names and sizes.
 */
#include "appserver/interface/documentoerrores.h"

#include "db/datapacket.h"

#include <algorithm>

namespace interfaz {

namespace {

struct TCampo {
    const char* Nombre;
    int Tamano;
};
constexpr TCampo kCampos[] = {{"F_NRO_LINEA", 32}, {"F_TIPO_REG", 32}, {"F_SUBTIPO_REG", 32}, {"F_VERSION", 32},
                              {"F_NIVEL", 32},     {"F_VALOR", 255},   {"F_DETALLE", 255}};

}  // namespace

QByteArray DocumentoErrores(std::vector<TRechazo> Rechazos) {
    // Stable, so several rejections of one line keep the order they came in.
    std::stable_sort(Rechazos.begin(), Rechazos.end(),
                     [](const TRechazo& a, const TRechazo& b) { return a.Linea < b.Linea; });
    db::DataPacket p;
    for (const TCampo& c : kCampos) {
        db::DataPacketField f;
        f.Name = QString::fromLatin1(c.Nombre);
        f.DataType = db::TFieldType::ftString;
        f.Size = c.Tamano;
        p.Fields.push_back(f);
    }
    for (const TRechazo& r : Rechazos) {
        // Must follow the order of kCampos, since i indexes both; a new field also changes the
        // loop's 7.
        const QString valores[] = {
            QString::number(r.Linea), r.TipoReg, r.SubtipoReg, r.Version, r.Nivel, r.Valor, r.Detalle};
        auto& fila = p.AppendRow();
        // Cut to the declared field size: a Detalle of 300 characters keeps its first 255.
        for (int i = 0; i < 7; ++i)
            fila[i] = rtl::Variant(valores[i].left(kCampos[i].Tamano));
    }
    return db::WriteDataPacket(p);
}

}  // namespace interfaz
