#pragma once
// The language of the controls: the workstation's locale for calendars and standard controls,
// and Qt's Spanish translations for the standard dialogs and buttons, so a Spanish screen shows
// no English.
#include <QLocale>

class QDialogButtonBox;
class QMessageBox;

namespace host {

/// The workstation's locale: LC_ALL, else LC_TIME, else LANG; Colombian Spanish when none is
/// set (C or POSIX) or the name is not a known locale.
QLocale LocaleDeLaEstacion();

/// Makes the workstation's locale the default of every control and loads Qt's translations
/// for it once (Spanish when Qt has none for that language); false when the translations are
/// not installed (the texts stay English). Every program with a window calls it right after
/// its application object exists.
bool InstalarIdioma();

/// The standard buttons of a box in Spanish ("Aceptar", "Cancelar", "Sí", "No", ...), whatever
/// the desktop's style names them ("&OK" has no translation).
void BotonesEnEspanol(QDialogButtonBox* Box);
void BotonesEnEspanol(QMessageBox* Box);

} // namespace host
