/*
 * Breaks a filter text into words and sets apart its AND condition, and splits a version text at
 * its semicolon. ProcesarHpv consumes S from the front, one word per outer pass, until nothing is
 * left, then searches the collected list for AND words.
 */
#include "module/procesarhpv.h"

#include "host/ugnproce.h"
#include "rtl/text.h"

void ProcesarHpv(QString& S) {
    gSlParams = std::make_unique<QStringList>();
    QStringList& words = *gSlParams;
    const QChar blank(u' '), quote(u'"');
    QString trimmedS = rtl::Trim(S);
    while (!trimmedS.isEmpty()) {
        QString T;
        for (qsizetype i = 0;; ++i) {
            if (i >= S.size()) {  // not reachable by the rules below; ends the scan safely
                words.append(rtl::Trim(T));
                S.clear();
                break;
            }
            const QChar c = S[i];
            if (c != blank && c != quote) T += c;
            // A word ends at a blank or when T equals all that remains. "A B" ends its first word
            // at the blank, and its second because T equals "B".
            if (c == blank || (T.size() >= trimmedS.size() && rtl::Trim(T) == trimmedS)) {
                words.append(rtl::Trim(T));
                if (!T.isEmpty()) {
                    const qsizetype p = S.indexOf(T);
                    if (p >= 0) S.remove(p, T.size());
                }
                S = rtl::Trim(S);
                break;
            }
            if (c == quote) {
                S.remove(0, 1);  // taken to be the opening quote
                // Without a closing quote an empty word is stored and the rest is scanned as
                // unquoted words.
                const qsizetype p = S.indexOf(quote);
                T = p >= 0 ? S.left(p) : QString();
                words.append(rtl::Trim(T));
                if (p >= 0) S = S.mid(p + 1);
                S = rtl::Trim(S);
                break;
            }
        }
        trimmedS = S;
    }
    // Going backwards keeps the remaining indexes valid after a removal and lets the first AND
    // word be assigned last: A, AND X, AND Y leaves AND X in S and only A in the list.
    for (qsizetype k = words.size() - 1; k >= 0; --k) {
        if (words[k].toUpper().startsWith(QStringLiteral("AND"))) {
            S = words[k];
            words.removeAt(k);
        }
    }
}

void SepararVersionFecha(const QString& pStVersion, QString& pStVersionCliente,
                         QString& pStFechaCliente) {
    // Only the first semicolon splits: "5;A;B" gives "5" and "A;B".
    const qsizetype p = pStVersion.indexOf(u';');
    pStVersionCliente = p < 0 ? pStVersion : pStVersion.left(p);
    pStFechaCliente = p < 0 ? QString() : pStVersion.mid(p + 1);
}
