#pragma once
// Icons from the desktop's icon theme, with a drawn glyph where the theme has none.
#include <QIcon>

namespace host {

/// The theme's icon of that name (freedesktop naming, "x-office-calendar"), else Fallback.
/// Without a desktop theme (none set, or only the bare "hicolor"), an installed full theme is
/// used, so the icons look the same under a plain X server.
QIcon IconoDelTema(const QString& Name, const QIcon& Fallback);

} // namespace host
