// File names on a real folder, reached as the suite names it ("C:\out\..." under the drive
// root), with files held open by a writer of this process.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/files.h"
#include "rtl/paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Maps drive C: to a temporary folder for each test. Raiz is declared before Abiertos, so even
// without TearDown the writers would be destroyed, and their files closed, before the folder is
// deleted.
class NombresDeArchivo : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion here keeps the test body from running, so no test works on a folder
        // that was never made.
        ASSERT_TRUE(Raiz.isValid());
        rtl::SetDriveRoot(Raiz.path());
        ASSERT_TRUE(QDir(Raiz.path()).mkpath(QStringLiteral("out")));
    }
    void TearDown() override {
        // Writers go first, while the drive root and the folder they write in still exist.
        Abiertos.clear();
        rtl::SetDriveRoot(QString());
    }
    // Creates out\<name> (empty).
    void Crear(const QString& nombre) {
        // The QFile closes when it leaves scope, so the file stays on disk with nobody holding it,
        // the opposite of what Abrir leaves.
        QFile f(Raiz.filePath(QStringLiteral("out/") + nombre));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Creates out\<name> and keeps it open for writing, as a running export would.
    void Abrir(const QString& nombre) {
        auto t = std::make_unique<rtl::TTextFile>();
        t->AssignFile(QStringLiteral("C:\\out\\") + nombre);
        t->Rewrite();
        // Keeping the writer in the vector is what keeps the file open; it counts as held until
        // Abiertos is cleared.
        Abiertos.push_back(std::move(t));
    }

    QTemporaryDir Raiz;
    std::vector<std::unique_ptr<rtl::TTextFile>> Abiertos;
    TDtmGnLibre Dtm;
};

// With Reusar false an existing number is always passed over; with true it is passed over only
// while held open. So data_001.txt on disk gives data_002.txt or data_001.txt. The number goes
// before the last dot, or at the end when there is none.
TEST_F(NombresDeArchivo, ElConsecutivoEsElPrimeroLibreOReutilizable) {
    struct {
        const char* Caso;
        std::vector<const char*> Existen, Abiertos;
        const char* Deseado;
        bool Reusar;
        const char* Esperado;
    } casos[] = {
        {"ninguno numerado, ni el deseado", {}, {}, "C:\\out\\data.txt", false, "C:\\out\\data_001.txt"},
        {"el deseado existe y no se devuelve", {"data.txt"}, {}, "C:\\out\\data.txt", true, "C:\\out\\data_001.txt"},
        {"dos numerados", {"data_001.txt", "data_002.txt"}, {}, "C:\\out\\data.txt", false, "C:\\out\\data_003.txt"},
        {"reutiliza el que nadie tiene abierto", {"data_001.txt"}, {}, "C:\\out\\data.txt", true, "C:\\out\\data_001.txt"},
        {"salta los abiertos", {"data_003.txt"}, {"data_001.txt", "data_002.txt"}, "C:\\out\\data.txt", true,
         "C:\\out\\data_003.txt"},
        {"salta los abiertos hasta uno libre", {}, {"data_001.txt"}, "C:\\out\\data.txt", true, "C:\\out\\data_002.txt"},
        {"varios puntos", {}, {}, "C:\\out\\report.2019.csv", false, "C:\\out\\report.2019_001.csv"},
        {"sin extensión", {}, {}, "C:\\out\\LOG", false, "C:\\out\\LOG_001"},
        {"mayúsculas distintas en disco", {"DATA_001.TXT"}, {}, "C:\\out\\data.txt", false, "C:\\out\\data_002.txt"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Caso);
        QDir out(Raiz.filePath(QStringLiteral("out")));
        // The previous case's writers are closed before its files are removed, so each row starts
        // from an empty folder.
        Abiertos.clear();
        for (const QString& f : out.entryList(QDir::Files)) out.remove(f);
        for (const char* f : c.Existen) Crear(QString::fromLatin1(f));
        for (const char* f : c.Abiertos) Abrir(QString::fromLatin1(f));
        EXPECT_EQ(Dtm.GenerarSecuenciaArchivo(QString::fromLatin1(c.Deseado), c.Reusar), QString::fromLatin1(c.Esperado));
    }
}

TEST_F(NombresDeArchivo, PasadoEl999ElNumeroCrece) {
    // Fills 001 to 999, so three digits are used up and the next name needs a fourth.
    for (int n = 1; n <= 999; ++n) Crear(QString::asprintf("x_%03d.log", n));
    EXPECT_EQ(Dtm.GenerarSecuenciaArchivo(QStringLiteral("C:\\out\\x.log"), false), "C:\\out\\x_1000.log");
}

TEST_F(NombresDeArchivo, ArchivoenUso) {
    Crear(QStringLiteral("libre.txt"));
    Crear(QStringLiteral("solo_lectura.txt"));
    // Nobody holds this file, yet it is expected to count as in use because it cannot be opened
    // for writing.
    QFile::setPermissions(Raiz.filePath(QStringLiteral("out/solo_lectura.txt")), QFile::ReadOwner | QFile::ReadGroup);
    Abrir(QStringLiteral("abierto.txt"));
    EXPECT_FALSE(TDtmGnLibre::ArchivoenUso(QStringLiteral("C:\\out\\no_existe.txt")));
    EXPECT_FALSE(TDtmGnLibre::ArchivoenUso(QStringLiteral("C:\\out\\libre.txt")));
    EXPECT_TRUE(TDtmGnLibre::ArchivoenUso(QStringLiteral("C:\\out\\solo_lectura.txt")));
    EXPECT_TRUE(TDtmGnLibre::ArchivoenUso(QStringLiteral("C:\\out\\abierto.txt")));
    Abiertos.clear();  // the writer closed it
    EXPECT_FALSE(TDtmGnLibre::ArchivoenUso(QStringLiteral("C:\\out\\abierto.txt")));
}

TEST_F(NombresDeArchivo, ElAleatorioAgregaTresCifrasYSeDetieneCuandoTodosEstanAbiertos) {
    QString nombre;
    // Each backslash is escaped once for C++ and once for the pattern. The fixed 0 before two
    // digits limits the number to 000 to 099.
    static const QRegularExpression forma(QStringLiteral("^C:\\\\out\\\\err0\\d\\d\\.xml$"));
    for (int i = 0; i < 20; ++i) {
        Dtm.GenerarSecuenciaArchivo(QStringLiteral("C:\\out\\err"), QStringLiteral("xml"), nombre);
        EXPECT_TRUE(forma.match(nombre).hasMatch()) << nombre.toStdString();
    }
    // A path ending in a backslash has no base name, so the file name is just the three digits and
    // the extension.
    Dtm.GenerarSecuenciaArchivo(QStringLiteral("C:\\out\\"), QStringLiteral("xml"), nombre);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^C:\\\\out\\\\0\\d\\d\\.xml$")).match(nombre).hasMatch());

    // 99 names held open: the one left, an existing file nobody holds, is found.
    for (int r = 0; r < 100; ++r)
        r == 57 ? Crear(QStringLiteral("err057.xml")) : Abrir(QString::asprintf("err%03d.xml", r));
    Dtm.GenerarSecuenciaArchivo(QStringLiteral("C:\\out\\err"), QStringLiteral("xml"), nombre);
    EXPECT_EQ(nombre, "C:\\out\\err057.xml");

    // All 100 held open: a clear error instead of a search without end.
    Abrir(QStringLiteral("err057.xml"));
    // A try block instead of EXPECT_THROW, because the message is compared too; ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        Dtm.GenerarSecuenciaArchivo(QStringLiteral("C:\\out\\err"), QStringLiteral("xml"), nombre);
        ADD_FAILURE() << "no error";
    } catch (const rtl::EInOutError& e) {
        EXPECT_EQ(e.Message(), "No hay un nombre libre para el archivo C:\\out\\err###.xml: los 100 nombres, de 000 a "
                               "099, existen y otro programa los tiene abiertos");
    }
}

} // namespace
