/*
 * Exercises reading and writing field values on in-memory client datasets: conversion from text,
 * nulls, refused values, the state a write needs and lookup by name. AllTypes gives an open
 * dataset with one column per type and no rows, so a test has to Append before it touches a field,
 * while People gives one that stands on a row and is not being edited. Error messages are compared
 * whole and in Spanish, so a change of wording in the library shows up here.
 */
#include "dbfixture.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using namespace db;
using rtl::Variant;

namespace {

std::unique_ptr<TClientDataSet> AllTypes() {
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsTipos"));
    using FT = TFieldType;
    const std::pair<const char*, FT> defs[] = {
        {"S", FT::ftString},    {"FX", FT::ftFixedChar}, {"SM", FT::ftSmallint},
        {"I", FT::ftInteger},   {"W", FT::ftWord},       {"L", FT::ftLargeint},
        {"B", FT::ftBoolean},   {"F", FT::ftFloat},      {"C", FT::ftCurrency},
        {"BCD", FT::ftBCD},     {"D", FT::ftDate},       {"T", FT::ftTime},
        {"DT", FT::ftDateTime}, {"M", FT::ftMemo},       {"WM", FT::ftWideMemo},
        {"BL", FT::ftBlob},     {"G", FT::ftGraphic}};
    // Size 10 goes to every column whatever its type. The cases below lean on it: "Hola mundo
    // entero" is cut to its first ten characters in S, and the text for FX is two letters and
    // eight blanks.
    for (const auto& [n, t] : defs) ds->FieldDefs().Add(QString::fromLatin1(n), t, 10);
    ds->CreateDataSet();
    return ds;
}

} // namespace

TEST(Field, ValuesReadBackByKindAndText) {
    // The date and decimal texts below depend on the global format settings, which this object
    // holds fixed until the test ends.
    dbtest::FixedFormats formats;
    auto ds = AllTypes();
    ds->Append();
    struct Case {
        const char* field;
        const char* text;    // written with SetAsString
        const char* read;    // AsString afterwards
        uint16_t kind;       // stored variant kind
    } cases[] = {
        {"S", "Hola", "Hola", rtl::varUString},
        {"S", "Hola mundo entero", "Hola mundo", rtl::varUString},  // cut to the size
        {"FX", "AB        ", "AB        ", rtl::varUString},  // trailing blanks kept
        {"SM", "-12", "-12", rtl::varSmallint},
        {"I", "123456", "123456", rtl::varInteger},
        {"W", "65535", "65535", rtl::varWord},
        {"L", "9000000000", "9000000000", rtl::varInt64},
        {"B", "true", "True", rtl::varBoolean},
        {"F", "2.5", "2.5", rtl::varDouble},
        {"C", "10.25", "10.25", rtl::varDouble},
        {"D", "03/01/2024", "03/01/2024", rtl::varDate},
        {"M", "línea 1\r\nlínea 2", "línea 1\r\nlínea 2", rtl::varUString},
        {"BL", "\x01\x02", "\x01\x02", rtl::varString},
    };
    for (const Case& c : cases) {
        TField* f = ds->FieldByName(QString::fromLatin1(c.field));
        f->SetAsString(QString::fromUtf8(c.text));
        EXPECT_EQ(f->AsString(), QString::fromUtf8(c.read)) << c.field;
        // The kind is checked apart from the text because equal text can hide a different storage:
        // C reads back as 10.25 but is held as a double, not as a kind of its own.
        EXPECT_EQ(f->Value().VarType(), c.kind) << c.field;
    }
    // The length has to be given: the data starts with a zero byte, where a length taken from the
    // terminator would be 0.
    ds->FieldByName(QStringLiteral("G"))->SetAsBytes(QByteArray("\x00\xff", 2));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("G"))->AsBytes(), QByteArray("\x00\xff", 2));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("I"))->AsFloat(), 123456.0);
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("B"))->AsBoolean());
}

TEST(Field, NullReadsAsDefaultsAndEmptyTextClearsNumbers) {
    auto ds = AllTypes();
    ds->Append();
    TField* i = ds->FieldByName(QStringLiteral("I"));
    EXPECT_TRUE(i->IsNull());
    EXPECT_EQ(i->AsInteger(), 0);
    EXPECT_EQ(i->AsString(), QString());
    EXPECT_EQ(ds->FieldByName(QStringLiteral("DT"))->AsDateTime(), 0.0);
    i->SetAsInteger(5);
    i->SetAsString(QString());
    EXPECT_TRUE(i->IsNull());
    TField* s = ds->FieldByName(QStringLiteral("S"));
    s->SetAsString(QString());
    EXPECT_FALSE(s->IsNull());  // an empty text is a value
}

// A refused write must leave the field as it was: SM gets 7, then a word and 70000, which is above
// the 16-bit maximum of 32767, and still reads 7 at the end. The exception type tells the cause:
// malformed number text, a number out of range, or an impossible date.
TEST(Field, BadValuesRaiseClearErrorsAndKeepTheOldValue) {
    dbtest::FixedFormats formats;
    auto ds = AllTypes();
    ds->Append();
    TField* sm = ds->FieldByName(QStringLiteral("SM"));
    sm->SetAsInteger(7);
    try {
        sm->SetAsString(QStringLiteral("siete"));
        // FAIL returns from the test when nothing was thrown, so the message check in the handler
        // cannot be passed over silently.
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'siete' no es un valor entero válido para el campo 'SM'"));
    }
    EXPECT_THROW(sm->SetAsInteger(70000), rtl::ERangeError);
    EXPECT_THROW(ds->FieldByName(QStringLiteral("W"))->SetAsInteger(-1), rtl::ERangeError);
    EXPECT_THROW(ds->FieldByName(QStringLiteral("F"))->SetAsString(QStringLiteral("1,2,3")),
                 rtl::EDatabaseError);
    EXPECT_THROW(ds->FieldByName(QStringLiteral("D"))->SetAsString(QStringLiteral("99/99/2024")),
                 rtl::EConvertError);
    EXPECT_EQ(sm->AsInteger(), 7);
}

// The two refusals are kept apart by order: the first write fails for the state alone, since the
// field is still writable, and after Edit the second fails for the read-only flag alone.
TEST(Field, WritingNeedsEditStateAndAWritableField) {
    auto ds = dbtest::People({{1, "Ana", 1.0}});
    TField* id = ds->FieldByName(QStringLiteral("ID"));
    try {
        id->SetAsInteger(2);
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Cds: El conjunto de datos no está en modo de edición o inserción"));
    }
    id->SetReadOnly(true).SetDisplayLabel(QStringLiteral("Código"));
    ds->Edit();
    try {
        id->SetAsInteger(2);
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        // Once a display label is set, the message shows it instead of the field name ID.
        EXPECT_EQ(e.Message(), QStringLiteral("El campo 'Código' no se puede modificar"));
    }
}

TEST(Field, FieldByNameNamesTheFieldAndTheDataSet) {
    auto ds = dbtest::People({});
    // FindField ignores case and answers a missing name with nullptr, where FieldByName raises.
    // NOMBRE is the second definition in People, hence index 1.
    EXPECT_EQ(ds->FindField(QStringLiteral("nombre")), ds->Fields()[1]);
    EXPECT_EQ(ds->FindField(QStringLiteral("X")), nullptr);
    try {
        ds->FieldByName(QStringLiteral("NOM_PAIS"));
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cds: Campo 'NOM_PAIS' no encontrado"));
    }
}
