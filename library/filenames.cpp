// File names for a process's output that do not clash with files earlier runs or other
// users left: numbered names, random names, and whether a file is held open. They only
// choose names; nothing is created, written or deleted.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/files.h"
#include "rtl/paths.h"
#include "rtl/random.h"
#include "rtl/strformat.h"

#include <numeric>
#include <vector>

namespace {

// Random names are the stem and a number from 0 to 99.
constexpr int kNombresAleatorios = 100;

} // namespace

bool TDtmGnLibre::ArchivoenUso(const QString& pStFileName) { return rtl::IsFileInUse(pStFileName); }

QString TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist) {
    const QString carpeta = rtl::ExtractFilePath(pStFileName);
    const QString extension = rtl::ExtractFileExt(pStFileName);
    const QString nombre = rtl::ExtractFileName(pStFileName);
    const QString base = nombre.left(nombre.size() - extension.size());
    auto candidato = [&](int32_t n) {
        const QString numero = rtl::Format(QStringLiteral("%.3d"), {rtl::Variant(n)});
        return rtl::Format(QStringLiteral("%s%s_%s%s"), {carpeta, base, numero, extension});
    };
    int32_t n = 1;
    QString c = candidato(n);
    while (rtl::FileExists(c)) {
        if (pBoUseExist && !ArchivoenUso(c)) return c;
        c = candidato(++n);
    }
    return c;
}

void TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt,
                                          QString& pStArchivoError) {
    // Each draw takes one of the names not tried yet, uniformly, so the search ends after
    // the 100 names at most.
    rtl::Randomize();
    std::vector<int> libres(kNombresAleatorios);
    std::iota(libres.begin(), libres.end(), 0);
    while (!libres.empty()) {
        const size_t i = size_t(rtl::Random(int32_t(libres.size())));
        const int r = libres[i];
        libres[i] = libres.back();
        libres.pop_back();
        pStArchivoError = pStFileName + QString::asprintf("%03d", r) + u'.' + pStFileExt;
        if (!ArchivoenUso(pStArchivoError)) return;
    }
    throw rtl::EInOutError(
        QStringLiteral("No hay un nombre libre para el archivo %1###.%2: los %3 nombres, de 000 a 099, existen y "
                       "otro programa los tiene abiertos")
            .arg(pStFileName, pStFileExt)
            .arg(kNombresAleatorios));
}
