#include "hostapp/demo.h"

#include "rtl/exceptions.h"

void PrepareDemo(TSessionArgs& A) {
#ifdef VARNEK_HAS_APPSERVER
#error "the demo preparation follows the in-process server's interface"
#else
    (void)A;
    throw rtl::Exception(QStringLiteral(
        "Esta compilación no incluye el servidor de aplicaciones local, así que la "
        "demostración no está disponible. Indique una sesión con --config ARCHIVO o con "
        "--servidor, --usuario y --empresa (vea varnek --help)."));
#endif
}
