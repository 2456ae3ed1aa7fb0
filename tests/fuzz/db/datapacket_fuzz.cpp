// Data packets from the fuzzer: reading one must raise a database error or succeed, never
// crash or hang; what was read writes back to a packet that reads again, in both forms, and
// loads into a client dataset or is refused with a clear error.
#include "db/clientdataset.h"
#include "db/datapacket.h"
#include "rtl/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Broken(const char* What, const rtl::Exception& E) {
    std::fprintf(stderr, "%s: %s\n", What, E.what());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    db::DataPacket packet;
    try {
        packet = db::ReadDataPacket(xml);
    } catch (const rtl::EDatabaseError&) {
        return 0;
    }
    for (bool utf8 : {true, false}) {
        try {
            (void)db::ReadDataPacket(db::WriteDataPacket(packet, utf8));
        } catch (const rtl::Exception& e) {
            Broken(utf8 ? "a written UTF-8 packet does not read" : "a written packet does not read", e);
        }
    }
    static db::TClientDataSet* ds = new db::TClientDataSet(nullptr, QStringLiteral("Fuzz"));
    try {
        ds->SetXMLData(xml);
        for (ds->First(); !ds->Eof(); ds->Next())
            for (int i = 0; i < ds->FieldCount(); ++i)
                (void)ds->Fields()[i]->AsString();
        // Details written into their values as they are read save as the rows read as variants.
        bool nested = false;
        for (const auto& f : packet.Fields)
            nested |= f.DataType == db::TFieldType::ftDataSet;
        const QByteArray saved = ds->XMLData();
        if (nested && packet.ChangeLog.empty() && saved != db::WriteDataPacket(packet.Snapshot())) std::abort();
    } catch (const rtl::Exception&) {
    }
    return 0;
}
