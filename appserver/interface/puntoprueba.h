#pragma once
// Test points of a run, so that crash tests can stop the server at an exact moment: when the
// environment variable VNMTUPEX_PUNTO_PRUEBA names the point a run reaches, the server writes
// "punto de prueba: <name>" to its error output and waits there (for a minute) to be killed.
// Without the variable a point costs one comparison.
namespace interfaz {

void PuntoDePrueba(const char* nombre);

}  // namespace interfaz
