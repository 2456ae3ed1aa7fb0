// The host's session texts from its command line, its settings file and the environment.
#include "hostapp/sessionargs.h"
#include "rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Puts the program name in front, as in a real argument list, so the cases hold just the options.
TSessionArgs Parse(QStringList Args) {
    Args.prepend("varnek");
    return ParseSessionArgs(Args);
}

TEST(SessionArgs, OptionsAndTheDemo) {
    // The environment can supply the password, so it is cleared for the check that Clave is empty
    // in each case.
    qunsetenv("VARNEK_CLAVE");
    const struct {
        QStringList Args;
        bool Demo;
        QString Usuario, Empresa, Filtro, Screenshot;
    } cases[] = {
        {{}, true, "", "", "", ""},
        {{"--screenshot", "a.png"}, true, "", "", "", "a.png"},  // not a session: still the demo
        {{"--modulo=/x/lib.so"}, true, "", "", "", ""},
        {{"--usuario", "ana", "--empresa=2"}, false, "ana", "2", "", ""},
        {{"--usuario", "ana", "--filtro", "P1 \"AND X = 1\""}, false, "ana", "", "P1 \"AND X = 1\"", ""},
        {{"--usuario=ana", "--filtro="}, false, "ana", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TSessionArgs a = Parse(c.Args);
        // Demo stays true until an option that describes a session appears: --screenshot and
        // --modulo leave it on, --usuario turns it off. Values may follow a space or an equals
        // sign, and "--filtro=" counts as given but empty.
        EXPECT_EQ(a.Demo, c.Demo);
        EXPECT_EQ(a.Usuario, c.Usuario);
        EXPECT_EQ(a.Empresa, c.Empresa);
        EXPECT_EQ(a.Filtro, c.Filtro);
        EXPECT_EQ(a.Screenshot, c.Screenshot);
        EXPECT_TRUE(a.Clave.isEmpty());
    }
}

// The password is refused in both spellings. A lone --empresa 2 already ends the demo and so lacks
// a user, while --usuario needs a server once the protocol is DCOM.
TEST(SessionArgs, BadInputIsRefusedWithAClearMessage) {
    const struct {
        QStringList Args;
        QString Message;
    } cases[] = {
        {{"--clave", "x"}, "La clave no se acepta en la línea de órdenes"},
        {{"--password=x"}, "La clave no se acepta en la línea de órdenes"},
        {{"--nada"}, "Opción desconocida: --nada"},
        {{"--usuario"}, "Falta el valor de --usuario"},
        {{"--config", "/no/existe.ini"}, "No existe el archivo de configuración /no/existe.ini"},
        // A session of one's own says what it lacks and how to give it.
        {{"--empresa", "2"},
         "Faltan datos de la sesión: el usuario (--usuario USUARIO, o Usuario en la sección [Sesion] del "
         "archivo de --config). Sin opciones de sesión, varnek abre la demostración."},
        {{"--protocolo", "DCOM", "--usuario", "ana"},
         "Faltan datos de la sesión: el computador del servidor de aplicaciones (--servidor COMPUTADOR, o "
         "Servidor en la sección [Sesion])"},
    };
    for (const auto& c : cases) {
        try {
            Parse(c.Args);
            // Reaching this line means the arguments were accepted, which is a failure for each of
            // these cases.
            ADD_FAILURE() << c.Args.join(' ').toStdString();
        } catch (const rtl::Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(c.Message)) << e.Message().toStdString();
        }
    }
}

TEST(SessionArgs, SettingsFileEnvironmentAndCommandLine) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("sesion.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Sesion]\nProtocolo=DCOM\nServidor=srv01\nUsuario=ana\nClave=secreta\nEmpresa=3\n"
            "Version=18.0;2017-06-01\n");
    // Closing writes out the buffered text, so the parser finds the whole file.
    f.close();
    qputenv("VARNEK_CLAVE", "del-entorno");
    // Empresa is 3 in the file and 4 here, and the password is in both file and environment, so
    // one call shows both orders of precedence.
    TSessionArgs a = Parse({"--config", ini, "--empresa", "4"});
    EXPECT_FALSE(a.Demo);
    EXPECT_EQ(a.Protocolo, "DCOM");
    EXPECT_EQ(a.Servidor, "srv01");
    EXPECT_EQ(a.Usuario, "ana");
    EXPECT_EQ(a.Clave, "secreta");  // the file's, over the environment
    EXPECT_EQ(a.Empresa, "4");      // the command line wins
    EXPECT_EQ(a.Version, "18.0;2017-06-01");
    // Without --config nothing is left of the file's values, and the password falls back to the
    // environment.
    a = Parse({"--usuario", "luis"});
    EXPECT_EQ(a.Clave, "del-entorno");
    // The variable belongs to the process and would otherwise reach tests that run later.
    qunsetenv("VARNEK_CLAVE");
}

} // namespace
