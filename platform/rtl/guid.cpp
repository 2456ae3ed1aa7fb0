/*
 * Draws 16 random bytes from the system generator and writes them as GUID text; the check tests
 * only that 38-character shape, not the version or variant digits.
 */
#include "guid.h"

#include <QRandomGenerator>

namespace rtl {

QString CreateGuidString() {
    quint32 w[4];
    QRandomGenerator::system()->fillRange(w, 4);
    unsigned char b[16];
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(w[i / 4] >> (8 * (i % 4)));
    b[6] = (b[6] & 0x0F) | 0x40;  // version 4
    b[8] = (b[8] & 0x3F) | 0x80;  // variant 1
    QString s = QStringLiteral("{");
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        // A hyphen precedes bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += QChar(kHex[b[i] >> 4]);
        s += QChar(kHex[b[i] & 15]);
    }
    s += '}';
    return s;
}

bool IsGuidString(const QString& S) {
    if (S.size() != 38 || S[0] != '{' || S[37] != '}') return false;
    for (int i = 1; i < 37; ++i) {
        QChar c = S[i];
        // With the brace at index 0, eight digits fill 1 to 8 and the first hyphen falls on 9.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace rtl
