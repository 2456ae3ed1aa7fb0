// The host's main window with the real module: embedding, resizing with the task area and
// unloading on close.
#include "host/application.h"
#include "hostapp/mainwindow.h"
#include "rtl/exceptions.h"
#include "tests/host/testserver.h"

#include <QScreen>
#include <QApplication>
#include <QComboBox>
#include <QStatusBar>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// Only the password varies between callers: "clave" gets in and "mala" is refused. The module path
// comes from the build, so the real library is loaded.
TSessionArgs Session(const QString& Clave) {
    TSessionArgs a;
    a.Protocolo = "NET";
    a.Usuario = "ana";
    a.Clave = Clave;
    a.Empresa = "1";
    a.Version = "18.0;2017-06-01";
    a.Modulo = VARNEK_MODULE_PATH;
    return a;
}

// Handling one event can post another, as layouts and resizes do, so several passes are made
// before sizes are compared.
void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(MainWindow, EmbedsResizesAndUnloadsTheScreen) {
    auto server = hosttest::RegisterTestServer();
    TMainWindow w;
    w.show();
    for (int round = 0; round < 2; ++round) {  // a second load after the close works the same
        SCOPED_TRACE(round);
        w.LoadModule(Session("clave"));
        QPointer<QWidget> screen = w.Screen();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->parentWidget(), w.TaskArea());
        // Named after the process, and never smaller than what shows the whole screen, unless
        // the monitor is smaller (the test's is 800 x 600): then as large as it holds.
        EXPECT_EQ(w.windowTitle(), "Interfaz Nómina - Siesa - Varnek");
        const QSize room = w.screen()->availableGeometry().size() - (w.frameGeometry().size() - w.size()) -
                           (w.size() - w.TaskArea()->size());
        EXPECT_EQ(w.TaskArea()->minimumSize(), QSize(855, 590).boundedTo(room));
        Settle();
        EXPECT_EQ(screen->geometry(), w.TaskArea()->rect());
        w.resize(1200 - 100 * round, 900);
        Settle();
        EXPECT_EQ(screen->size(), w.TaskArea()->size());
        EXPECT_GT(screen->width(), 1000);
        // The status line names the session's company, and follows the screen's selector.
        EXPECT_EQ(w.statusBar()->currentMessage(), "Usuario ana, empresa 1");
        auto* empresa = screen->findChild<QComboBox*>("cmbEmpresa");
        ASSERT_TRUE(empresa);
        ASSERT_GT(empresa->count(), 1);
        empresa->setCurrentIndex(1);
        EXPECT_EQ(w.statusBar()->currentMessage(), "Usuario ana, empresa 2");
        w.close();
        EXPECT_TRUE(screen.isNull());
        EXPECT_EQ(w.windowTitle(), "Varnek");
        EXPECT_TRUE(host::Application()->Components().isEmpty());
        w.show();
    }
}

// Refuses every close, as the screen does while a run waits for its worker.
class TRehusarCierre : public QObject {
public:
    // Both steps are needed: ignore() marks the close as refused, and returning true keeps the
    // event from the widget, whose own handler could accept it.
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() != QEvent::Close) return false;
        E->ignore();
        return true;
    }
};

TEST(MainWindow, AScreenThatRefusesToCloseKeepsTheWindowAndTheModule) {
    auto server = hosttest::RegisterTestServer();
    TMainWindow w;
    w.show();
    w.LoadModule(Session("clave"));
    QPointer<QWidget> screen = w.Screen();
    ASSERT_TRUE(screen);
    TRehusarCierre rehusar;
    // The filter sits on the screen and not on the window, so the window's close() can only return
    // false if it asks the screen first and heeds the answer.
    screen->installEventFilter(&rehusar);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(screen);
    EXPECT_FALSE(host::Application()->Components().isEmpty());
    // With the filter still in place the second close() would be refused as well.
    screen->removeEventFilter(&rehusar);
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(screen.isNull());
    EXPECT_TRUE(host::Application()->Components().isEmpty());
}

TEST(MainWindow, ModuleOrLoginThatFailsLeavesNothingLoaded) {
    auto server = hosttest::RegisterTestServer();
    TMainWindow w;
    TSessionArgs bad = Session("clave");
    bad.Modulo = "/no/existe/libCNmTupex.so";
    const struct {
        TSessionArgs Args;
        QString Message;
    } cases[] = {
        {bad, "No se pudo cargar el módulo /no/existe/libCNmTupex.so"},
        {Session("mala"), "Usuario o clave no válidos"},
    };
    // The same window serves both cases, so a failed load must also leave it fit for another
    // attempt. The first case fails on the library path, the second has a good path and fails on
    // the password.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        try {
            w.LoadModule(c.Args);
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(c.Message)) << e.Message().toStdString();
        }
        EXPECT_EQ(w.Screen(), nullptr);
        EXPECT_TRUE(host::Application()->Components().isEmpty());
    }
}

} // namespace
