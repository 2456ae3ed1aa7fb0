// Names of the political division: countries, departments, municipalities and localities,
// from the module's four cached lookup datasets or through the server's DiviPol method.
#include "library/UGnLibre.h"

#include "remote/connection.h"
#include "rtl/exceptions.h"

namespace {

using rtl::Variant;

const QString kNoExiste = QStringLiteral("NO EXISTE");

// The field "nom_mpio" (or the given one) of the row found, else the not-found marker.
QString Nombre(db::TDataSet* ds, const char* claves, const Variant& valores,
               const char* campo = "nom_mpio") {
    if (!ds->Locate(QString::fromLatin1(claves), valores)) return kNoExiste;
    return ds->FieldByName(QString::fromLatin1(campo))->AsString();
}

} // namespace

void TDtmGnLibre::LocalQuerys(remote::TRemoteConnection* DComConnection, const Variant& Pais,
                              const Variant& Dpto, const Variant& Mpio, const Variant& Loca,
                              QString& NomPais, QString& NomDpto, QString& NomMpio,
                              QString& NomLoca) {
    // Loaded once; an open lookup stays as it is, whatever connection loaded it.
    for (SClientDataSet* q : {QryPais, QryDpto, QryMpio, QryLoca}) {
        if (q->Active()) continue;
        q->SetRemoteServer(DComConnection);
        q->SetProviderName(QStringLiteral("DtsPTemporal"));
        q->Open();
    }
    NomPais = Nombre(QryPais, "cod_pais", Pais, "nom_pais");
    NomDpto = Nombre(QryDpto, "cod_pais;cod_dpto", rtl::VarArrayOf({Pais, Dpto}));
    NomMpio = Nombre(QryMpio, "cod_pais;cod_dpto;cod_mpio", rtl::VarArrayOf({Pais, Dpto, Mpio}));
    NomLoca.clear();
    if (Loca.IsNull()) return;
    if (QryLoca->Locate(QStringLiteral("cod_pais;cod_dpto;cod_mpio;cod_loca"),
                        rtl::VarArrayOf({Pais, Dpto, Mpio, Loca})))
        NomLoca = QryLoca->FieldByName(QStringLiteral("nom_mpio"))->AsString();
    else if (Loca != Variant(int32_t(0)))
        NomLoca = kNoExiste;
}

void TDtmGnLibre::DiviPol(remote::TRemoteConnection* pConexion, db::TDataSet* pDataSet,
                          const rtl::VariantArray& pVaValores, const QStringList& pStCampos) {
    rtl::VariantArray entrada = pVaValores;
    for (Variant& v : entrada)
        if (v.IsNull()) v = Variant(uint8_t(0));
    Variant datos = Variant(std::move(entrada)).ToAutomation();
    Variant salida = Variant(rtl::VariantArray{}).ToAutomation();
    Variant error = Variant::FromOleStr(QString());
    const Variant r = pConexion->AppServer().Invoke(QStringLiteral("DiviPol"), {&datos, &salida, &error});
    if (r != Variant(int32_t(0))) throw rtl::Exception(rtl::VarToStr(error));
    for (int i = 0; i < pStCampos.size(); ++i)
        pDataSet->FieldByName(pStCampos[i])->SetAsString(salida[i].AsString());
}
