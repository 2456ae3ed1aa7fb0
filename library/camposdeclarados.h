#pragma once
// Persistent fields declared on a dataset from a table: name, type, size, label and flags.
#include "db/dataset.h"

#include <QString>
#include <initializer_list>

/// A persistent field as it is declared on a dataset.
struct TCampoDeclarado {
    const char* Nombre;
    db::TFieldType Tipo;
    int Tamano;
    const char16_t* Etiqueta;  // nullptr: no label
    bool Requerido = false;
    bool SoloLectura = false;
    db::TProviderFlags Banderas = db::pfInUpdate | db::pfInWhere;
};

/// Adds the fields to the dataset, in order.
inline void DeclararCampos(db::TDataSet* Ds, std::initializer_list<TCampoDeclarado> Campos) {
    for (const TCampoDeclarado& c : Campos) {
        db::TField& f = Ds->AddField(QString::fromLatin1(c.Nombre), c.Tipo, c.Tamano);
        if (c.Etiqueta) f.SetDisplayLabel(QString::fromUtf16(c.Etiqueta));
        f.SetRequired(c.Requerido).SetReadOnly(c.SoloLectura).SetProviderFlags(c.Banderas);
    }
}
