// The session globals after the base form connects to the reference server of this process,
// loaded with the demo data.
#include "appserver/registration.h"
#include "host/application.h"
#include "host/frmformaprocesos.h"
#include "host/messagebox.h"
#include "host/sdcomconnection.h"
#include "host/ugnproce.h"
#include "module/servidores.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SesionDelServidor, FormCreateKeepsTheUsersTypeOfTheLogin) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    appserver::ServerSettings settings = appserver::DefaultSettings(dir.path());
    settings.PasswordIterations = 1000;
    settings.DemoOnFirstStart = true;
    appserver::RegisterInProcessServer(settings);

    host::TRecordMessages rec;
    host::ResetSessionGlobals();
    gStProtocolo = "NET";
    gStParUsu = " demo ";
    gStParPas = settings.DemoPassword;
    gStParEmp = "1";
    gStServerGUIDNet = QString::fromUtf16(modulo::kDefServerGUIDNet);
    gStServerNameNet = modulo::kServerNameNet;
    gStPublicKeyToken = QString::fromUtf16(modulo::kDefPublicKeyToken);
    auto* f = TFrmFormaProcesos::Create<TFrmFormaProcesos>();
    ASSERT_TRUE(f->DCOMCnction->Connected());
    EXPECT_TRUE(f->DCOMCnction->InProcess());
    EXPECT_EQ(gStTipoUsuario, "A");  // DEMO's type in GN_USUAR
    EXPECT_GT(gInSessionID, 0);
    EXPECT_TRUE(rec->Messages.empty());
    // Closed, the connection no longer tells a type; the session's global keeps it.
    f->DCOMCnction->Close();
    EXPECT_TRUE(f->DCOMCnction->UserType().isEmpty());
    EXPECT_EQ(gStTipoUsuario, "A");
    host::Application()->RemoveComponent(f);
}

} // namespace
