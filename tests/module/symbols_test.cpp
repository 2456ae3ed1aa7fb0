// The module's shared object as the dynamic linker sees it: the symbols it defines for others
// are its twelve entry points and nothing else.
#include <QFile>
#include <QStringList>
#include <elf.h>
#include <gtest/gtest.h>
#include <cstring>

namespace {

/// The names of the defined symbols of the dynamic symbol table of an ELF64 file.
QStringList DefinedDynamicSymbols(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<no se pudo abrir>")};
    const QByteArray image = f.readAll();
    const char* base = image.constData();
    auto header = reinterpret_cast<const Elf64_Ehdr*>(base);
    if (image.size() < qsizetype(sizeof(Elf64_Ehdr)) || std::memcmp(header->e_ident, ELFMAG, SELFMAG) ||
        header->e_ident[EI_CLASS] != ELFCLASS64)
        return {QStringLiteral("<no es ELF64>")};
    auto sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
    QStringList names;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        const char* strings = base + sections[sections[i].sh_link].sh_offset;
        auto symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 1; s < count; ++s)
            if (symbols[s].st_shndx != SHN_UNDEF)
                names << QString::fromLatin1(strings + symbols[s].st_name);
    }
    names.sort();
    return names;
}

TEST(ModuleSymbols, ExportsOnlyItsEntryPoints) {
    QStringList expected = {"VOpLoadDllW",      "VOpLoadDll",        "VOpUnLoadDll",
                            "getServerGuidNet", "getServerNameNet",  "getServerPublicT",
                            "getServerGuidNetW", "getServerNameNetW", "getServerPublicTW",
                            "CambiarAltura",    "CambiarTamano",     "CambiarTamanoW"};
    expected.sort();
    EXPECT_EQ(DefinedDynamicSymbols(VARNEK_MODULE_PATH).join(u'\n').toStdString(),
              expected.join(u'\n').toStdString());
}

} // namespace
