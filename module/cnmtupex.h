#pragma once
// The module's exported entry points, by their exact names with C linkage. The W forms take
// nul-terminated UTF-16 texts; the others take the host framework's own types.
#include "rtl/olestr.h"

#include <QString>
#include <cstdint>

extern "C" {

/// Load: the host's task-area window id and eight texts (protocol, connection alias, server,
/// user, password, company, filter string, "version;date"), copied. Returns the screen's
/// window id. Errors while creating the objects reach the caller as exceptions.
uintptr_t VOpLoadDllW(uintptr_t pHandle, const char16_t* pProtocolo, const char16_t* pAliasCnx,
                      const char16_t* pParSrv, const char16_t* pParUsu, const char16_t* pParPas,
                      const char16_t* pParEmp, const char16_t* pParHpv,
                      const char16_t* pVersion);
/// The same load with automation strings passed by value (the caller keeps and frees them).
uintptr_t VOpLoadDll(uintptr_t pHandle, rtl::BSTR pProtocolo, rtl::BSTR pAliasCnx,
                     rtl::BSTR pParSrv, rtl::BSTR pParUsu, rtl::BSTR pParPas, rtl::BSTR pParEmp,
                     rtl::BSTR pParHpv, rtl::BSTR pVersion);
/// Unload: stops and frees the progress monitor, frees the library data module, closes and
/// frees the screen, frees the interface data module.
void VOpUnLoadDll();

/// Server identity as a new automation string the caller frees (rtl::SysFreeString).
rtl::BSTR getServerGuidNet();
rtl::BSTR getServerNameNet();
rtl::BSTR getServerPublicT();
/// Server identity through a pointer: the text is constant module data, not to be freed.
void getServerGuidNetW(const char16_t** pResult);
void getServerNameNetW(const char16_t** pResult);
void getServerPublicTW(const char16_t** pResult);

/// Resize the screen (valid while loaded; without a screen nothing happens).
void CambiarAltura(int32_t pInAlto);
void CambiarTamano(int32_t pInAncho, int32_t pInAlto);
/// The same from two texts; a text that is not an integer raises a conversion error and
/// resizes nothing.
void CambiarTamanoW(QString pStAncho, QString pStAlto);
}
