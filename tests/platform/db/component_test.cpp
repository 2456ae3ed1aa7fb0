/*
 * Checks ownership in TComponent: a component built with an owner enters its list, can be found
 * there by name and is deleted with it, and names must differ by more than case.
 */
#include "db/component.h"
#include "db/dberrors.h"
#include "rtl/exceptions.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace db;

TEST(Component, OwnerListsFindsAndFreesItsComponents) {
    auto* owner = new TComponent(nullptr, QStringLiteral("DtmOwner"));
    auto* a = new TComponent(owner, QStringLiteral("CdsA"));
    // A QPointer turns null when its object is destroyed, which lets b prove that deleting the
    // owner freed it.
    QPointer<TComponent> b = new TComponent(owner, QStringLiteral("CdsB"));
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(owner->FindComponent(QStringLiteral("cdsb")), b.data());
    EXPECT_EQ(owner->FindComponent(QStringLiteral("Nada")), nullptr);
    EXPECT_EQ(b->Owner(), owner);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_THROW(owner->Components(2), rtl::EListError);
    delete owner;
    EXPECT_TRUE(b.isNull());
}

TEST(Component, NamesAreUniqueWithinTheOwner) {
    TComponent owner;
    // Declared after the owner, so both components are destroyed before it.
    TComponent a(&owner, QStringLiteral("Qry"));
    TComponent b(&owner);
    try {
        b.SetName(QStringLiteral("QRY"));
        FAIL();
    } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ya existe un componente llamado QRY"));
    }
    a.SetName(QStringLiteral("qry"));  // renaming itself in another case is fine
    EXPECT_EQ(a.Name(), QStringLiteral("qry"));
}
