#!/usr/bin/env bash
# Takes the user guide's pictures from the journey test's screenshots: run
#   (cd build/main && ctest -R hostapp.jornada)
# first, then this script. The window (1100 x 760 at the screen's corner) is cut out; the
# netbook journey's pictures are its whole 1024 x 600 screen.
set -euo pipefail
shots=${1:-build/main/jornada}
out=docs/guia
mkdir -p "$out"
take() { convert "$shots/$1" -crop 1100x760+0+0 +repage -strip "$out/$2"; }
take servidor-local/01-host-abierto.png 01-abrir.png
take servidor-local/02-interfaz-terceros.png 02-interfaz.png
take servidor-local/03-condiciones.png 03-condiciones.png
take servidor-local/04-vista-previa.png 04-vista-previa.png
take servidor-local/05-aviso.png 05-aviso.png
take servidor-local/07-progreso-actualizado.png 06-progreso.png
take servidor-local/08-resumen.png 07-resumen.png
take servidor-local/10-reporte-siesa.png 08-reporte-siesa.png
take servidor-local/13-vista-previa.png 09-movimientos.png
take servidor-local/17-resumen.png 10-resumen-movimientos.png
take demonio-tls/17-resumen.png 11-resumen-con-errores.png
take demonio-tls/19-reporte-proceso.png 12-reporte-proceso.png
whole() { convert "$(ls "$shots"/pantalla-600/*-"$1".png | head -1)" -strip "$out/$2"; }
whole host-abierto 13-pantalla-600.png
whole guardar-pdf 14-guardar-pdf.png
echo "Fotos de la guía en $out"
