// varnek: the host application. Loads the module into its task area with the session given on
// the command line or in a settings file, or, with no arguments, the embedded demo.
#include "host/application.h"
#include "host/idioma.h"
#include "host/messagebox.h"
#include "hostapp/demo.h"
#include "hostapp/firststart.h"
#include "hostapp/mainwindow.h"
#include "hostapp/selfcheck.h"
#include "hostapp/sessionargs.h"
#include "rtl/exceptions.h"
#include "varnek_version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

/// Whether a display can be reached: a platform that needs none, a Wayland display, or an X
/// display whose local socket exists (a display named but gone would end the process in Qt).
bool HasDisplay() {
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    if (!qpa.isEmpty() && !qpa.startsWith("xcb") && !qpa.startsWith("wayland")) return true;
    if (!qgetenv("WAYLAND_DISPLAY").isEmpty()) return true;
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) return false;
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch m = local.match(display);
    if (!m.hasMatch()) return true;  // a remote display: let the platform try it
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + m.captured(1));
}

/// The Qt application with the framework's last line of defence: an exception that leaves an
/// event handler not wrapped by the application object is shown as a message, not a crash.
class TVarnekApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (const std::exception& e) {
            host::Application()->ShowException(e);
        } catch (...) {
            host::Application()->ShowException(QStringLiteral("Error desconocido"));
        }
        return false;
    }
};

void Fail(const QString& Message, bool Dialog) {
    std::fprintf(stderr, "varnek: %s\n", Message.toLocal8Bit().constData());
    if (Dialog) host::MessageBox(Message, QStringLiteral("Varnek"), host::MB_OK | host::MB_ICONERROR);
}

} // namespace

int main(int argc, char** argv) {
    QStringList raw;
    for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    if (raw.contains(QStringLiteral("--version"))) {
        std::fputs("varnek " VARNEK_VERSION "\n", stdout);
        return 0;
    }
    if (raw.contains(QStringLiteral("--help")) || raw.contains(QStringLiteral("-h"))) {
        std::fputs(SessionArgsHelp().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (raw.contains(QStringLiteral("--verificar"))) {
        // The module checked is the one the session would load: --modulo, else the default.
        QString modulo;
        for (qsizetype i = 1; i < raw.size(); ++i) {
            if (raw[i] == QLatin1String("--modulo") && i + 1 < raw.size()) modulo = raw[i + 1];
            else if (raw[i].startsWith(QLatin1String("--modulo="))) modulo = raw[i].mid(9);
        }
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        return VerificarInstalacion(out, modulo);
    }
    TSessionArgs args;
    try {
        args = ParseSessionArgs(raw);
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "varnek: %s\n%s", e.what(), SessionArgsHelp().toLocal8Bit().constData());
        return 2;
    }
    const bool shot = !args.Screenshot.isEmpty();
    if (!HasDisplay()) {
        if (!shot) {
            std::fputs("varnek: no hay pantalla disponible. Ejecútelo en una sesión gráfica, "
                       "o con una pantalla virtual:\n  xvfb-run -a varnek\n"
                       "o guarde una imagen sin pantalla:\n  varnek --screenshot pantalla.png\n",
                       stderr);
            return 2;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    TVarnekApplication app(argc, argv);
    // Qt's own dialogs (files, printing, a text box's menu) in the workstation's language.
    host::InstalarIdioma();
    for (const QString& falta : PrepararCarpetasUsuario())
        std::fprintf(stderr, "varnek: %s\n", falta.toLocal8Bit().constData());
    host::Application()->SetTitle(QStringLiteral("Varnek"));
    TMainWindow window;
    window.show();
    try {
        if (args.Demo) PrepareDemo(args);
        window.LoadModule(args);
    } catch (const std::exception& e) {
        const auto* r = dynamic_cast<const rtl::Exception*>(&e);
        Fail(r ? r->Message() : QString::fromUtf8(e.what()), !shot);
        return 1;
    }
    if (shot) {
        QTimer::singleShot(300, &window, [&] {
            const bool saved = window.grab().save(args.Screenshot, "PNG");
            if (!saved) Fail(QStringLiteral("No se pudo guardar la imagen %1").arg(args.Screenshot), false);
            window.UnloadModule();
            app.exit(saved ? 0 : 1);
        });
    }
    const int rc = app.exec();
    window.UnloadModule();
    host::Application()->FreeComponents();
    return rc;
}
