#include "module/procesarhpv.h"

#include "host/ugnproce.h"

namespace {
// Blanks and control characters (up to U+0020) off both ends, as the platform trims.
QString Trim(const QString& S) {
    qsizetype b = 0, e = S.size();
    while (b < e && S[b].unicode() <= 0x20) ++b;
    while (e > b && S[e - 1].unicode() <= 0x20) --e;
    return S.mid(b, e - b);
}
} // namespace

void ProcesarHpv(QString& S) {
    gSlParams = std::make_unique<QStringList>();
    QStringList& words = *gSlParams;
    const QChar blank(u' '), quote(u'"');
    QString trimmedS = Trim(S);
    while (!trimmedS.isEmpty()) {
        QString T;
        for (qsizetype i = 0;; ++i) {
            if (i >= S.size()) {  // not reachable by the rules below; ends the scan safely
                words.append(Trim(T));
                S.clear();
                break;
            }
            const QChar c = S[i];
            if (c != blank && c != quote) T += c;
            if (c == blank || (T.size() >= trimmedS.size() && Trim(T) == trimmedS)) {
                words.append(Trim(T));
                if (!T.isEmpty()) {
                    const qsizetype p = S.indexOf(T);
                    if (p >= 0) S.remove(p, T.size());
                }
                S = Trim(S);
                break;
            }
            if (c == quote) {
                S.remove(0, 1);  // taken to be the opening quote
                const qsizetype p = S.indexOf(quote);
                T = p >= 0 ? S.left(p) : QString();
                words.append(Trim(T));
                if (p >= 0) S = S.mid(p + 1);
                S = Trim(S);
                break;
            }
        }
        trimmedS = S;
    }
    for (qsizetype k = words.size() - 1; k >= 0; --k) {
        if (words[k].toUpper().startsWith(QStringLiteral("AND"))) {
            S = words[k];
            words.removeAt(k);
        }
    }
}

void SepararVersionFecha(const QString& pStVersion, QString& pStVersionCliente,
                         QString& pStFechaCliente) {
    const qsizetype p = pStVersion.indexOf(u';');
    pStVersionCliente = p < 0 ? pStVersion : pStVersion.left(p);
    pStFechaCliente = p < 0 ? QString() : pStVersion.mid(p + 1);
}
