#include "host/anchors.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace host {

namespace {

struct TAnchorRef {
    QWidget* Child;
    TAnchors Anchors;
    QRect Geometry;     // the child's place ...
    QSize ParentSize;   // ... when the parent had this size
};

/// One per parent: keeps the references of its anchored children and applies them.
class TAnchorKeeper : public QObject {
public:
    explicit TAnchorKeeper(QWidget* Parent) : QObject(Parent), FParent(Parent) {
        Parent->installEventFilter(this);
    }

    void Add(QWidget* Child, TAnchors A) {
        FRefs[Child] = {Child, A, Child->geometry(), FParent->size()};
        Child->installEventFilter(this);
    }

    TAnchors Of(const QWidget* Child) const {
        auto it = FRefs.find(static_cast<const QObject*>(Child));
        return it == FRefs.end() ? TAnchors(akLeft | akTop) : it->Anchors;
    }

    static TAnchorKeeper* For(QWidget* Parent, bool Create) {
        // The class has no Q_OBJECT macro, so dynamic_cast is what can tell a keeper from the
        // other children.
        for (QObject* o : Parent->children())
            if (auto* k = dynamic_cast<TAnchorKeeper*>(o)) return k;
        return Create ? new TAnchorKeeper(Parent) : nullptr;
    }

protected:
    bool eventFilter(QObject* O, QEvent* E) override {
        if (FApplying) return false;
        if (O == FParent) {
            if (E->type() == QEvent::Resize) Apply();
            // A child being destroyed is no longer a widget: it is only compared, never cast.
            else if (E->type() == QEvent::ChildRemoved) FRefs.remove(static_cast<QChildEvent*>(E)->child());
        } else if (E->type() == QEvent::Move || E->type() == QEvent::Resize) {
            auto it = FRefs.find(O);
            if (it != FRefs.end() && it->Child->parentWidget() == FParent) {
                it->Geometry = it->Child->geometry();
                it->ParentSize = FParent->size();
            }
        }
        return false;
    }

private:
    // Works on one axis; Lo is left or top, Hi is right or bottom. Take Pos 40, Len 20 and a
    // parent going from 100 to 200: Lo alone changes nothing, both give length 120, Hi alone gives
    // position 140, and neither moves the centre from 50 to 100, so position 90. The length stops
    // at 0, and an old size of 0 leaves the position alone rather than dividing by it.
    static void Axis(bool Lo, bool Hi, int Pos, int Len, int OldP, int NewP, int& OutPos,
                     int& OutLen) {
        OutPos = Pos;
        OutLen = Len;
        if (Lo && Hi) OutLen = std::max(0, Len + NewP - OldP);
        else if (Hi) OutPos = Pos + NewP - OldP;
        else if (!Lo && OldP > 0) OutPos = qRound((Pos + Len / 2.0) * NewP / OldP - Len / 2.0);
    }

    void Apply() {
        FApplying = true;
        const QSize now = FParent->size();
        for (auto it = FRefs.begin(); it != FRefs.end(); ++it) {
            QWidget* c = it->Child;
            if (c->parentWidget() != FParent) continue;
            const TAnchorRef& r = *it;
            int x, w, y, h;
            Axis(r.Anchors & akLeft, r.Anchors & akRight, r.Geometry.x(), r.Geometry.width(),
                 r.ParentSize.width(), now.width(), x, w);
            Axis(r.Anchors & akTop, r.Anchors & akBottom, r.Geometry.y(), r.Geometry.height(),
                 r.ParentSize.height(), now.height(), y, h);
            c->setGeometry(x, y, w, h);
        }
        FApplying = false;
    }

    QWidget* FParent;
    QHash<const QObject*, TAnchorRef> FRefs;  // keyed by object: children are removed while dying
    bool FApplying = false;
};

} // namespace

void SetAnchors(QWidget* Child, TAnchors A) {
    QWidget* p = Child->parentWidget();
    if (!p) return;
    TAnchorKeeper::For(p, true)->Add(Child, A);
}

TAnchors Anchors(const QWidget* Child) {
    QWidget* p = Child->parentWidget();
    if (auto* k = p ? TAnchorKeeper::For(p, false) : nullptr) return k->Of(Child);
    return akLeft | akTop;
}

} // namespace host
