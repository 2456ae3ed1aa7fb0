#pragma once
// The raw baseline of packet reading: the XML parser alone going through every element and
// attribute of the bytes, values decoded.
#include <QByteArray>
#include <QXmlStreamReader>
#include <cstdint>

namespace benchratio {

/// The characters of every attribute value of the document.
inline int64_t ParseXmlAlone(const QByteArray& Bytes) {
    QXmlStreamReader xml(Bytes);
    int64_t chars = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement)
            for (const QXmlStreamAttribute& a : xml.attributes())
                chars += a.value().size();
    return chars;
}

}  // namespace benchratio
