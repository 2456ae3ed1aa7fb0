#pragma once
// The Siesa error document of a run: the XML data packet the application server returns,
// saved under "C:\varnek\garh\nm\wrk\VNmCTupex" + the time as yyyymmddhhm + ".xml" (mapped
// under the drive root), so the error report can load it.
//
// The document is written to a temporary file in the same folder and then renamed, so a
// crash never leaves half a document under the final name. The name is never reused: when a
// document of that minute already exists, the new one takes the first free name beside it,
// with "-2", "-3"... before ".xml". The file is UTF-8, its XML declaration saying so.
#include "rtl/datetime.h"

#include <QString>

/// The document's Windows name for an instant (14:05 on 16 June 2017 gives
/// C:\varnek\garh\nm\wrk\VNmCTupex20170616145.xml).
QString NombreDocumentoErrores(rtl::TDateTime pDtInstante);

/// Writes the document text under the mapped path of pStNombre, or beside it when that name
/// is taken; returns the local path written. A missing or unwritable folder raises
/// rtl::EInOutError naming the folder, and leaves nothing behind.
QString GuardarDocumentoErrores(const QString& pStNombre, const QString& pStTexto);
