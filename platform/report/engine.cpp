// The band layout. A page starts with its page header and keeps room for its page footer;
// each master data band prints once per row of its dataset, preceded by its header (when
// there are rows) and followed by its child bands. A band instance is built by laying out
// its objects (texts grow, objects below them move down, the band stretches), then placed
// on the page; a band that does not fit goes to the next page, or, when it may split (or
// is taller than a page), leaves there the lines that do not fit.
#include "report/engine.h"

#include "db/dataset.h"
#include "report/report.h"
#include "report/textexpr.h"
#include "rtl/convert.h"

#include <algorithm>
#include <map>

namespace report {

namespace {

// Inner spacing of texts: 2 and 1 screen pixels of 1/96 inch.
const double kGapX = kDotsPerInch * 2 / 96, kGapY = kDotsPerInch / 96;

TPageItem Item(TPageItem::TKind Kind, const QRectF& Rect, const QColor& Color = Qt::black) {
    TPageItem it;
    it.Kind = Kind;
    it.Rect = Rect;
    it.Color = Color;
    return it;
}

struct TFieldRef {
    db::TDataSet* DataSet = nullptr;  // null: the report dataset is unbound or closed
    db::TField* Field = nullptr;
};

struct TCompiledObject {
    const TReportObject* Spec = nullptr;
    std::vector<TTextPart> Parts;
    std::vector<TFieldRef> Fields;  // one per part (used by field parts)
    TFieldRef Picture;
    QFont Font;
};

struct TCompiledBand {
    const TBand* Spec = nullptr;
    std::vector<TCompiledObject> Objects;
    const TCompiledBand* Child = nullptr;
    db::TDataSet* DataSet = nullptr;  // master data
};

/// One object of a band instance: its items and its extent, in dots from the band's top.
struct TGroup {
    std::vector<TPageItem> Items;
    double Top = 0, Bottom = 0;
    int TextItem = -1;  // the item holding the text lines, when the object is a text
};

struct TInstance {
    double Height = 0;
    std::vector<TGroup> Groups;
};

class TEngine {
public:
    TEngine(const TEngineInput& in, TPreparedPages& pages) : FIn(in), FT(*in.Template), FPages(pages) {
        FLeft = MmToDots(FT.MarginLeft);
        FTop = MmToDots(FT.MarginTop);
        FWidth = MmToDots(FT.PrintableWidth());
        FBottom = MmToDots(FT.MarginTop + FT.PrintableHeight());
        FDate = rtl::DateToStr(in.Printed);
        FTime = rtl::TimeToStr(in.Printed);
        Compile();
    }

    void Run() {
        NewPage();
        for (const TCompiledBand& b : FBands) {
            const TBandKind k = b.Spec->Kind;
            if (k == TBandKind::MasterData) PrintMaster(b);
            else if (k == TBandKind::Header && !HeaderOwnerFollows(b)) PrintChain(b, 0);
        }
        EndPage();
    }

private:
    // --- Compiling: datasets and fields resolved once -------------------------------------

    TReportDataSet* FindDataSet(const QString& name) const {
        for (const QPointer<TReportDataSet>& d : FIn.DataSets)
            if (d && d->UserName.compare(name, Qt::CaseInsensitive) == 0) return d;
        throw EReportError(QStringLiteral("El reporte no tiene el conjunto de datos \"%1\"").arg(name));
    }

    TFieldRef ResolveField(const QString& dataSet, const QString& field) const {
        TReportDataSet* rd = FindDataSet(dataSet);
        if (!rd->FieldAliases.isEmpty() && !rd->FieldAliases.contains(field, Qt::CaseInsensitive))
            throw EReportError(
                QStringLiteral("El conjunto de datos \"%1\" del reporte no ofrece el campo \"%2\"").arg(dataSet, field));
        TFieldRef r;
        if (!rd->DataSet || !rd->DataSet->Active()) return r;
        r.DataSet = rd->DataSet;
        r.Field = rd->DataSet->FindField(field);
        if (!r.Field)
            throw EReportError(QStringLiteral("%1: Campo '%2' no encontrado").arg(rd->DataSet->objectName(), field));
        return r;
    }

    void Compile() {
        FBands.reserve(FT.Bands.size());
        for (const TBand& b : FT.Bands) {
            TCompiledBand cb;
            cb.Spec = &b;
            if (b.Kind == TBandKind::MasterData) {
                TReportDataSet* rd = FindDataSet(b.DataSet);
                cb.DataSet = rd->DataSet && rd->DataSet->Active() ? rd->DataSet.data() : nullptr;
            }
            for (const TReportObject& o : b.Objects) {
                TCompiledObject co;
                co.Spec = &o;
                if (o.Kind == TObjectKind::Text) {
                    co.Parts = ParseTextExpression(o.Text);
                    co.Fields.resize(co.Parts.size());
                    for (size_t i = 0; i < co.Parts.size(); ++i)
                        if (co.Parts[i].Kind == TTextPart::Field)
                            co.Fields[i] = ResolveField(co.Parts[i].DataSet, co.Parts[i].Name);
                    co.Font = MakeFont(o.Font);
                } else if (o.Kind == TObjectKind::Picture) {
                    co.Picture = ResolveField(o.DataSet, o.Field);
                }
                cb.Objects.push_back(std::move(co));
            }
            FBands.push_back(std::move(cb));
        }
        for (TCompiledBand& cb : FBands)
            if (!cb.Spec->Child.isEmpty())
                for (const TCompiledBand& c : FBands)
                    if (c.Spec->Name.compare(cb.Spec->Child, Qt::CaseInsensitive) == 0) cb.Child = &c;
    }

    /// A header prints with the master data band that follows it.
    bool HeaderOwnerFollows(const TCompiledBand& header) const {
        return HeaderOwner(header) != nullptr;
    }
    const TCompiledBand* HeaderOwner(const TCompiledBand& header) const {
        bool after = false;
        for (const TCompiledBand& b : FBands) {
            if (&b == &header) after = true;
            else if (after && b.Spec->Kind == TBandKind::MasterData) return &b;
            else if (after && b.Spec->Kind == TBandKind::Header) return nullptr;
        }
        return nullptr;
    }
    const TCompiledBand* HeaderOf(const TCompiledBand& master) const {
        for (const TCompiledBand& b : FBands)
            if (b.Spec->Kind == TBandKind::Header && HeaderOwner(b) == &master) return &b;
        return nullptr;
    }
    const TCompiledBand* PageBand(TBandKind k) const {
        for (const TCompiledBand& b : FBands)
            if (b.Spec->Kind == k) return &b;
        return nullptr;
    }

    // --- Texts ------------------------------------------------------------------------------

    QString FieldText(const TFieldRef& f) const {
        if (!f.Field) return QString();
        const auto it = FRow.find(f.DataSet);
        if (it != FRow.end()) return f.Field->TextOf(f.DataSet->ValueAt(it->second, f.Field->FieldNo()));
        return f.DataSet->IsEmpty() ? QString() : f.Field->AsString();
    }

    QString Expand(const TCompiledObject& o) const {
        QString s;
        for (size_t i = 0; i < o.Parts.size(); ++i) {
            const TTextPart& p = o.Parts[i];
            switch (p.Kind) {
            case TTextPart::Literal: s += p.Text; break;
            case TTextPart::Field: s += FieldText(o.Fields[i]); break;
            case TTextPart::Page: s += QString::number(FPageNo); break;
            case TTextPart::Line: s += QString::number(FLine); break;
            case TTextPart::Date: s += FDate; break;
            case TTextPart::Time: s += FTime; break;
            case TTextPart::Variable: {
                rtl::Variant v;
                if (FIn.GetValue) FIn.GetValue(p.Name, v);
                s += rtl::VarToStr(v);
                break;
            }
            }
        }
        return s;
    }

    // --- Band instances -------------------------------------------------------------------

    TInstance Build(const TCompiledBand& b) {
        struct TPlaced {
            const TCompiledObject* O;
            QRectF Design, Now;  // dots, x absolute on the page, y from the band's top
            std::shared_ptr<TTextBlock> Block;
            double TextHeight = 0;
        };
        std::vector<TPlaced> objs;
        objs.reserve(b.Objects.size());
        const double bandRight = FLeft + FWidth;
        for (const TCompiledObject& o : b.Objects) {
            const TReportObject& s = *o.Spec;
            TPlaced p{&o, QRectF(FLeft + MmToDots(s.Left), MmToDots(s.Top), MmToDots(s.Width), MmToDots(s.Height)), {}, {}, 0};
            p.Now = p.Design;
            if (s.Kind == TObjectKind::Text) {
                const TRichText text = ParseRichText(Expand(o), s.Html);
                bool grows = s.Grow == TGrow::Height;
                if (s.Grow == TGrow::Width) {
                    // Widens to its text, but never past the band's right edge: a longer text
                    // wraps there and grows in height instead.
                    const TTextBlock natural(text, o.Font, THAlign::Left, 0, false);
                    const double room = std::max(2 * kGapX + 1, bandRight - p.Design.left());
                    const double w = std::min(natural.NaturalWidth() + 2 * kGapX + 1, room);
                    p.Now.setWidth(w);
                    grows = w >= room;
                }
                p.Block = std::make_shared<TTextBlock>(text, o.Font, s.HAlign, p.Now.width() - 2 * kGapX, s.WordWrap);
                p.TextHeight = p.Block->Height();
                if (grows) p.Now.setHeight(std::max(p.Design.height(), p.TextHeight + 2 * kGapY));
            }
            objs.push_back(std::move(p));
        }
        // Objects move down, in the order of their design tops, below the objects above them
        // that grew or moved.
        std::vector<size_t> order(objs.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t x, size_t y) { return objs[x].Design.top() < objs[y].Design.top(); });
        for (size_t k = 0; k < order.size(); ++k) {
            TPlaced& o = objs[order[k]];
            const TShift shift = o.O->Spec->Shift;
            if (shift == TShift::None) continue;
            double top = o.Design.top();
            for (size_t m = 0; m < k; ++m) {
                const TPlaced& a = objs[order[m]];
                if (a.Design.top() >= o.Design.top()) continue;
                if (a.Now.right() <= o.Design.left() || a.Now.left() >= o.Design.right()) continue;
                if (shift == TShift::Always) top = std::max(top, o.Design.top() + a.Now.bottom() - a.Design.bottom());
                else if (a.Design.bottom() <= o.Design.top() + 0.5 && a.Now.bottom() > top) top = a.Now.bottom();
            }
            o.Now.moveTop(top);
        }

        TInstance inst;
        inst.Height = MmToDots(b.Spec->Height);
        const TConditionContext ctx{FLine, FPageNo};
        for (const TPlaced& p : objs) {
            const TReportObject& s = *p.O->Spec;
            if (b.Spec->Stretch) inst.Height = std::max(inst.Height, p.Now.bottom());
            TGroup g;
            g.Top = p.Now.top();
            g.Bottom = p.Now.bottom();
            if (s.Kind == TObjectKind::Text) {
                QColor fill = s.Fill;
                for (const THighlight& h : s.Highlights)
                    if (h.Condition.Holds(ctx)) {
                        fill = h.Fill;
                        break;
                    }
                if (fill.isValid()) g.Items.push_back(Item(TPageItem::Fill, p.Now, fill));
                TPageItem t = Item(TPageItem::Text, p.Now);
                double dy = kGapY;
                const double free = p.Now.height() - 2 * kGapY - p.TextHeight;
                if (free > 0 && s.VAlign == TVAlign::Center) dy += free / 2;
                else if (free > 0 && s.VAlign == TVAlign::Bottom) dy += free;
                t.Origin = QPointF(p.Now.left() + kGapX, p.Now.top() + dy);
                t.Block = p.Block;
                // Only a text that does not fit its place is cut to it.
                t.Clip = p.TextHeight + 2 * kGapY > p.Now.height() + 0.5 ||
                         p.Block->NaturalWidth() + 2 * kGapX > p.Now.width() + 0.5;
                t.First = 0;
                t.Last = p.Block->LineCount();
                g.TextItem = int(g.Items.size());
                g.Items.push_back(std::move(t));
                if (s.Frame.Lines) {
                    TPageItem f = Item(TPageItem::Frame, p.Now);
                    f.Pen = MmToDots(s.Frame.Width);
                    f.Lines = s.Frame.Lines;
                    f.Double = s.Frame.Double;
                    g.Items.push_back(std::move(f));
                }
            } else if (s.Kind == TObjectKind::Line) {
                TPageItem l = Item(TPageItem::Line, p.Now);
                l.Pen = MmToDots(s.LineWidth);
                g.Items.push_back(std::move(l));
            } else {
                TPageItem pic = Item(TPageItem::Picture, p.Now);
                if (p.O->Picture.Field) {
                    const QByteArray bytes = FieldText(p.O->Picture).toLatin1();
                    if (!bytes.isEmpty()) pic.Image = Picture(bytes);
                }
                g.Items.push_back(std::move(pic));
            }
            inst.Groups.push_back(std::move(g));
        }
        return inst;
    }

    /// Decoded pictures, kept for the preparation: a logo on every page is read once.
    QImage Picture(const QByteArray& bytes) {
        auto it = FPictures.find(bytes);
        if (it == FPictures.end()) it = FPictures.emplace(bytes, QImage::fromData(bytes)).first;
        return it->second;
    }

    // --- Placing ----------------------------------------------------------------------------

    static void Move(TGroup& g, double dy) {
        g.Top += dy;
        g.Bottom += dy;
        for (TPageItem& it : g.Items) {
            it.Rect.translate(0, dy);
            it.Origin += QPointF(0, dy);
        }
    }

    void Put(TInstance& inst) {
        TPreparedPage& page = FPages.back();
        for (TGroup& g : inst.Groups) {
            Move(g, FY);
            for (TPageItem& it : g.Items) page.Items.push_back(std::move(it));
        }
        FY += inst.Height;
    }

    /// Cuts the instance at Room dots: what fits stays in Head, the rest is returned, its
    /// top at 0. False when nothing at all fits.
    static bool Split(TInstance& inst, double room, TInstance& head) {
        TInstance rest;
        head.Height = room;
        bool any = false;
        double restBottom = 0;
        for (TGroup& g : inst.Groups) {
            if (g.Bottom <= room + 0.5) {
                head.Groups.push_back(std::move(g));
                any = true;
                continue;
            }
            if (g.Top >= room || g.TextItem < 0) {
                // Entirely below, or a picture or line that cannot be cut: the next page.
                Move(g, g.Top >= room ? -room : -g.Top);
                restBottom = std::max(restBottom, g.Bottom);
                rest.Groups.push_back(std::move(g));
                continue;
            }
            TPageItem& t = g.Items[size_t(g.TextItem)];
            int m = t.First;
            while (m < t.Last && t.Origin.y() + t.Block->LineTop(m) - t.Block->LineTop(t.First) +
                                         t.Block->LineHeight(m) <= room + 0.5)
                ++m;
            if (m == t.First) {
                Move(g, -g.Top);
                restBottom = std::max(restBottom, g.Bottom);
                rest.Groups.push_back(std::move(g));
                continue;
            }
            if (m == t.Last) {
                // Every line fits; only the object's lower spacing is cut off.
                for (TPageItem& it : g.Items) it.Rect.setBottom(std::min(it.Rect.bottom(), room));
                g.Bottom = room;
                head.Groups.push_back(std::move(g));
                any = true;
                continue;
            }
            // The lines [First, m) stay; the others continue at the top of the next page.
            const double cut = t.Origin.y() + t.Block->LineTop(m) - t.Block->LineTop(t.First);
            TGroup tail = g;
            for (TPageItem& it : g.Items) {
                it.Rect.setBottom(std::min(it.Rect.bottom(), room));
                if (it.Kind == TPageItem::Frame) it.Lines &= ~unsigned(flBottom);
            }
            g.Items[size_t(g.TextItem)].Last = m;
            g.Bottom = room;
            head.Groups.push_back(std::move(g));
            any = true;
            const double shift = cut - kGapY;
            for (TPageItem& it : tail.Items) {
                it.Rect.setTop(shift);
                if (it.Kind == TPageItem::Frame) it.Lines &= ~unsigned(flTop);
            }
            TPageItem& tt = tail.Items[size_t(tail.TextItem)];
            tt.First = m;
            tt.Origin.setY(cut);
            tail.Top = shift;
            Move(tail, -shift);
            restBottom = std::max(restBottom, tail.Bottom);
            rest.Groups.push_back(std::move(tail));
        }
        rest.Height = std::max(inst.Height - room, restBottom);
        inst = std::move(rest);
        return any;
    }

    double Room() const { return FBottom - FFooterHeight - FY; }

    void Place(TInstance inst, bool maySplit) {
        for (;;) {
            if (inst.Height <= Room() + 0.5) {
                Put(inst);
                return;
            }
            const bool fresh = FY <= FPageTop + 0.5;
            if (!maySplit && !fresh) {
                NewPageAfter();
                continue;
            }
            TInstance head;
            TInstance whole = inst;
            if (!Split(inst, std::max(0.0, Room()), head)) {
                if (fresh) {
                    // Not even one line fits on an empty page: printed as it is, cut off.
                    Put(whole);
                    NewPageAfter();
                    return;
                }
                inst = std::move(whole);
                NewPageAfter();
                continue;
            }
            Put(head);
            NewPageAfter();
        }
    }

    void PrintChain(const TCompiledBand& b, int depth) {
        if (b.Spec->KeepChild && b.Child) return PrintKept(b, depth);
        for (const TCompiledBand* c = &b; c && depth < 64; c = c->Child, ++depth)
            Place(Build(*c), c->Spec->AllowSplit);
    }

    /// A band and its children as one block: when they do not fit together below what is
    /// printed, they start on the next page. A block taller than a whole page prints as usual.
    void PrintKept(const TCompiledBand& b, int depth) {
        std::vector<std::pair<const TCompiledBand*, TInstance>> chain;
        double height = 0;
        for (const TCompiledBand* c = &b; c && depth < 64; c = c->Child, ++depth) {
            chain.emplace_back(c, Build(*c));
            height += chain.back().second.Height;
        }
        const bool fresh = FY <= FPageTop + 0.5;
        const double page = FBottom - FFooterHeight - FPageTop;
        if (!fresh && height > Room() + 0.5 && height <= page + 0.5) {
            NewPageAfter();
            // Built again on their page: a band may print the page number.
            for (auto& [c, inst] : chain)
                inst = Build(*c);
        }
        for (auto& [c, inst] : chain)
            Place(std::move(inst), c->Spec->AllowSplit);
    }

    void PrintMaster(const TCompiledBand& b) {
        const int rows = b.DataSet ? b.DataSet->RecordCount() : 0;
        if (rows == 0) return;
        if (const TCompiledBand* h = HeaderOf(b)) PrintChain(*h, 0);
        for (int pos = 0; pos < rows; ++pos) {
            FRow[b.DataSet] = pos;
            FLine = pos + 1;
            PrintChain(b, 0);
        }
        FRow.erase(b.DataSet);
        FLine = 0;
    }

    void NewPage() {
        FPages.emplace_back();
        FPages.back().Width = MmToDots(FT.PageWidth);
        FPages.back().Height = MmToDots(FT.PageHeight);
        FPageNo = FIn.FirstPage + FPrepared++;
        FY = FTop;
        if (const TCompiledBand* f = PageBand(TBandKind::PageFooter)) {
            FFooter = Build(*f);
            FFooterHeight = FFooter.Height;
        }
        if (const TCompiledBand* h = PageBand(TBandKind::PageHeader)) {
            TInstance inst = Build(*h);
            // A page header never leaves the page: what does not fit is cut off.
            Put(inst);
        }
        FPageTop = FY;
    }

    void EndPage() {
        if (!PageBand(TBandKind::PageFooter)) return;
        FY = FBottom - FFooterHeight;
        Put(FFooter);
    }

    void NewPageAfter() {
        EndPage();
        NewPage();
    }

    const TEngineInput& FIn;
    const TReportTemplate& FT;
    TPreparedPages& FPages;
    std::vector<TCompiledBand> FBands;
    std::map<const db::TDataSet*, int> FRow;  // datasets being printed and their row
    std::map<QByteArray, QImage> FPictures;
    QString FDate, FTime;
    double FLeft = 0, FTop = 0, FWidth = 0, FBottom = 0;
    double FY = 0, FPageTop = 0, FFooterHeight = 0;
    TInstance FFooter;
    int FPageNo = 0, FPrepared = 0;
    int64_t FLine = 0;
};

} // namespace

void PreparePages(const TEngineInput& Input, TPreparedPages& Pages) {
    TEngine(Input, Pages).Run();
}

} // namespace report
