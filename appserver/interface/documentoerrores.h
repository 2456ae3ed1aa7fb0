#pragma once
// The Siesa error document: a client-dataset XML data packet with the seven fields F_NRO_LINEA,
// F_TIPO_REG, F_SUBTIPO_REG, F_VERSION, F_NIVEL (text 32) and F_VALOR, F_DETALLE (text 255),
// one row per rejection, in line order.
#include "appserver/interface/pasarela.h"

#include <QByteArray>

namespace interfaz {

/// The document of these rejections (sorted by line, the order within a line kept). Values
/// longer than their field are cut to it.
QByteArray DocumentoErrores(std::vector<TRechazo> Rechazos);

}  // namespace interfaz
