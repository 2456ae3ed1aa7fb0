/*
 * Fills an empty database with two invented companies and the rows that hang from them, in the
 * order the later steps need. GenerateDemoData writes companies with logos and accounts first,
 * then the program, countries and places, and then one loop makes each employee's third party,
 * contracts and, for the first company, payroll movements. The tables of constants above it are
 * the raw material, and a generator with a fixed seed chooses among them. All of this runs on the
 * calling thread's writer inside one transaction, while the user and the permissions are stored
 * after its commit.
 */
#include "appserver/demo.h"

#include "appserver/database.h"
#include "appserver/interface/digitoverificacion.h"
#include "appserver/server.h"
#include "rtl/exceptions.h"

#include <QSqlQuery>
#include <QtEndian>
#include <QDate>
#include <cmath>
#include <random>

namespace appserver {

using rtl::Variant;

namespace {

// The check digit of a demo NIT (always positive and short).
int16_t NitCheckDigit(qint64 nit) { return int16_t(interfaz::DigitoVerificacion(int64_t(nit))); }

// A small 24-bit Windows bitmap: a band of the company's colour on white with a frame.
QByteArray Logo(uint8_t red, uint8_t green, uint8_t blue) {
    const int w = 80, h = 50, stride = w * 3;  // 240: already a multiple of 4
    QByteArray b(54 + stride * h, '\0');
    // BMP fields are little-endian whatever the host is, so numbers go in through these helpers at
    // fixed byte offsets.
    auto put16 = [&](int at, uint16_t v) { qToLittleEndian(v, b.data() + at); };
    auto put32 = [&](int at, uint32_t v) { qToLittleEndian(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    // The whole file is 54 + 240 * 50 = 12054 bytes; the pixels start at offset 54, after a
    // 14-byte file header and a 40-byte info header.
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    // A positive height means that rows are stored bottom-up. The loop below need not flip y,
    // because the frame and the band (rows 15 to 34 of 50) are symmetric.
    put32(22, h);
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(stride * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            const bool band = y >= 15 && y < 35 && x >= 10 && x < 70;
            char* p = b.data() + 54 + y * stride + x * 3;
            // A 24-bit BMP stores each pixel as blue, green, red, so the arguments are written in
            // reverse.
            p[0] = char(frame || band ? blue : 255);
            p[1] = char(frame || band ? green : 255);
            p[2] = char(frame || band ? red : 255);
        }
    return b;
}

// A row with Mpio 0 is a department and one with Loca above 0 is a locality; the difference
// decides which rows can be an employee's town.
struct Place {
    int Dpto, Mpio, Loca;
    const char* Name;
};

// Departments (municipality 0), municipalities and Bogotá's localities, by DANE code.
const Place kPlaces[] = {
    {5, 0, 0, "ANTIOQUIA"}, {5, 1, 0, "MEDELLIN"}, {5, 88, 0, "BELLO"}, {5, 266, 0, "ENVIGADO"},
    {5, 360, 0, "ITAGUI"}, {5, 615, 0, "RIONEGRO"},
    {8, 0, 0, "ATLANTICO"}, {8, 1, 0, "BARRANQUILLA"}, {8, 758, 0, "SOLEDAD"}, {8, 573, 0, "PUERTO COLOMBIA"},
    {11, 0, 0, "BOGOTA D.C."}, {11, 1, 0, "BOGOTA D.C."}, {11, 1, 1, "USAQUEN"}, {11, 1, 2, "CHAPINERO"},
    {11, 1, 3, "SANTA FE"}, {11, 1, 4, "SAN CRISTOBAL"}, {11, 1, 5, "USME"}, {11, 1, 10, "ENGATIVA"},
    {11, 1, 11, "SUBA"},
    {13, 0, 0, "BOLIVAR"}, {13, 1, 0, "CARTAGENA"},
    {17, 0, 0, "CALDAS"}, {17, 1, 0, "MANIZALES"},
    {25, 0, 0, "CUNDINAMARCA"}, {25, 175, 0, "CHIA"}, {25, 290, 0, "FUSAGASUGA"}, {25, 754, 0, "SOACHA"},
    {25, 899, 0, "ZIPAQUIRA"},
    {66, 0, 0, "RISARALDA"}, {66, 1, 0, "PEREIRA"}, {66, 170, 0, "DOSQUEBRADAS"},
    {68, 0, 0, "SANTANDER"}, {68, 1, 0, "BUCARAMANGA"}, {68, 276, 0, "FLORIDABLANCA"}, {68, 307, 0, "GIRON"},
    {76, 0, 0, "VALLE DEL CAUCA"}, {76, 1, 0, "CALI"}, {76, 109, 0, "BUENAVENTURA"}, {76, 520, 0, "PALMIRA"},
    {76, 892, 0, "YUMBO"},
};

struct Country {
    int Code;
    const char* Name;
    const char* Abbrev;
    int Phone;
};

// Code 169 is repeated as a literal in the inserts of companies, places and third parties, so its
// row must stay here.
const Country kCountries[] = {
    {169, "COLOMBIA", "COL", 57}, {239, "ECUADOR", "ECU", 593}, {245, "ESPAÑA", "ESP", 34},
    {249, "ESTADOS UNIDOS", "USA", 1}, {493, "MEXICO", "MEX", 52}, {580, "PANAMA", "PAN", 507},
    {589, "PERU", "PER", 51}, {850, "VENEZUELA", "VEN", 58},
};

// The employee loop draws from this list and from the surnames with a literal pick(16): keep 16
// entries in both, or change the draws too. The text is read as Latin-1, so an accented letter in
// UTF-8 would come out wrong.
const char* const kNames[] = {"JUAN", "MARIA", "CARLOS", "ANA", "LUIS", "CLAUDIA", "JORGE", "SANDRA",
                              "ANDRES", "PAOLA", "DIEGO", "LUZ", "FELIPE", "DIANA", "JAVIER", "CAROLINA"};
const char* const kSurnames[] = {"GOMEZ", "RODRIGUEZ", "MARTINEZ", "LOPEZ", "GARCIA", "HERNANDEZ",
                                 "PEREZ", "SANCHEZ", "RAMIREZ", "TORRES", "DIAZ", "MORENO", "ROJAS",
                                 "VARGAS", "CASTRO", "OSPINA"};
// Drawn with a literal pick(5), which must follow the length of this list.
const char* const kStreets[] = {"CALLE", "CARRERA", "AVENIDA", "DIAGONAL", "TRANSVERSAL"};

// Holds each account that the payroll lines below post to; a new line there needs its account here
// as well.
const DemoAccount kAccounts[] = {
    {"51050601", "SUELDOS"}, {"25050501", "SALARIOS POR PAGAR"},
    {"51056801", "APORTES ARL"}, {"23700501", "APORTES A ENTIDADES DE SALUD"},
};

} // namespace

// The span points at a constant of static lifetime, so callers may keep it.
std::span<const DemoAccount> DemoAccounts() { return kAccounts; }

// Any row of GN_EMPRE counts, whether or not this code made it, which keeps demo rows from mixing
// with real companies.
bool HasDemoData(TDatabase& db) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE"));
    return q.next() && q.value(0).toLongLong() > 0;
}

void GenerateDemoData(TDatabase& db, const ServerSettings& settings) {
    if (HasDemoData(db))
        throw rtl::EDatabaseError(
            QStringLiteral("La base de datos ya tiene empresas; los datos de demostración se cargan en una base vacía"));
    // The fixed seed gives the same sequence of draws on each run. One more or one fewer call to
    // pick shifts every value drawn after it.
    std::mt19937 rnd(20170630);
    // Returns 0 to n - 1; n must be above 0, as the remainder by zero is undefined.
    auto pick = [&](int n) { return int(rnd() % uint32_t(n)); };
    const QString now = QStringLiteral("2017-06-01T08:00:00.000");

    // Exec, the prepared statements and the logo query all use this thread's writer, the
    // connection the transaction is open on, so they all belong to it.
    TTransaction t(db);
    const struct {
        int16_t Code;
        const char* Name;
        qint64 Nit;
        uint8_t R, G, B;
        int Employees;
    } companies[] = {{1, "INDUSTRIAS ANDINAS DEMO S.A.S.", 900123456, 0, 84, 147, 600},
                     {2, "SERVICIOS DEL CARIBE DEMO LTDA.", 800987654, 178, 34, 34, 400}};
    for (const auto& c : companies) {
        const QString nit = QStringLiteral("%1-%2").arg(c.Nit).arg(NitCheckDigit(c.Nit));
        db.Exec(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) VALUES (?, ?, ?, ?)"),
                {Variant(c.Code), Variant(QString::fromUtf8(c.Name)), Variant(nit), Variant(int16_t(169))});
        // The logo is bound as bytes, which variants of the writer do not carry.
        QSqlQuery logo(db.Writer());
        logo.prepare(QStringLiteral("UPDATE GN_EMPRE SET BMP_REPO = ? WHERE COD_EMPR = ?"));
        logo.addBindValue(Logo(c.R, c.G, c.B));
        logo.addBindValue(int(c.Code));
        // A plain QSqlQuery reports failure by its return value, unlike TDatabase::Exec; the throw
        // is what makes the transaction roll back.
        if (!logo.exec()) throw rtl::EDatabaseError(QStringLiteral("No se pudo guardar el logo de la empresa %1").arg(c.Code));
        for (const auto& a : kAccounts)
            db.Exec(QStringLiteral("INSERT INTO GN_CUENT (COD_EMPR, COD_CUEN, NOM_CUEN) VALUES (?, ?, ?)"),
                    {Variant(c.Code), Variant(QString::fromLatin1(a.Code)), Variant(QString::fromLatin1(a.Name))});
    }
    // The key 'VNmTupex' is used again for the permissions at the end and must match.
    db.Exec(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG, ACT_ESTA) VALUES ('VNmTupex', ?, 'A')"),
            {Variant(QStringLiteral("INTERFAZ NÓMINA - ERP"))});
    db.Exec(QStringLiteral("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_WSDL, WES_URLU, WES_SERV, WES_PEUR)"
                           " VALUES (1, 'C', 'local', 'local', 'ERP local de demostración', 'local')"));
    for (const auto& c : kCountries)
        db.Exec(QStringLiteral("INSERT INTO gn_paise (cod_pais, nom_pais, abr_pais, ind_pais, cod_mone, act_usua, act_hora,"
                               " act_esta) VALUES (?, ?, ?, ?, 0, 'DEMO', ?, 'A')"),
                {Variant(int16_t(c.Code)), Variant(QString::fromUtf8(c.Name)), Variant(QString::fromLatin1(c.Abbrev)),
                 Variant(int32_t(c.Phone)), Variant(now)});
    std::vector<const Place*> towns;
    for (const auto& p : kPlaces) {
        db.Exec(QStringLiteral("INSERT INTO gn_divip (cod_pais, cod_dpto, cod_mpio, cod_loca, nom_mpio) VALUES (169, ?, ?, ?, ?)"),
                {Variant(int16_t(p.Dpto)), Variant(int16_t(p.Mpio)), Variant(int16_t(p.Loca)),
                 Variant(QString::fromUtf8(p.Name))});
        // Keeps municipalities alone: {11, 1, 0} enters, while the department {11, 0, 0} and the
        // locality {11, 1, 1} do not. The pointers stay valid because kPlaces is static.
        if (p.Mpio > 0 && p.Loca == 0) towns.push_back(&p);
    }

    // Values are bound by position, so the lists given to Exec in the loop must follow the order
    // of the question marks, skipping the columns filled with literals.
    TPreparedStatement terce(db, QStringLiteral(
        "INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC, DIR_TERC, TEL_TERC, DCE_MAIL,"
        " COD_PAIS, COD_DPTO, COD_MPIO) VALUES (?, ?, ?, 'N', ?, ?, ?, ?, ?, 169, ?, ?)"));
    TPreparedStatement emple(db, QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_ESTA) VALUES (?, ?, ?, 'A')"));
    TPreparedStatement contr(db, QStringLiteral(
        "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR, FEC_RETI, SAL_BASI) VALUES (?, ?, ?, ?, ?, ?)"));
    // COD_EMPR is the literal 1, which holds because the loop reaches this statement for company 1
    // alone.
    TPreparedStatement dncmo(db, QStringLiteral(
        "INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, CAM_ADI1, CAM_ADI2, COD_CUEN, COD_TREL,"
        " CCO_RELA, NAT_TRAN, VAL_TRAN, TIP_REGI, CTA_CEOP, CAM_ADI3, CTA_UNES, SUB_CUE1, SUB_CUE2, SUB_CUE3, SUB_CUE4,"
        " SUB_CUE5, EST_MOVI) VALUES (?, 1, 1, ?, 1, '', '', ?, ?, ?, ?, ?, 'NM', 1, '', 1, '', '', '', '', '', 'P')"));
    // Runs on across employees and dates so that RMT_DNCM never repeats: 600 employees * 2 dates *
    // 4 lines end at 4800.
    int movement = 0;
    for (const auto& c : companies) {
        for (int i = 0; i < c.Employees; ++i) {
            // Ids cannot collide: the random part stays under 7000 while each employee steps 7919,
            // and company 1 ends at 21,750,480 at most, below the 24,000,000 where company 2
            // starts.
            const qint64 id = 10000000 + qint64(c.Code) * 7000000 + qint64(i) * 7919 + pick(7000);
            const QString name = QStringLiteral("%1 %2").arg(QLatin1String(kNames[pick(16)]), QLatin1String(kNames[pick(16)]));
            const QString surname =
                QStringLiteral("%1 %2").arg(QLatin1String(kSurnames[pick(16)]), QLatin1String(kSurnames[pick(16)]));
            const Place* town = towns[size_t(pick(int(towns.size())))];
            // A few third parties carry the faults the ERP refuses: a blank phone, a wrong check digit.
            const QString phone = i % 97 == 13 ? QStringLiteral(" ") : QStringLiteral("60%1").arg(3000000 + pick(6999999));
            // Adding 1 modulo 10 gives a digit that always differs from the right one and is still
            // a single digit: 4 becomes 5, 9 becomes 0. It happens for i = 7, 96, 185 and so on.
            const int16_t digit = i % 89 == 7 ? int16_t((NitCheckDigit(id) + 1) % 10) : NitCheckDigit(id);
            terce.Exec({Variant(c.Code), Variant(double(id)), Variant(digit), Variant(name), Variant(surname),
                     Variant(QStringLiteral("%1 %2 # %3-%4").arg(QLatin1String(kStreets[pick(5)])).arg(1 + pick(150))
                                 .arg(1 + pick(99)).arg(1 + pick(99))),
                     Variant(phone), Variant(QStringLiteral("empleado%1@demo.example").arg(id)),
                     Variant(int16_t(town->Dpto)), Variant(int16_t(town->Mpio))});
            emple.Exec({Variant(c.Code), Variant(double(id)), Variant(name + u' ' + surname)});
            // Hiring dates spread from 2010 to mid-2017; some employees have an earlier contract.
            const QDate hired = QDate(2010, 1, 4).addDays(pick(2700));
            // From 1,000,000 to 3,950,000 in steps of 50,000.
            const double salary = 1000000.0 + 50000.0 * pick(60);
            int contract = 1;
            if (i % 5 == 0) {
                // The earlier contract starts 400 to 1199 days before the current one and ends 30
                // days before it, so it lasts at least 370 days and the two never overlap.
                const QDate first = hired.addDays(-400 - pick(800));
                contr.Exec({Variant(c.Code), Variant(double(id)), Variant(int32_t(contract++)),
                         Variant(first.toString(Qt::ISODate)), Variant(hired.addDays(-30).toString(Qt::ISODate)),
                         Variant(salary * 0.8)});
            }
            // The number is 2 when an earlier contract took 1, else 1. The null FEC_RETI leaves
            // the contract without an end date.
            contr.Exec({Variant(c.Code), Variant(double(id)), Variant(int32_t(contract)),
                        Variant(hired.toString(Qt::ISODate)), Variant::Null(), Variant(salary)});
            // Third party, employee and contracts are already written at this point; the second
            // company just gets no movements.
            if (c.Code != 1) continue;
            // The month's payroll of the first company: salary and its payable, a contribution
            // and its payable, each debit matched by a credit of the same value.
            for (const char* date : kDemoProcessDates) {
                // A salary of 1,500,000 gives 7,830. Salaries are multiples of 50,000, so the
                // exact product is whole and rounding only removes the floating-point residue.
                const double contribution = std::round(salary * 0.00522);
                const struct {
                    const char* Account;
                    const char* Nature;
                    double Value;
                } lines[] = {{"51050601", "D", salary}, {"25050501", "C", salary},
                             {"51056801", "D", contribution}, {"23700501", "C", contribution}};
                // COD_TREL carries the same id as COD_TERC, as text, and the cost centre cycles
                // through 1001, 1002 and 1003 by employee.
                for (const auto& l : lines)
                    dncmo.Exec({Variant(int32_t(++movement)), Variant(QString::fromLatin1(date)),
                             Variant(QString::fromLatin1(l.Account)), Variant(QString::number(id)),
                             Variant(QStringLiteral("%1").arg(1001 + i % 3)), Variant(QString::fromLatin1(l.Nature)),
                             Variant(l.Value)});
            }
        }
    }
    // An exception before this line makes the destructor of t undo every row, so the load can be
    // tried again on a database still without companies.
    t.Commit();
    // The demo user may run the program in both companies.
    SetUserPassword(db, QStringLiteral("DEMO"), QStringLiteral("A"), settings.DemoPassword, settings.PasswordIterations);
    // Both literals must match what was stored before: the user just given a password and the
    // program's key in GN_PROGR.
    for (const auto& c : companies)
        db.Exec(QStringLiteral("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('DEMO', ?, 'VNmTupex')"),
                {Variant(c.Code)});
}

} // namespace appserver
