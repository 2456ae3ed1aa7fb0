#pragma once
// Anchors for absolutely placed children: a side a child is anchored to keeps its distance
// from the parent's same side when the parent is resized. Anchored left and right, the child
// stretches; anchored to neither, it keeps its centre at the same proportion of the parent.
#include <QFlags>

class QWidget;

namespace host {

enum TAnchorKind { akLeft = 0x1, akTop = 0x2, akRight = 0x4, akBottom = 0x8 };
Q_DECLARE_FLAGS(TAnchors, TAnchorKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAnchors)

/// Sets the anchors of Child relative to its current parent and its current geometry.
/// Moving or resizing the child later takes the new place as its reference.
void SetAnchors(QWidget* Child, TAnchors Anchors);
TAnchors Anchors(const QWidget* Child);

} // namespace host
