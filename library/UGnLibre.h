#pragma once
// TDtmGnLibre: the library data module that the suite's process modules share. It carries
// the process error log's datasets and report, the political-division lookups, a database
// connection of its own (DBGnLibre) and, as its methods, the date, time, number and query
// utilities. One instance, DtmGnLibre, is owned by the host application object.
//
// Operations are grouped in one source file per group:
//   components.cpp  the components, their statements and fields
//   conexion.cpp    the connection dialect of DBGnLibre and the server-version setting
//   calendar.cpp    calendar arithmetic (dates, additions, day counts)
//   time.cpp        elapsed time, time-of-day additions, stopwatches, server date text
//   rounding.cpp    rounding of amounts
//   formatting.cpp  text formatting, value tests, month names, range intersection
//   errorlog.cpp    the process error log writer (GN_DLOGE row, in-memory list)
//   cleanup.cpp     clean-up of a run's error log and process-registry row
//   flags.cpp       the flags writer and the table sequences (GenerarRMT)
//   filenames.cpp   file names that do not clash with existing ones
#include "library/reportlinks.h"
#include "host/sdatabase.h"
#include "host/squery.h"
#include "remote/connection.h"

#include "db/component.h"
#include "host/sclientdataset.h"
#include "rtl/datetime.h"
#include "rtl/files.h"
#include "rtl/variant.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>

class QSqlQuery;
class QTimer;

class QTableView;
namespace remote {
class TRemoteConnection;
}

/// Dynamic array of words (statement helpers).
using TArrayPalabras = QStringList;
/// A range: element 0 the lower bound, element 1 the upper bound.
using TArrayVar = std::array<rtl::Variant, 2>;
/// Rounding mode of RedondearValor.
enum TTipoRedondeo : uint8_t { trNormal, trPorArriba, trPorAbajo };

class TDtmGnLibre : public db::TComponent {
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject* AOwner = nullptr);
    ~TDtmGnLibre() override;

    // --- Components, in creation order (owned by the module) ----------------------------
    SClientDataSet* QryPais = nullptr;
    SClientDataSet* QryDpto = nullptr;
    SClientDataSet* QryMpio = nullptr;
    SClientDataSet* QryLoca = nullptr;
    db::TClientDataSet* CdsRptErrores = nullptr;
    TGnReport* RptErrores = nullptr;
    TGnReportDataSet* frxDtsErrorres = nullptr;
    TGnReportDataSet* frxDtsGnEmpre = nullptr;
    db::TClientDataSet* CdsRptErrorAux = nullptr;
    SQuery* QryTemporal = nullptr;
    SQuery* QryInsGnDloge = nullptr;
    SDatabase* DBGnLibre = nullptr;
    SQuery* QryUpdGnDloge = nullptr;
    SQuery* QryGnProgr = nullptr;
    SClientDataSet* QryGnDloge = nullptr;
    TGnReportDataSet* frxDtsGnDloge = nullptr;

    // --- Public state of the log and flags writers --------------------------------------
    int16_t gSmCodigoEmpresa = 0;
    rtl::TTextFile gTxArcErro;
    rtl::TTextFile gTxArcBand;
    bool gBoBanderasAbierto = false;
    bool gBoIndErro = false;
    SQuery* gQrTemporalB = nullptr;  // not a component: the flags writer creates and frees it
    QString gStCodUsua;
    QString gStCodProg;
    QString gStRptDefinicion;
    QString gStTituloRpt;
    double gDtFecProc = 0;
    int32_t gInRmtLogP = 0;
    int32_t gInRmtThrd = 0;
    rtl::Variant gDataIB;

    // --- Connection dialect ---------------------------------------------------------------
    /// After-connect handler of DBGnLibre: the session statements of its driver.
    void DBGnLibreAfterConnect(QObject* Sender);
    /// The SQL Server version configured for the workstation: key "MSSQL" of section
    /// "VERSION" of the workstation settings file; 65 when it is missing, not a whole number
    /// or outside the signed 16-bit range (a version is never wrapped around).
    int16_t VersionMSSQL();

    // --- Process error report --------------------------------------------------------------
    /// Shows the report of the session's errors: the in-memory list, then the session's log
    /// rows read through the company dataset's server, under the company's header. An error
    /// opening the log rows reaches the caller and no report is shown. pBoCliente is not used.
    void GenerarRptError(int32_t pInSessionID, SClientDataSet* pQryGnEmpre, bool pBoCliente);
    /// What GenerarRptError does before it shows the report: the company dataset bound and
    /// the session's log rows opened, so RptErrores can be prepared (or written as PDF).
    void PrepararRptError(int32_t pInSessionID, SClientDataSet* pQryGnEmpre);
    /// Values of the report's variables "gStCodUsua", "gStNomProg", "gStTituloReporte" and
    /// "gStRptDefinicion" (names compared exactly); any other name keeps its value.
    void RptErroresGetValue(const QString& VarName, rtl::Variant& Value);
    // ===== Error log, clean-up, flags and sequences, file names ============================
    // --- Error log writer (errorlog.cpp) ---------------------------------------------------
    /// Opens the log of a run: identity of the run's GN_DLOGE row, the in-memory list emptied,
    /// every query of the module bound to pDataBase, the program code as GN_PROGR spells it
    /// (empty when GN_PROGR has no such program). pStSqlQbe is not used.
    void InicLog(const QString& pStNomProg, int16_t pSmCodigoEmpresa, int32_t pInSessionID,
                 SDatabase* pDataBase, const QString& pStCodUsua, rtl::TDateTime pDtFecProc,
                 const QString& pStSqlQbe, int32_t pInThreadID);
    /// Restarts the error flag and the in-memory list only.
    void InicLog();
    /// Appends "<b>code</b>  message" (cut to 1024 characters) to the run's GN_DLOGE row,
    /// creating the row with the first line. Errors: "Error GrabarLog: " + the database's.
    void GrabarLog(const rtl::Variant& pVaCodigo, const QString& pStMenErro);
    /// As GrabarLog with the message alone.
    void GrabarLogQ2(const QString& pStMenErro);
    /// Appends "<b>code</b>  message trimmed" to CdsRptErrores.
    void GrabarLogCli(const rtl::Variant& pVaCodigo, const QString& pStMenErro);
    /// Appends the message trimmed to CdsRptErrores.
    void GrabarLogQ2Cli(const QString& pStMenErro);
    /// Writes "message " and a line break to gTxArcErro.
    void GrabarTitulo(const QString& pStMenErro);
    /// pDtHorFina := now.
    void CerrarLog(rtl::TDateTime pDtHorInic, rtl::TDateTime& pDtHorFina);
    /// The TEX_EROR texts of a client-dataset XML data packet appended to CdsRptErrores.
    void CopiarErrores(const QString& pStErrores);

    // --- Log and process-registry clean-up (cleanup.cpp) -----------------------------------
    // Both send their DELETE through the server's EjecutarSQL; only an answer of 1 fails.
    /// Deletes the run's GN_DLOGE rows, then its GN_LOGPR rows.
    void LimpiarLogErrores(remote::TRemoteConnection* pDcomCnction, int16_t pSmCodEmpr,
                           int32_t pInSessionID, const QString& pStCodUsua,
                           const QString& pStCodProg);
    /// Deletes the run's GN_RGPRO row.
    void LimpiarRegistroProc(remote::TRemoteConnection* pDcomCnction, int16_t pSmCodEmpr,
                             int32_t pInSessionID, const QString& pStCodUsua,
                             const QString& pStCodProg);

    // --- Flags writer and table sequences (flags.cpp) --------------------------------------
    /// Prepares the flags of a run; creates the flags file's folder and opens the file for
    /// appending (created when missing).
    void InicBanderas(const QString& pStArchivoBanderas, SDatabase* pDataBase,
                      const QString& pStCodUsua, rtl::TDateTime pDtFecProc);
    /// Writes the message to the flags file and a GN_DLOGF row with the next flag number.
    void GenerarBandera(const QString& pStMenBand);
    /// Closes the flags file and frees the statement runner.
    void CerrarBanderas(rtl::TDateTime pDtHorInic, rtl::TDateTime pDtHorFina);
    /// The next number of a table's column for a company: [company, table, column]. One
    /// more than the larger of GN_CORMT's stored maximum and the column's maximum; stored.
    int32_t GenerarRMT(const rtl::Variant& pDataIn);

    // --- File names (filenames.cpp) --------------------------------------------------------
    /// folder + base + "_" + number (at least three digits) + extension, the first free one
    /// (or, with pBoUseExist, the first existing one no program holds open).
    QString GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist);
    /// stem + three random digits (000-099) + "." + extension, free or not held open, in
    /// pStArchivoError; a bounded number of draws, then an error.
    void GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt,
                                 QString& pStArchivoError);
    /// The file exists and cannot be opened for exclusive use.
    static bool ArchivoenUso(const QString& pStFileName);

private:
    /// The message without the database drivers' prefixes ("[ODBC]", "dbo.", ...).
    static QString DepurarMensaje(const QString& pStMensaje);
    /// The program code from the executable's name: no folder, no ".exe" in any letter case.
    static QString ProgramaDelEjecutable();
    /// CdsRptErrores, its in-memory table created when it has none.
    db::TClientDataSet& ListaDeErrores();
    /// Binds every query component of the module to the connection.
    void EnlazarConsultas(SDatabase* pDataBase);
    /// What the module knows of the run's GN_DLOGE row (RMT_ERRO 0) for one key, and the
    /// lines written to it that still wait to be appended.
    struct TFilaDelLog {
        bool Conocida = false;
        int16_t Empresa = 0;
        int32_t Sesion = 0;
        QString Usuario, Programa;          // trimmed and upper-cased
        QString UsuarioFila, ProgramaFila;  // as the row holds them
        int32_t Hilo = 0;
        bool Existe = false;
        qsizetype Largo = 0;  // characters of the stored text, as last known
        QString Espera;       // the waiting lines, each after a CR LF
        qint64 EsperaDesde = 0;  // when the first of them was written (ms since the epoch)
        db::TParams Parametros() const;  // the key, as searched and as the row holds it
        bool Es(int16_t E, int32_t S, const QString& U, const QString& P, int32_t H) const;
    };
    TFilaDelLog FFilaLog;
    /// Writes one line (already cut) to the run's GN_DLOGE row; the row is created when absent.
    void AnexarAlLog(const QString& Linea);
    /// Reads the run's row through QryInsGnDloge (the log query's trimmed comparisons).
    void BuscarFilaDelLog();
    /// Creates the row with Texto through QryInsGnDloge (COMMIT on Oracle).
    void CrearFilaDelLog(const QString& Texto);
    /// Appends the waiting lines to the row's stored text, by the database where it can; the
    /// row is created with them when it is gone. The lines keep waiting when it fails.
    void EscribirEspera();
    /// The same where a failure must not stop the caller (the timer, the module freed).
    bool EscribirEsperaSinFallar() noexcept;
    /// Rows that an earlier version wrote with a line each (RMT_ERRO 1, 2, ...) folded into
    /// their row's text; once per connection.
    void UnirFilasPartidas(db::TSQLConnection& Cnx);
    QList<QPointer<db::TSQLConnection>> FConexionesUnidas;
    std::unique_ptr<QTimer> FTemporizadorLog;  // writes the waiting lines after a short delay
    /// Appends one record to CdsRptErrores.
    void AnexarALaLista(const QString& Linea);
    // ===== end of error log, clean-up, flags and sequences, file names =====================

public:

    // --- Calendar arithmetic ----------------------------------------------------------------
    // Day counts are signed 16-bit: a count beyond -32768..32767 raises rtl::ERangeError
    // instead of wrapping around.
    static bool EsBisiesto(uint16_t Year);
    static uint16_t Year(rtl::TDateTime pTDFecha);
    static uint16_t Month(rtl::TDateTime pTDFecha);
    static uint16_t Day(rtl::TDateTime pTDFecha);
    static rtl::TDateTime EneroPrimero(rtl::TDateTime pDTFecha);
    static rtl::TDateTime DiciembreUltimo(rtl::TDateTime pDTFecha);
    static rtl::TDateTime PrimerDiaDelMes(rtl::TDateTime pDTFecha);
    static rtl::TDateTime UltimoDiaDelMes(rtl::TDateTime pDTFecha);
    /// Month outside 1-12 moves the year; the day is clamped to the month (28/29/30).
    static rtl::TDateTime EncodeDateC(int16_t pSmAno, int16_t pSmMes, int16_t pSmDia);
    /// Units "A"/"Y" years, "M" months, "D" days, "S" weeks (either case).
    static rtl::TDateTime SumaAFecha(int16_t pSmCantidad, QChar pChUnidad,
                                     rtl::TDateTime pTDFecha, bool pBoAjusteUnDia);
    /// As SumaAFecha; with kind "C" a day addition also skips every 31st it spans.
    static rtl::TDateTime SumaAFechaComerc(int16_t pSmCantidad, QChar pChUnidad,
                                           rtl::TDateTime pTDFecha, bool pBoAjusteUnDia,
                                           QChar pChTipoCalen);
    /// End-date adjustment: the last day of the month becomes 30.
    static void ValidarLimFecCalCom(uint16_t& pWoYear, uint16_t& pWoMonth, uint16_t& pWoDay);
    /// Start-date adjustment: day 31 becomes 30.
    static void ValidarLimFecCalComInic(uint16_t& pWoYear, uint16_t& pWoMonth,
                                        uint16_t& pWoDay);
    /// "A" real days (inclusive, absolute), "C" commercial 360-day count, else 0.
    static int16_t DiasEntre(rtl::TDateTime pDTFechaIni, rtl::TDateTime pDTFechaFin,
                             const QString& pStTipoDeCalentario);
    /// The consolidation count: signed real days, or the commercial count with the
    /// start-date adjustment.
    static int16_t DiasEntreConsol(rtl::TDateTime pDTFechaIni, rtl::TDateTime pDTFechaFin,
                                   const QString& pStTipoDeCalentario);

    // --- Time, stopwatches and server date ------------------------------------------------
    /// "1D:2H:3M:4S." for the span between two instants (whole milliseconds).
    static QString TimeEllapsed(rtl::TDateTime pDtHorInic, rtl::TDateTime pDtHorFina);
    /// Adds hours "H", minutes "M", seconds "S" or milliseconds "L" to a time of day. A
    /// negative amount borrows from the next unit; a result past midnight either way raises
    /// the time encoder's error.
    static rtl::TDateTime SumaATiempo(int16_t pSmCantidad, QChar pChUnidad,
                                      rtl::TDateTime pTDTiempo);
    /// Stopwatches 1..255 shared by the process: "I" starts, "R" reads the span in days.
    /// Number 0 is outside the table and raises rtl::ERangeError.
    static rtl::TDateTime Cronometro(uint8_t pByCronometro, QChar pChAccion);
    static void IniciarCronometro(uint8_t pByCronometro);
    static rtl::TDateTime GetTiempoCronometro(uint8_t pByCronometro);
    /// The date in the pattern of the workstation settings ("FormatoFechaServidor").
    static QString FechaServidor(rtl::TDateTime pDTFecha);

    // --- Rounding and text formatting -------------------------------------------------------
    // Negative amounts round as the mirror image of their positive: -1250 to hundreds is
    // -1300, -1201 up to hundreds is -1300.
    static long double RedondearFloat(long double pExNumero, int16_t pSmPotenciaDiez);
    static long double RedondearValor(long double pNumeroARedondear, int32_t pNumeroDeRedondeo,
                                      TTipoRedondeo pTipoRedondeo);
    static long double RedondearVenez(long double pExNumero);
    static long double FormatearFloat(const QString& pStFormato, long double pExNumero);
    static QString FormatFloatDef(const QString& Format, const rtl::Variant& Value,
                                  long double Default);
    static QString FStFormatearFlotante(long double PExValFlot);
    /// Fixed decimals (an exact half away from zero) after the given separator; a negative
    /// amount gets a leading minus sign unless it rounds to zero.
    static QString FormatearNumero(long double pExNumero, const QString& pStSeparador,
                                   int16_t pSmDecimales);
    static QString FormatearFecha(rtl::TDateTime pTDFecha, const QString& pStFormato);
    static QString CorregirLongitud(int16_t pSmLongitud, const QString& pStCadena,
                                    QChar pChTruncamiento, QChar pChRelleno,
                                    QChar pChJustificacion);
    static QString NombreMes(int16_t pSmMes, QChar pChTipo);
    static bool EsNumero(const rtl::Variant& pVrNumero);
    static bool EsFecha(const rtl::Variant& pVrFecha);
    static TArrayVar IntersecRangNum(const rtl::Variant& pVrRango1Izq,
                                     const rtl::Variant& pVrRango1Der,
                                     const rtl::Variant& pVrRango2Izq,
                                     const rtl::Variant& pVrRango2Der);

    // === Queries: re-query, statement and grid helpers, political division ==================
    // (reconsultar.cpp, sentencias.cpp, divipol.cpp)

    /// Brings a parameterised dataset to "open with these parameter values, on its first
    /// row". Element i of pVaParametros is the value of the parameter at position i; an empty
    /// or null element leaves that parameter as it is. An open dataset whose parameters
    /// already hold every given value (none empty or null) is only rewound; otherwise, or
    /// when pBoForzar, it is closed, the values are assigned by the parameter's declared type
    /// (or, undeclared, by the value's kind) and it is opened again. An input parameter that
    /// is still null raises "No se ha asignado el parámetro %d de la consulta %s" and leaves
    /// the dataset closed. A small-integer parameter given a value beyond -32768..32767 raises
    /// rtl::ERangeError naming the parameter instead of being cut to 16 bits.
    static void ReConsultar(db::TClientDataSet* pDataSet, const rtl::VariantArray& pVaParametros);
    static void ReConsultar(SQuery* pDataSet, const rtl::VariantArray& pVaParametros);
    static void ReConsultar(db::TClientDataSet* pDataSet, const rtl::VariantArray& pVaParametros,
                            bool pBoForzar);
    static void ReConsultar(SQuery* pDataSet, const rtl::VariantArray& pVaParametros,
                            bool pBoForzar);

    /// The WHERE clause of the client dataset's statement: from its first "WHERE" (a plain
    /// search of the upper-cased text) up to, not including, the character before the first
    /// "ORDER BY", else before the first "GROUP BY", else the statement's last character.
    /// The statement is its SQL lines, each followed by a carriage return and line feed, or,
    /// with no lines, its command text. Empty when there is no WHERE. Statements over 32767
    /// characters raise rtl::ERangeError.
    static QString SentenciaWhere(SClientDataSet* pQry);
    /// Closes the query, cuts its statement before its first "ORDER BY" (when there is one),
    /// appends the line " ORDER BY " + pStFiltro and opens it again. pStFiltro is the
    /// calling code's own ordering list, taken as it is.
    static void VerOrden(SQuery* pQuery, const QString& pStFiltro);
    /// The words of a phrase split at blanks (code 32 only); a piece made only of blanks and
    /// control characters is no word, other pieces are kept untrimmed. Phrases over 32767
    /// characters raise rtl::ERangeError.
    static TArrayPalabras SepararPalabras(const QString& pStFrase);
    /// The dataset of the same name in the application-level component named like the
    /// dataset's owner, when that name has an underscore; the dataset itself otherwise, and
    /// also when it has no owner or the application has no component of that name. nullptr
    /// when that component has no component of the dataset's name; rtl::EInvalidCast when
    /// what it has of that name is no dataset.
    static db::TDataSet* BuscarDataset(db::TDataSet* pDataset);
    /// Index (from 0) of the first column of the data grid (a TDBGrid, or any table view over
    /// a dataset model) whose field name is NomCampo, in exact letter case; a name no column
    /// carries raises the column list's index error.
    static int32_t NumeroColumna(QTableView* Grilla, const QString& NomCampo);

    /// Names of a country, department, municipality and locality from the four lookup
    /// datasets, loaded through DtsPTemporal of DComConnection on first use and kept open
    /// (the cache lives as long as this module). A code not found yields "NO EXISTE"; the
    /// locality's name is empty when Loca is null or 0.
    void LocalQuerys(remote::TRemoteConnection* DComConnection, const rtl::Variant& Pais,
                     const rtl::Variant& Dpto, const rtl::Variant& Mpio, const rtl::Variant& Loca,
                     QString& NomPais, QString& NomDpto, QString& NomMpio, QString& NomLoca);
    /// Calls the server's "DiviPol" with the values (null ones sent as 0) and writes element i
    /// of its answer, as text, into the field of pDataSet named pStCampos[i]. A result other
    /// than 0 raises the server's error text and writes nothing.
    static void DiviPol(remote::TRemoteConnection* pConexion, db::TDataSet* pDataSet,
                        const rtl::VariantArray& pVaValores, const QStringList& pStCampos);
    // === end of the query operations ==========================================================
};

/// The one instance while the library is loaded (owned by the host application object).
extern TDtmGnLibre* DtmGnLibre;
