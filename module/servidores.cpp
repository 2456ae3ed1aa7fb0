#include "module/servidores.h"

#include "rtl/inifile.h"

#include <QRegularExpression>
#include <cstdlib>
#include <memory>
#include <string>

namespace modulo {

bool EsGuid(const QString& S) {
    static const QRegularExpression re(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    return re.match(S).hasMatch();
}

bool EsPublicKeyToken(const QString& S) {
    // Upper-case digits do not match, so ABCDEF0123456789 would give way to the default.
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{16}$"));
    return re.match(S).hasMatch();
}

namespace {

QString Valor(const rtl::TIniFile* Ini, const char* Env, const char* Key, const char16_t* Default,
              bool (*Valid)(const QString&)) {
    QString v;
    if (const char* e = std::getenv(Env)) v = QString::fromUtf8(e).trimmed();
    else if (Ini) v = Ini->ReadString(QStringLiteral("Servidores"), QLatin1String(Key), QString());
    return Valid(v) ? v : QString::fromUtf16(Default);
}

TServidores Leer() {
    // Settings file: VARNEK_MODULE_SETTINGS, section [Servidores]; each value can also be
    // given by its environment variable.
    std::unique_ptr<rtl::TIniFile> ini;
    if (const char* f = std::getenv("VARNEK_MODULE_SETTINGS"))
        ini = std::make_unique<rtl::TIniFile>(rtl::TIniFile::FromLocalFile(QString::fromLocal8Bit(f)));
    TServidores s;
    s.ServerGUID = Valor(ini.get(), "VARNEK_SERVER_GUID", "ServerGUID", kDefServerGUID, EsGuid);
    s.ServerGUIDNet =
        Valor(ini.get(), "VARNEK_SERVER_GUID_NET", "ServerGUIDNet", kDefServerGUIDNet, EsGuid);
    s.PublicKeyToken = Valor(ini.get(), "VARNEK_PUBLIC_KEY_TOKEN", "PublicKeyToken",
                             kDefPublicKeyToken, EsPublicKeyToken);
    return s;
}

} // namespace

const TServidores& Servidores() {
    // The language runs this initialiser once, even when several threads arrive together.
    static const TServidores s = Leer();
    return s;
}

const char16_t* ServerGUIDNetW() {
    static const std::u16string s = Servidores().ServerGUIDNet.toStdU16String();
    return s.c_str();
}

const char16_t* ServerNameNetW() {
    static const std::u16string s = kServerNameNet.toStdU16String();
    return s.c_str();
}

const char16_t* PublicKeyTokenW() {
    static const std::u16string s = Servidores().PublicKeyToken.toStdU16String();
    return s.c_str();
}

} // namespace modulo
