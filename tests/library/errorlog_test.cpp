// The error log writer: the in-memory list, and the run's GN_DLOGE row on the reference
// server's database, read back as the error report reads it.
#include "servidorlibreria.h"

#include "library/dbgnlibre.h"

#include "rtl/datetime.h"
#include "rtl/exceptions.h"

#include <QFile>
#include <QSqlQuery>

namespace {

using rtl::Variant;

// Moves the cursor of CdsRptErrores itself, so a call leaves the list at its end. Texts come back
// in the order the dataset holds them.
QStringList Lista(TDtmGnLibre& d) {
    QStringList l;
    for (d.CdsRptErrores->First(); !d.CdsRptErrores->Eof(); d.CdsRptErrores->Next())
        l << d.CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"))->AsString();
    return l;
}

// The list is closed in a new module and opened by the first InicLog() without arguments. A later
// call empties it and lowers gBoIndErro, but the run's user, program, company and session must
// survive, since they are set by the other InicLog.
TEST(ListaDeErrores, InicLogSinArgumentosReiniciaSoloLaBanderaYLaLista) {
    TDtmGnLibre d;
    EXPECT_FALSE(d.CdsRptErrores->Active());
    d.InicLog();
    EXPECT_TRUE(d.CdsRptErrores->Active());
    EXPECT_TRUE(Lista(d).isEmpty());

    d.gStCodUsua = QStringLiteral("DEMO");
    d.gStCodProg = QStringLiteral("VNmTupex");
    d.gSmCodigoEmpresa = 3;
    d.gInRmtLogP = 77;
    d.GrabarLogQ2Cli(QStringLiteral("uno"));
    EXPECT_TRUE(d.gBoIndErro);
    d.InicLog();
    EXPECT_FALSE(d.gBoIndErro);
    EXPECT_TRUE(Lista(d).isEmpty());
    EXPECT_EQ(d.gStCodUsua, "DEMO");
    EXPECT_EQ(d.gStCodProg, "VNmTupex");
    EXPECT_EQ(d.gSmCodigoEmpresa, 3);
    EXPECT_EQ(d.gInRmtLogP, 77);
}

} // namespace

namespace {

using libtest::ServidorLibreria;

// A run of the demo user for program VNmTupex, session 77, thread 3, logged on the module's
// own connection to the server's database.
class RegistroDeErrores : public ServidorLibreria {
protected:
    void SetUp() override {
        ServidorLibreria::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before Dtm is used.
        if (IsSkipped() || HasFatalFailure()) return;
        Abrir(QStringLiteral("vnmtupex"), QStringLiteral("demo"), 3);
    }
    // Company 1 and session 77 are fixed here and must match the parameters TextosDelReporte
    // sends; the tests vary only program, user and thread.
    void Abrir(const QString& programa, const QString& usuario, int32_t hilo) {
        Dtm->InicLog(programa, 1, 77, Dtm->DBGnLibre, usuario, rtl::EncodeDate(2017, 6, 30), QStringLiteral("ignorada"),
                     hilo);
    }
    // The session's log texts as the error report reads them: provider DtsPGnDloge through
    // the remote connection, the program sent without a value.
    QStringList TextosDelReporte() {
        SClientDataSet* q = Dtm->QryGnDloge;
        // Closed first so that each call fetches the rows again with its own server and
        // parameters, rather than reading what an earlier call left open.
        q->Close();
        q->SetRemoteServer(Cnx.get());
        q->Params().ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
        q->Params().ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(77);
        q->Open();
        QStringList l;
        for (q->First(); !q->Eof(); q->Next()) l << q->FieldByName(QStringLiteral("TXT_ERRO"))->AsString();
        return l;
    }
};

// The expected list has a single element: four lines, one row. A numeric code is rounded to a
// whole number in the markup (16.6 gives 17), a text code goes as it is, and this writer keeps the
// blanks around a message.
TEST_F(RegistroDeErrores, LaFilaSeCreaConLaPrimeraLineaYCreceConCRLF) {
    EXPECT_EQ(Dtm->gStCodProg, "VNmTupex");  // as GN_PROGR spells it
    EXPECT_FALSE(Dtm->gBoIndErro);
    Dtm->GrabarLog(Variant(15), QStringLiteral("Saldo negativo"));
    EXPECT_TRUE(Dtm->gBoIndErro);
    Dtm->GrabarLog(Variant(16.6), QStringLiteral("x"));
    Dtm->GrabarLogQ2(QStringLiteral("  solo el mensaje  "));
    // The bracketed driver prefixes and the "DBO." owner are dropped from the message before it is
    // stored.
    Dtm->GrabarLog(Variant(QStringLiteral("E-1")),
                   QStringLiteral("[ODBC][Microsoft][SQL Server]Violation de DBO.GN_TERCE"));
    EXPECT_EQ(TextosDelReporte(),
              QStringList{"<b>15</b>  Saldo negativo\r\n<b>17</b>  x\r\n  solo el mensaje  \r\n"
                          "<b>E-1</b>  Violation de GN_TERCE"});

    // The thread is not in the filter, so the last q.next() also proves that no other thread
    // number got a row for this session.
    QSqlQuery q = Sql(QStringLiteral("SELECT ACT_USUA, ACT_ESTA, COD_USUA, COD_PROG, RMT_ERRO, RMT_THRD, FEC_PROC,"
                                     " ACT_HORA FROM GN_DLOGE WHERE COD_EMPR = 1 AND RMT_LOGP = 77"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString().trimmed(), "demo");
    EXPECT_EQ(q.value(1).toString(), "A");
    EXPECT_EQ(q.value(2).toString().trimmed(), "demo");
    EXPECT_EQ(q.value(3).toString().trimmed(), "VNmTupex");
    EXPECT_EQ(q.value(4).toInt(), 0);
    EXPECT_EQ(q.value(5).toInt(), 3);
    // Only the date is compared, as the text the driver returns may go on with a time.
    EXPECT_TRUE(q.value(6).toString().startsWith("2017-06-30")) << q.value(6).toString().toStdString();
    EXPECT_FALSE(q.value(7).isNull());
    EXPECT_FALSE(q.next());
}

// A second module finds the row another left and goes on after its lines.
TEST_F(RegistroDeErrores, OtroModuloSigueLaFilaDondeQuedo) {
    for (int i = 1; i <= 3; ++i) Dtm->GrabarLogQ2(QStringLiteral("a%1").arg(i));
    auto otro = std::make_unique<TDtmGnLibre>();
    // The user is spelled DEMO here and demo in the first module; the single text expected below
    // shows that the difference does not start a second row.
    otro->InicLog(QStringLiteral("VNmTupex"), 1, 77, otro->DBGnLibre, QStringLiteral("DEMO"), rtl::EncodeDate(2017, 6, 30),
                  QString(), 3);
    otro->GrabarLogQ2(QStringLiteral("b1"));
    otro->GrabarLogQ2(QStringLiteral("b2"));
    rtl::TDateTime fin;
    otro->CerrarLog(rtl::Now(), fin);
    EXPECT_EQ(TextosDelReporte(), QStringList{"a1\r\na2\r\na3\r\nb1\r\nb2"});
}

// The limit counts the markup: "<b>15</b>  " takes 11 characters, so 1013 of the 2000 letters
// remain. A line without a code keeps 1024.
TEST_F(RegistroDeErrores, CadaLineaSeCortaA1024ConSuMarcado) {
    const QString largo(2000, u'y');
    Dtm->GrabarLog(Variant(15), largo);
    Dtm->GrabarLogQ2(largo);
    // The two leading blanks are trimmed before the cut; were they trimmed after it, the entry
    // would come out two letters short of conCodigo.
    Dtm->GrabarLogCli(Variant(15), QStringLiteral("  ") + largo);
    Dtm->GrabarLogQ2Cli(largo);
    const QString conCodigo = (QStringLiteral("<b>15</b>  ") + largo).left(1024);
    // The CR LF between lines is outside the limit, so this row's text is 1024 + 2 + 1024 = 2050
    // characters long.
    EXPECT_EQ(TextosDelReporte(), QStringList{conCodigo + "\r\n" + largo.left(1024)});
    EXPECT_EQ(Lista(*Dtm), (QStringList{conCodigo, largo.left(1024)}));
}

// The cases combine trimming with the removal of prefixes, in either letter case and after a
// leading blank. Code 2.5 must give 3: halves round away from zero, where rounding to even would
// give 2.
TEST_F(RegistroDeErrores, LaListaRecortaElMensajeYLaTablaNo) {
    struct {
        const char* Codigo;  // nullptr: the writer without a code
        const char* Mensaje;
        const char* EnLista;
    } casos[] = {
        {"7", "  hola  ", "<b>7</b>  hola"},
        {nullptr, "  hola  ", "hola"},
        {"E-1", " [Phys][firedac]dbo.x ", "<b>E-1</b>  x"},
        {"2.5", "[SQL Server Native Client 11.0]y", "<b>3</b>  y"},
    };
    QStringList esperado;
    for (const auto& c : casos) {
        const QString m = QString::fromLatin1(c.Mensaje);
        if (c.Codigo) {
            const QString codigo = QString::fromLatin1(c.Codigo);
            // Codes that read as numbers are passed as doubles, so they go through the rounding;
            // "E-1" does not parse and is passed as text.
            bool numero = false;
            const double v = codigo.toDouble(&numero);
            Dtm->GrabarLogCli(numero ? Variant(v) : Variant(codigo), m);
        } else {
            Dtm->GrabarLogQ2Cli(m);
        }
        esperado << QString::fromLatin1(c.EnLista);
    }
    EXPECT_EQ(Lista(*Dtm), esperado);
    EXPECT_TRUE(Dtm->gBoIndErro);
    EXPECT_TRUE(TextosDelReporte().isEmpty());  // the list writers leave the table alone
}

// The report shows one text per thread, thread 3 before thread 4. Once the rows are deleted, the
// next line must start a new row holding that line alone, with nothing of the earlier text.
TEST_F(RegistroDeErrores, CadaHiloTieneSuFilaYUnBorradoEntreLineasLaCreaDeNuevo) {
    Dtm->GrabarLog(Variant(1), QStringLiteral("hilo 3"));
    Abrir(QStringLiteral("VNmTupex"), QStringLiteral("otro"), 4);  // the first user code stays
    EXPECT_EQ(Dtm->gStCodUsua, "demo");
    Dtm->GrabarLog(Variant(2), QStringLiteral("hilo 4"));
    EXPECT_EQ(TextosDelReporte(), (QStringList{"<b>1</b>  hilo 3", "<b>2</b>  hilo 4"}));

    Dtm->LimpiarLogErrores(Cnx.get(), 1, 77, QStringLiteral("demo"), QStringLiteral("VNmTupex"));
    Dtm->GrabarLogQ2(QStringLiteral("de nuevo"));
    EXPECT_EQ(TextosDelReporte(), QStringList{"de nuevo"});
}

// A program that GN_PROGR lacks is no error: the code becomes empty and lines are still written,
// under a blank COD_PROG. The lookup query is closed again afterwards.
TEST_F(RegistroDeErrores, UnProgramaAusenteDeGN_PROGRQuedaVacio) {
    Abrir(QStringLiteral("NoExiste"), QStringLiteral("demo"), 3);
    EXPECT_EQ(Dtm->gStCodProg, "");
    Dtm->GrabarLog(Variant(1), QStringLiteral("sin programa"));
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE TRIM(COD_PROG) = ''"), {}), 1);
    EXPECT_FALSE(Dtm->QryGnProgr->Active());
}

TEST_F(RegistroDeErrores, InicLogEnlazaCadaConsultaDelModuloALaConexionDada) {
    SDatabase otra;
    gnlibre::ConfigurarDBGnLibre(otra);  // the same database through a second connection
    const QList<SQuery*> consultas = Dtm->findChildren<SQuery*>();
    // The queries are found as QObject children of the module, so one added to it changes this
    // count and is then covered by the connection checks below.
    ASSERT_EQ(consultas.size(), 4);
    for (SQuery* q : consultas) EXPECT_EQ(q->Connection(), Dtm->DBGnLibre) << q->objectName().toStdString();
    Dtm->InicLog(QStringLiteral("VNmTupex"), 1, 77, &otra, QStringLiteral("demo"), rtl::TDateTime(0), QString(), 3);
    for (SQuery* q : consultas) EXPECT_EQ(q->Connection(), &otra) << q->objectName().toStdString();
    Dtm->GrabarLog(Variant(1), QStringLiteral("por la otra"));
    EXPECT_EQ(TextosDelReporte(), QStringList{"<b>1</b>  por la otra"});
    Dtm.reset();  // its queries let go of the connection before it goes
}

TEST_F(RegistroDeErrores, UnaFallaDeLaBaseLlegaConElPrefijo) {
    Sql(QStringLiteral("DROP TABLE GN_DLOGE"));
    // The first pass goes through the writer with a code, the second through the one without; both
    // must report the failure alike.
    for (int i = 0; i < 2; ++i) {
        try {
            i ? Dtm->GrabarLogQ2(QStringLiteral("x")) : Dtm->GrabarLog(Variant(1), QStringLiteral("x"));
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception& e) {
            EXPECT_TRUE(e.Message().startsWith("Error GrabarLog: ")) << e.what();
            // The prefix alone is 17 characters, so this asks for some of the database's own text
            // after it.
            EXPECT_GT(e.Message().size(), 20) << e.what();
        }
    }
}

// The packet's texts are added after the entries already in the list, with blanks and "dbo." kept,
// unlike those of the list writers. Only the length limit applies: 1500 letters become 1024.
TEST_F(RegistroDeErrores, CopiarErroresPasaLosTextosDelPaqueteALaLista) {
    db::TClientDataSet paquete;
    paquete.FieldDefs().Add(QStringLiteral("TEX_EROR"), db::TFieldType::ftMemo);
    paquete.CreateDataSet();
    for (const QString& t : {QStringLiteral("Tercero 900123 rechazado: ñandú"), QStringLiteral(" dbo.sin limpiar "),
                             QString(1500, u'z')}) {
        paquete.Append();
        paquete.FieldByName(QStringLiteral("TEX_EROR"))->SetAsString(t);
        paquete.Post();
    }
    Dtm->GrabarLogQ2Cli(QStringLiteral("antes"));
    Dtm->InicLog();
    Dtm->GrabarLogQ2Cli(QStringLiteral("propia"));
    // GrabarLogQ2Cli has just raised the flag; it is lowered by hand so that the last check shows
    // whether CopiarErrores touches it.
    Dtm->gBoIndErro = false;
    Dtm->CopiarErrores(QString::fromUtf8(paquete.XMLData()));
    EXPECT_EQ(Lista(*Dtm), (QStringList{"propia", "Tercero 900123 rechazado: ñandú", " dbo.sin limpiar ",
                                        QString(1024, u'z')}));
    EXPECT_FALSE(Dtm->gBoIndErro);
}

TEST_F(RegistroDeErrores, GrabarTituloEscribeLaLineaConUnBlancoYCerrarLogDaLaHora) {
    const QString archivo = Dir.filePath(QStringLiteral("titulos.txt"));
    // With no file assigned yet, writing a title must raise an error, not lose the line.
    EXPECT_THROW(Dtm->GrabarTitulo(QStringLiteral("sin archivo")), rtl::EInOutError);
    Dtm->gTxArcErro.AssignFile(archivo);
    Dtm->gTxArcErro.Rewrite();
    Dtm->GrabarTitulo(QStringLiteral("Interfaz Siesa"));
    Dtm->GrabarTitulo(QStringLiteral("Año 2017"));
    // Closed before it is read back, so that whatever was still buffered is in the file.
    Dtm->gTxArcErro.CloseFile();
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "Interfaz Siesa \r\nAño 2017 \r\n");

    const rtl::TDateTime antes = rtl::Now();
    // Starts at zero so that the first check below fails if CerrarLog leaves it unset.
    rtl::TDateTime fin(0);
    Dtm->CerrarLog(antes, fin);
    EXPECT_GE(fin.Value, antes.Value);
    // A TDateTime counts days, so 1.0 / 24 is one hour: a wide margin that still catches a wrong
    // date.
    EXPECT_LT(fin.Value - antes.Value, 1.0 / 24);
}

} // namespace
