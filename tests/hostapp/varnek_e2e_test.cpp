// The host application as a user starts it: a separate process, under a virtual display or
// without any, against the test server loaded as the local computer's server library.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Code = -1;
    bool Crashed = false;
    QString Err;
};

class VarnekE2E : public testing::Test {
protected:
    QTemporaryDir Dir;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();

    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        WriteIni(QStringLiteral("[VNmTupexBD.VNmTupex]\nLibrary=%1\n").arg(VARNEK_TEST_SERVER));
        Env.remove("QT_QPA_PLATFORM");
        Env.remove("VARNEK_MODULE_SETTINGS");
        Env.insert("VARNEK_CLAVE", "clave");
        Env.insert("VARNEK_DEMO_DIR", Dir.filePath("demo"));
        // The first start makes the user's folders: here, not in the home of whoever tests.
        Env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
        Env.insert("XDG_DATA_HOME", Dir.filePath("data"));
    }
    void WriteIni(const QString& Text) {
        QFile f(Dir.filePath("remote.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Text.toUtf8());
        Env.insert("VARNEK_REMOTE_INI", f.fileName());
    }
    TRun Run(const QStringList& Args, bool Xvfb) {
        QProcess p;
        p.setProcessEnvironment(Env);
        if (Xvfb)
            p.start("xvfb-run", QStringList{"-a", "-s", "-screen 0 1280x1024x24", VARNEK_EXE} + Args);
        else
            p.start(VARNEK_EXE, Args);
        EXPECT_TRUE(p.waitForStarted(10000));
        if (!p.waitForFinished(60000)) p.kill();
        p.waitForFinished(5000);
        return {p.exitCode(), p.exitStatus() != QProcess::NormalExit,
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
};

/// Pixels of the logo's colour inside the image's top-right quarter.
int LogoPixels(const QImage& Img) {
    int n = 0;
    for (int y = 0; y < Img.height() / 4; ++y)
        for (int x = Img.width() / 2; x < Img.width(); ++x)
            n += Img.pixelColor(x, y) == QColor(0x1F, 0x3A, 0x68);
    return n;
}

TEST_F(VarnekE2E, DemoUnderAVirtualDisplayShowsTheScreen) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run missing";
    Env.remove("DISPLAY");
    // The real demo when the local server library is built: its database is made on the way.
    const bool real = QFile::exists(VARNEK_BINARY_DIR "/lib/libvnmtupexsrv.so");
    if (real) {
        WriteIni("");
        Env.remove("VARNEK_CLAVE");
        Env.remove("VNMTUPEX_SETTINGS");
        Env.remove("VNMTUPEX_DATA");
    }
    // Kept in the build folder, so the picture can be looked at after the run.
    const QString shot = QStringLiteral(VARNEK_BINARY_DIR "/tests/hostapp/varnek-demo.png");
    QFile::remove(shot);
    const TRun r = Run({"--screenshot", shot}, true);
    ASSERT_FALSE(r.Crashed) << r.Err.toStdString();
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    QImage img(shot);
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(img.width(), 855);
    EXPECT_GE(img.height(), 590);
    EXPECT_GT(LogoPixels(img), 181 * 57 / 3);  // the logo panel of the embedded screen
    EXPECT_TRUE(QDir(Dir.filePath("demo")).exists());
    if (real) {
        EXPECT_TRUE(QFile::exists(Dir.filePath("demo/vnmtupex.db")));
    }
}

TEST_F(VarnekE2E, ScreenshotWithoutAnyDisplay) {
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");
    const QString shot = Dir.filePath("sin-pantalla.png");
    const TRun r = Run({"--screenshot", shot}, false);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_GT(LogoPixels(QImage(shot)), 181 * 57 / 3);
}

TEST_F(VarnekE2E, WithoutADisplayItSaysHowToGetOne) {
    Env.remove("WAYLAND_DISPLAY");
    for (const char* display : {"", ":4711", "unix:4711.0"}) {  // none, or one that is gone
        SCOPED_TRACE(display);
        if (*display) Env.insert("DISPLAY", display);
        else Env.remove("DISPLAY");
        const TRun r = Run({}, false);
        EXPECT_FALSE(r.Crashed);
        EXPECT_EQ(r.Code, 2);
        EXPECT_TRUE(r.Err.contains("xvfb-run -a varnek")) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("--screenshot")) << r.Err.toStdString();
    }
}

TEST_F(VarnekE2E, ModuleOrServerThatCannotBeLoadedIsAnErrorNotACrash) {
    Env.remove("DISPLAY");
    const struct {
        QStringList Args;
        QString Ini;  // replaces the link's settings when not empty
        QString Clave;
        QString Message;
    } cases[] = {
        {{"--modulo", "/no/existe/libCNmTupex.so"}, "", "clave", "No se pudo cargar el módulo"},
        {{"--usuario", "ana"}, "", "mala", "Usuario o clave no válidos"},
        {{"--usuario", "ana"}, "[Otro]\nLibrary=/no/existe.so\n", "clave", "VNmTupexBD.VNmTupex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        if (!c.Ini.isEmpty()) WriteIni(c.Ini);
        Env.insert("VARNEK_CLAVE", c.Clave);
        const TRun r = Run(c.Args + QStringList{"--screenshot", Dir.filePath("x.png")}, false);
        EXPECT_FALSE(r.Crashed) << r.Err.toStdString();
        EXPECT_EQ(r.Code, 1);
        EXPECT_TRUE(r.Err.contains(c.Message)) << r.Err.toStdString();
        EXPECT_FALSE(QFile::exists(Dir.filePath("x.png")));
    }
}

} // namespace
