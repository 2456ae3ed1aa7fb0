// The record store keeps every kind a dataset holds and gives it back unchanged, texts of
// every length and encoding included, across inserts, edits and removals.
#include "db/recordstore.h"

#include <gtest/gtest.h>

using db::TRecord;
using db::TRecordStore;
using rtl::Variant;

namespace {

// Kind and text of a value, so a difference shows in the failure.
std::string Shown(const Variant& v) {
    // An array shows as its elements in order, each through this same function, so nested kinds
    // are compared too: VarArrayOf({1, "x"}) gives "array:", then the kind and text of 1, a comma,
    // and those of "x".
    if (v.IsArray()) {
        std::string s = "array:";
        for (const Variant& e : v.Elements()) s += Shown(e) + ",";
        return s;
    }
    // The kind number goes first because equal texts can hide different kinds. Null and empty both
    // show "-" and are told apart by that number alone.
    return std::to_string(v.VarType()) + ":" + (v.IsEmptyOrNull() ? std::string("-") : v.AsString().toStdString());
}

}  // namespace

TEST(RecordStore, EveryKindComesBackAsItWent) {
    // The long text has to stay at index 21 of the list below, because the RawString check after
    // the loop reads that row by number.
    const QString longText(20000, u'x');
    const std::vector<Variant> values = {
        Variant::Null(), Variant(), Variant(true), Variant(false), Variant(int8_t(-5)), Variant(uint8_t(250)),
        Variant(int16_t(-30000)), Variant(uint16_t(65000)), Variant(int32_t(-2000000000)),
        Variant(uint32_t(4000000000u)), Variant(int64_t(-9000000000000LL)), Variant(uint64_t(18000000000000000000ULL)),
        Variant(1.5f), Variant(-2.25), Variant(rtl::Currency{123456}), Variant(rtl::TDateTime(45000.75)),
        Variant(QString()), Variant(QStringLiteral("ab")), Variant(QStringLiteral("abcd")),
        Variant(QStringLiteral("abcde")), Variant(QStringLiteral("año ñandú €")), Variant(longText),
        Variant::FromString(QStringLiteral("\x01\xff bytes"), rtl::varString), Variant::FromOleStr(QStringLiteral("ole")),
        rtl::VarArrayOf({Variant(1), Variant("x")})};
    TRecordStore s;
    s.Reset(2);
    for (const Variant& v : values) {
        s.Append(0, v);
        // RowCount does not count the row being built until EndRow, so the second cell holds the
        // row's own index: 0 in the first row, 1 in the next.
        s.Append(1, Variant(int32_t(s.RowCount())));
        s.EndRow();
    }
    ASSERT_EQ(s.RowCount(), int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(Shown(s.Value(int(i), 0)), Shown(values[i])) << i;
        EXPECT_EQ(s.Value(int(i), 1).AsInteger(), int(i)) << i;
    }
    EXPECT_EQ(s.Value(21, 0).RawString(), longText);
    EXPECT_TRUE(s.Value(0, 2).IsNull());  // beyond the columns
}

TEST(RecordStore, Utf8TextsDecodeAsQtDecodesThem) {
    // The list mixes plain ASCII, multibyte, marked, malformed and long texts. The last entry
    // gives its length, 3 + 1 + 6 = 10, because a plain literal would end at the zero byte.
    const QByteArray texts[] = {"", "a", "abcd", "ñ", "ññ", "ñandú", "texto largo de la fila ñ", "\xF0\x9F\x98\x80 cara",
                                "\xEF\xBB\xBF" "bom", "mal \xC3", "mal \xC0\xAF", "mal \xED\xA0\x80", "\xFF\xFE",
                                QByteArray(5000, 'z') + "ñ", QByteArray("nul\0dentro", 10)};
    TRecordStore s;
    s.Reset(1);
    for (const QByteArray& t : texts) {
        s.AppendUtf8(0, t.constData(), int(t.size()));
        s.EndRow();
    }
    for (int i = 0; i < s.RowCount(); ++i) {
        // Qt's own decoding is the reference, so malformed bytes must come out as fromUtf8
        // replaces them, not as some fixed text.
        const QString expected = QString::fromUtf8(texts[i]);
        EXPECT_EQ(s.Value(i, 0).RawString(), expected) << i;
        EXPECT_EQ(s.Text(i, 0), expected) << i;
        EXPECT_EQ(s.Kind(i, 0), rtl::varUString) << i;
    }
}

TEST(RecordStore, InsertsEditsAndRemovalsKeepTheOtherRows) {
    TRecordStore s;
    s.Reset(2);
    // Enough rows to span pages of cells and blocks of text.
    for (int i = 0; i < 10000; ++i) s.AppendRow({Variant(int32_t(i)), Variant(QStringLiteral("fila número %1").arg(i))});
    // Everything moves down one place here, so number n sits at index n + 1.
    s.InsertRow(0, {Variant(int32_t(-1)), Variant(QStringLiteral("primera"))});
    // Number 4999 was at index 5000 and goes to 5001. From there on, number n sits at n + 2.
    s.InsertRow(5000, {Variant(int32_t(-2))});  // short row: the rest null
    // Index 9000 holds number 8998 by now. Once it is gone, numbers from 8999 on sit at n + 1
    // again, and 10000 + 2 - 1 = 10001 rows remain.
    s.EraseRow(9000);
    s.SetValue(1, 1, Variant(QStringLiteral("cambiada, y bastante más larga que antes")));
    // The second cell turns from text into an integer, so a column does not hold its rows to one
    // kind.
    s.SetRow(2, {Variant::Null(), Variant(int32_t(7))});
    // Rewritten shorter in its own room, then longer elsewhere: the neighbours keep theirs.
    s.SetValue(3, 1, Variant(QStringLiteral("fila nº 2")));
    s.SetValue(4, 1, Variant(QStringLiteral("fila número 3, ahora bastante más larga")));
    EXPECT_EQ(s.Value(3, 1).AsString(), QStringLiteral("fila nº 2"));
    EXPECT_EQ(s.Value(4, 1).AsString(), QStringLiteral("fila número 3, ahora bastante más larga"));
    EXPECT_EQ(s.Value(5, 1).AsString(), QStringLiteral("fila número 4"));
    ASSERT_EQ(s.RowCount(), 10001);
    EXPECT_EQ(s.Value(0, 1).AsString(), QStringLiteral("primera"));
    EXPECT_EQ(s.Value(1, 1).AsString(), QStringLiteral("cambiada, y bastante más larga que antes"));
    EXPECT_TRUE(s.Value(2, 0).IsNull());
    EXPECT_EQ(s.Value(2, 1).VarType(), rtl::varInteger);
    EXPECT_EQ(s.Value(5000, 0).AsInteger(), -2);
    EXPECT_TRUE(s.Value(5000, 1).IsNull());
    EXPECT_EQ(s.Value(5001, 1).AsString(), QStringLiteral("fila número 4999"));
    EXPECT_EQ(s.Value(8999, 0).AsInteger(), 8997);
    EXPECT_EQ(s.Value(9000, 0).AsInteger(), 8999);  // 8998 was removed
    EXPECT_EQ(s.Value(10000, 1).AsString(), QStringLiteral("fila número 9999"));
    // The last index, 10000, holds number 9999, and the short row inserted earlier has not changed
    // the two-cell width of this one.
    const TRecord last = s.Row(10000);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].AsInteger(), 9999);
    EXPECT_EQ(s.ToRecords().size(), 10001u);
    // Clear drops the layout along with the rows, so the column count set by Reset goes back to
    // zero as well.
    s.Clear();
    EXPECT_EQ(s.RowCount(), 0);
    EXPECT_EQ(s.ColumnCount(), 0);
}
