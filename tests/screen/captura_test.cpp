// The screen under a virtual display, as a user sees it with a preview of the demo's third
// parties: the picture is kept in the build folder.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

TEST(Captura, PreviewOfTheDemoThirdPartiesUnderAVirtualDisplay) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run missing";
    const QString archivo = QStringLiteral(VARNEK_BINARY_DIR "/tests/screen/pantalla-terceros.png");
    QFile::remove(archivo);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", SCREEN_CAPTURA, archivo});
    ASSERT_TRUE(p.waitForStarted(10000));
    if (!p.waitForFinished(90000)) p.kill();
    const QString salida = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    const QRegularExpressionMatch m = QRegularExpression(R"(Nro\. Reg\((\d+)\))").match(salida);
    ASSERT_TRUE(m.hasMatch()) << salida.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 100);

    const QImage img(archivo);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(855, 590));
    // The grid's area holds drawn rows, not a plain background.
    QSet<QRgb> colores;
    for (int y = 170; y < 420; y += 3)
        for (int x = 20; x < 820; x += 3) colores.insert(img.pixel(x, y));
    EXPECT_GT(colores.size(), 8);
}

} // namespace
