#pragma once
// What the host makes for a user on its first start: the settings folder with a documented
// varnek.ini, and the documents folder where runs save the ERP's error documents.
#include <QString>
#include <QStringList>

/// The fixed folder of the error documents, before the drive-root mapping.
inline const QString kCarpetaDocumentos = QStringLiteral("C:\\varnek\\garh\\nm\\wrk");

/// Creates what is missing; never overwrites. Returns one Spanish line per thing it could not
/// create (empty when all is in place), so the caller decides how loudly to say it.
QStringList PrepararCarpetasUsuario();
