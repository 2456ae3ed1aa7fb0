#include "host/anchors.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A child destroyed before its parent (a preview form closed while the screen stays) leaves
// the parent's anchors without it; the sanitizer build checks nothing treats the dying
// object as a widget any more.
TEST(Anchors, AChildDestroyedBeforeItsParentIsForgotten) {
    QWidget parent;
    parent.resize(200, 100);
    auto* gone = new QWidget(&parent);
    auto* kept = new QWidget(&parent);
    gone->setGeometry(10, 10, 50, 20);
    kept->setGeometry(10, 40, 50, 20);
    host::SetAnchors(gone, host::akLeft | host::akRight);
    host::SetAnchors(kept, host::akLeft | host::akTop | host::akRight);
    parent.show();
    delete gone;
    parent.resize(300, 100);
    EXPECT_EQ(kept->geometry(), QRect(10, 40, 150, 20));
    EXPECT_EQ(host::Anchors(kept), host::akLeft | host::akTop | host::akRight);
}

}  // namespace
