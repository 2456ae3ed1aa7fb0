// The run's GN_DLOGE row as other readers see it, over connections of their own, at every
// moment: one row per key, its text the lines so far joined by CR LF (or, while long texts
// group their lines, the text up to some line), whatever other writers and killed processes
// do; the Oracle COMMIT only where a row is created; rows an earlier version split folded once.
#include "servidorlibreria.h"

#include "appserver/interface/logproceso.h"
#include "library/dbgnlibre.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

namespace {

using libtest::ServidorLibreria;
using rtl::Variant;

const QString kCRLF = QStringLiteral("\r\n");

// A run of the demo user for program VNmTupex, session 77, thread 3.
class FilaDelLog : public ServidorLibreria {
protected:
    void SetUp() override {
        ServidorLibreria::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Dtm->InicLog(QStringLiteral("VNmTupex"), 1, 77, Dtm->DBGnLibre, QStringLiteral("demo"),
                     rtl::EncodeDate(2017, 6, 30), QString(), 3);
    }
    // The session's rows read over the server's own connection: RMT_ERRO and text of each.
    QStringList Filas() {
        QSqlQuery q = Sql(QStringLiteral("SELECT RMT_ERRO, TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 1 AND RMT_LOGP = 77"
                                         " ORDER BY RMT_THRD, RMT_ERRO"));
        QStringList l;
        while (q.next())
            l << q.value(0).toString() + u'|' + q.value(1).toString();
        return l;
    }
    QString Texto() {
        const QStringList f = Filas();
        return f.size() == 1 && f[0].startsWith(u"0|") ? f[0].mid(2) : QStringLiteral("(filas: %1)").arg(f.join(u'#'));
    }
    // The text the error report prints for the session (provider DtsPGnDloge).
    QString TextoDelReporte() {
        SClientDataSet empresa;
        empresa.SetRemoteServer(Cnx.get());
        Dtm->PrepararRptError(77, &empresa);
        SClientDataSet* q = Dtm->QryGnDloge;
        QStringList l;
        for (q->First(); !q->Eof(); q->Next())
            l << q->FieldByName(QStringLiteral("TXT_ERRO"))->AsString();
        return l.join(u'#');
    }
    QString Consulta() { return Dtm->QryInsGnDloge->FieldByName(QStringLiteral("TXT_ERRO"))->AsString(); }
};

QString Linea(int i) { return QStringLiteral("<b>%1</b>  línea %1 del registro").arg(i); }

// After each line the row holds exactly the lines so far, for the server's connection, the
// report and the public log query alike; a line the reference server's own writer appends
// between two of them keeps its place.
TEST_F(FilaDelLog, TrasCadaLineaUnaFilaConElTextoExacto) {
    struct {
        int Lineas;
        bool OtroAntes;  // the server's writer appends a line before this one
    } casos[] = {{1, false}, {2, false}, {3, false}, {4, true}, {5, false}, {6, true}, {7, false}};
    interfaz::TLogProceso servidor(Srv->Database(), 1, 77, QStringLiteral("DEMO"), QStringLiteral("vnmtupex"),
                                   rtl::EncodeDate(2017, 6, 30), 3);
    QStringList esperado;
    for (const auto& c : casos) {
        if (c.OtroAntes) {
            servidor.Grabar(QStringLiteral("S"), QStringLiteral("del servidor antes de %1").arg(c.Lineas));
            esperado << servidor.Lineas().last();
        }
        c.Lineas % 2 ? Dtm->GrabarLog(Variant(c.Lineas), QStringLiteral("línea %1 del registro").arg(c.Lineas))
                     : Dtm->GrabarLogQ2(Linea(c.Lineas));
        esperado << Linea(c.Lineas);
        SCOPED_TRACE(c.Lineas);
        EXPECT_EQ(Texto(), esperado.join(kCRLF));
        EXPECT_EQ(Consulta(), esperado.join(kCRLF));
        if (c.Lineas % 2) {
            EXPECT_EQ(TextoDelReporte(), esperado.join(kCRLF));
        }
    }
    EXPECT_TRUE(servidor.FalloEscritura().isEmpty()) << servidor.FalloEscritura().toStdString();
}

// A long text groups its lines: a reader sees the text up to some line, and each way the
// waiting lines are written leaves the whole text.
TEST_F(FilaDelLog, UnTextoLargoAgrupaYCadaFinEscribeLoQueEspera) {
    const QString largo = QStringLiteral("detalle ").repeated(120);
    const std::function<void()> fines[] = {
        [&] {
            rtl::TDateTime fin;
            Dtm->CerrarLog(rtl::Now(), fin);
        },
        [&] { Dtm->InicLog(); },
        [&] { TextoDelReporte(); },
        [&] {  // the delay, while the program runs its events
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 1500 && !Texto().endsWith(u"final")) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                QThread::msleep(20);
            }
        },
        [&] { Dtm.reset(); },
    };
    int n = 0;
    for (const auto& fin : fines) {
        SCOPED_TRACE(n);
        if (!Dtm) {
            Dtm = std::make_unique<TDtmGnLibre>();
            Dtm->InicLog(QStringLiteral("VNmTupex"), 1, 77, Dtm->DBGnLibre, QStringLiteral("demo"),
                         rtl::EncodeDate(2017, 6, 30), QString(), 3);
        }
        Sql(QStringLiteral("DELETE FROM GN_DLOGE"));
        Dtm->InicLog();
        QStringList lineas;
        bool agrupo = false;
        for (int i = 1; i <= 60; ++i) {
            lineas << QStringLiteral("%1 %2").arg(i).arg(largo);
            Dtm->GrabarLogQ2(lineas.last());
            const QString visto = Texto();
            const QString todo = lineas.join(kCRLF);
            ASSERT_TRUE(visto == todo || todo.startsWith(visto + kCRLF))
                << "línea " << i << ": " << visto.left(80).toStdString();
            agrupo = agrupo || visto != lineas.join(kCRLF);
        }
        lineas << QStringLiteral("final");
        Dtm->GrabarLogQ2(lineas.last());
        EXPECT_TRUE(agrupo);
        fin();
        EXPECT_EQ(Texto(), lineas.join(kCRLF));
        ++n;
    }
}

// A failed write refuses its line and keeps the lines waiting before it for the next write.
TEST_F(FilaDelLog, UnaFallaRechazaSuLineaYConservaLasQueEsperan) {
    const QString largo = QStringLiteral("x").repeated(900);
    QStringList lineas;
    for (int i = 1; i <= 40; ++i) {
        lineas << QString::number(i) + largo;
        Dtm->GrabarLogQ2(lineas.last());
    }
    ASSERT_NE(Texto(), lineas.join(kCRLF));  // lines wait
    Sql(QStringLiteral("ALTER TABLE GN_DLOGE RENAME TO GN_DLOGX"));
    rtl::TDateTime fin;
    EXPECT_THROW(Dtm->CerrarLog(rtl::Now(), fin), rtl::EDatabaseError);
    const QString rechazada = QString(200, u'r');
    bool fallo = false;
    for (int i = 0; i < 40 && !fallo; ++i) {  // the line that has to be written fails
        try {
            Dtm->GrabarLogQ2(rechazada);
            lineas << rechazada;
        } catch (const rtl::Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(u"Error GrabarLog: ")) << e.what();
            fallo = true;
        }
    }
    EXPECT_TRUE(fallo);
    Sql(QStringLiteral("ALTER TABLE GN_DLOGX RENAME TO GN_DLOGE"));
    Dtm->CerrarLog(rtl::Now(), fin);
    EXPECT_EQ(Texto(), lineas.join(kCRLF));
}

// The Oracle COMMIT, counted on a PostgreSQL session that takes the driver identifier "ORA"
// (SQLite keeps dates as texts, which Oracle's dialect does not read): each step runs inside
// the caller's own transaction with a row of its own, and that row is seen from another
// connection only when the writer committed. A row is created, and committed, only when the
// key has none; a line appended commits nothing.
TEST_F(FilaDelLog, EnOracleSoloSeConfirmaAlCrearLaFila) {
    if (!libtest::EnPostgreSQL()) GTEST_SKIP() << "the session posing as Oracle is PostgreSQL";
    SDatabase* bd = Dtm->DBGnLibre;
    bd->ExecSQL(QStringLiteral("CREATE TABLE TRABAJO (PASO INTEGER)"));
    bd->SetDriverName(QStringLiteral("ORA"));  // the open session stays
    struct {
        int Lineas;
        bool Borrar;  // the log is cleaned up before the lines
        bool Confirma;
    } casos[] = {{1, false, true}, {1, false, false}, {3, false, false}, {2, true, true}, {1, false, false}};
    int paso = 0, confirmados = 0, esperados = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(paso);
        if (c.Borrar) Sql(QStringLiteral("DELETE FROM GN_DLOGE"));
        bd->StartTransaction();
        db::TParams p;
        p.CreateParam(db::TFieldType::ftInteger, QStringLiteral("P"), db::TParamType::ptInput).SetAsInteger(++paso);
        bd->ExecSQL(QStringLiteral("INSERT INTO TRABAJO VALUES (:P)"), p);
        for (int i = 0; i < c.Lineas; ++i)
            Dtm->GrabarLogQ2(QStringLiteral("ora %1.%2").arg(paso).arg(i));
        const bool visto = Contar(QStringLiteral("SELECT COUNT(*) FROM TRABAJO WHERE PASO = ?"), {paso}) == 1;
        EXPECT_EQ(visto, c.Confirma);
        confirmados += visto;
        esperados += c.Confirma;
        bd->Rollback();
    }
    EXPECT_EQ(confirmados, esperados);
    EXPECT_EQ(esperados, 2);
    bd->SetDriverName(QStringLiteral("PG"));
}

// Rows an earlier version left split (the lines after the first as rows of their own, copies
// of their row's audit values) are folded into their row's text by the next module to start,
// once; rows of other numbers that are no such copies stay.
TEST_F(FilaDelLog, LasFilasPartidasSeUnenAlIniciar) {
    const char* insertar =
        "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,"
        " FEC_PROC, RMT_ERRO, RMT_THRD, TXT_ERRO) VALUES ('demo', ?, 'A', 1, ?, 'demo', 'VNmTupex', ?,"
        " ?, 3, ?)";
    const rtl::TDateTime hora = rtl::EncodeDate(2026, 12, 20), otraHora = rtl::EncodeDate(2026, 12, 21);
    const rtl::TDateTime proc = rtl::EncodeDate(2017, 6, 30);
    struct {
        int32_t Sesion, Erro;
        rtl::TDateTime Hora;
        const char* Texto;
    } filas[] = {{77, 0, hora, "a1"},       {77, 3, hora, "a4"}, {77, 1, hora, "a2"}, {77, 2, hora, "a3"},
                 {78, 0, hora, "b1\r\nb2"}, {78, 1, hora, "b3"}, {79, 0, hora, "c1"}, {79, 5, otraHora, "ajena"}};
    for (const auto& f : filas)
        Sql(QString::fromLatin1(insertar), {f.Hora, f.Sesion, proc, f.Erro, QString::fromLatin1(f.Texto)});
    // This module already started on this database: the next one folds them.
    auto otro = std::make_unique<TDtmGnLibre>();
    otro->InicLog(QStringLiteral("VNmTupex"), 1, 77, otro->DBGnLibre, QStringLiteral("demo"), proc, QString(), 3);
    auto filasDe = [&](int32_t s) {
        QSqlQuery q =
            Sql(QStringLiteral("SELECT RMT_ERRO, TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = ? ORDER BY RMT_ERRO"), {s});
        QStringList l;
        while (q.next())
            l << q.value(0).toString() + u'|' + q.value(1).toString();
        return l;
    };
    EXPECT_EQ(filasDe(77), QStringList{"0|a1\r\na2\r\na3\r\na4"});
    EXPECT_EQ(filasDe(78), QStringList{"0|b1\r\nb2\r\nb3"});
    EXPECT_EQ(filasDe(79), (QStringList{"0|c1", "5|ajena"}));
    // The module's writer goes on after the folded text.
    otro->GrabarLogQ2(QStringLiteral("a5"));
    EXPECT_EQ(filasDe(77), QStringList{"0|a1\r\na2\r\na3\r\na4\r\na5"});
    otro.reset();
    otro = std::make_unique<TDtmGnLibre>();
    otro->InicLog(QStringLiteral("VNmTupex"), 1, 78, otro->DBGnLibre, QStringLiteral("demo"), proc, QString(), 3);
    EXPECT_EQ(filasDe(78), QStringList{"0|b1\r\nb2\r\nb3"});
    EXPECT_EQ(filasDe(79), (QStringList{"0|c1", "5|ajena"}));
}

// A process that writes lines as fast as it can, killed: the one row holds the lines up to
// some line, exactly.
TEST_F(FilaDelLog, UnProcesoMatadoDejaElTextoHastaUnaLinea) {
    QProcess hijo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARNEK_LOG_HIJO"), QStringLiteral("1"));
    hijo.setProcessEnvironment(env);
    hijo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    hijo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EscritorHijo.*")});
    ASSERT_TRUE(hijo.waitForStarted());
    QElapsedTimer t;
    t.start();
    // Killed once its text is long enough to group lines, so both ways of writing are cut.
    while (t.elapsed() < 60000 && Texto().size() < 120000)
        QThread::msleep(20);
    hijo.kill();
    ASSERT_TRUE(hijo.waitForFinished(10000));
    const QString texto = Texto();
    ASSERT_GE(texto.size(), 120000) << texto.left(200).toStdString();
    const QStringList lineas = texto.split(kCRLF);
    for (int i = 0; i < lineas.size(); ++i)
        ASSERT_EQ(lineas[i], Linea(i + 1)) << i;
}

// The child of the test above (it runs only when started by it).
TEST(EscritorHijo, EscribeHastaQueLoMaten) {
    if (qEnvironmentVariableIsEmpty("VARNEK_LOG_HIJO")) GTEST_SKIP() << "run by the test above";
    TDtmGnLibre d;
    d.InicLog(QStringLiteral("VNmTupex"), 1, 77, d.DBGnLibre, QStringLiteral("demo"), rtl::EncodeDate(2017, 6, 30),
              QString(), 3);
    for (int i = 1;; ++i) {
        d.GrabarLogQ2(Linea(i));
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
}

}  // namespace
