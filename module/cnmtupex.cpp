/*
 * Exposes the module to its host as C functions. Both load entries convert their texts to QString
 * and meet in CargarModulo, unloading goes to DescargarModulo, and the identity getters read the
 * constant texts of the modulo namespace. The size calls act on gFrmProceso, which is null before
 * the first load and again after an unload.
 */
#include "module/cnmtupex.h"

#include "module/objetos.h"
#include "module/servidores.h"
#include "rtl/convert.h"

namespace {
// A null pointer becomes an empty text; otherwise the characters are copied up to the terminating
// nul, so the host may release its buffer afterwards.
QString Texto(const char16_t* P) { return P ? QString::fromUtf16(P) : QString(); }
} // namespace

extern "C" {

uintptr_t VOpLoadDllW(uintptr_t pHandle, const char16_t* pProtocolo, const char16_t* pAliasCnx,
                      const char16_t* pParSrv, const char16_t* pParUsu, const char16_t* pParPas,
                      const char16_t* pParEmp, const char16_t* pParHpv,
                      const char16_t* pVersion) {
    return CargarModulo(WId(pHandle), Texto(pProtocolo), Texto(pAliasCnx), Texto(pParSrv),
                        Texto(pParUsu), Texto(pParPas), Texto(pParEmp), Texto(pParHpv),
                        Texto(pVersion));
}

uintptr_t VOpLoadDll(uintptr_t pHandle, rtl::BSTR pProtocolo, rtl::BSTR pAliasCnx,
                     rtl::BSTR pParSrv, rtl::BSTR pParUsu, rtl::BSTR pParPas, rtl::BSTR pParEmp,
                     rtl::BSTR pParHpv, rtl::BSTR pVersion) {
    using rtl::OleStrToQString;
    return CargarModulo(WId(pHandle), OleStrToQString(pProtocolo), OleStrToQString(pAliasCnx),
                        OleStrToQString(pParSrv), OleStrToQString(pParUsu),
                        OleStrToQString(pParPas), OleStrToQString(pParEmp),
                        OleStrToQString(pParHpv), OleStrToQString(pVersion));
}

void VOpUnLoadDll() { DescargarModulo(); }

rtl::BSTR getServerGuidNet() { return rtl::SysAllocString(modulo::ServerGUIDNetW()); }
rtl::BSTR getServerNameNet() { return rtl::SysAllocString(modulo::ServerNameNetW()); }
rtl::BSTR getServerPublicT() { return rtl::SysAllocString(modulo::PublicKeyTokenW()); }

void getServerGuidNetW(const char16_t** pResult) {
    // A null pResult is ignored; otherwise the caller receives the address of a static text, not a
    // copy.
    if (pResult) *pResult = modulo::ServerGUIDNetW();
}
void getServerNameNetW(const char16_t** pResult) {
    if (pResult) *pResult = modulo::ServerNameNetW();
}
void getServerPublicTW(const char16_t** pResult) {
    if (pResult) *pResult = modulo::PublicKeyTokenW();
}

void CambiarAltura(int32_t pInAlto) {
    if (gFrmProceso) gFrmProceso->CambiarAltura(pInAlto);
}

void CambiarTamano(int32_t pInAncho, int32_t pInAlto) {
    if (gFrmProceso) gFrmProceso->CambiarTamano(pInAncho, pInAlto);
}

void CambiarTamanoW(QString pStAncho, QString pStAlto) {
    // Both texts are converted before the resize, so "800" with "abc" throws while the width is
    // still unchanged.
    const int32_t ancho = rtl::StrToInt(pStAncho);
    const int32_t alto = rtl::StrToInt(pStAlto);
    CambiarTamano(ancho, alto);
}
}
