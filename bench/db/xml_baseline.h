#pragma once
// The raw baseline of packet reading: libxml2's SAX2 parser alone going through every
// element of the bytes, each attribute value decoded (character references and entities
// replaced) and its characters counted.
#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <libxml/parser.h>

namespace benchratio {

namespace xmlbaseline {

struct TCount {
    int64_t Chars = 0;
    int64_t Elements = 0;
};

inline void StartElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int nAttrs,
                         int, const xmlChar** attrs) {
    auto* c = static_cast<TCount*>(ctx);
    ++c->Elements;
    // Five pointers per attribute: local name, prefix, URI, value start and value end.
    for (int i = 0; i < nAttrs; ++i) c->Chars += attrs[i * 5 + 4] - attrs[i * 5 + 3];
}

}  // namespace xmlbaseline

/// The characters of every attribute value of the document.
inline int64_t ParseXmlAlone(const QByteArray& Bytes) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = xmlbaseline::StartElement;
    xmlbaseline::TCount count;
    if (xmlSAXUserParseMemory(&sax, &count, Bytes.constData(), int(Bytes.size())) != 0) return -1;
    return count.Chars;
}

}  // namespace benchratio
