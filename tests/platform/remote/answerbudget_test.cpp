// The memory budget of answers: a session's bound and the whole one, growth in steps given
// back exactly, and an answer kept past the bounds when its call has done its work.
#include "remote/answerbudget.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using remote::TAnswerBudget;
using remote::TAnswerCharge;

constexpr qint64 kMB = 1 << 20;

TEST(AnswerBudget, SessionAndWholeBoundsGivenBackWhenAnswersEnd) {
    TAnswerBudget budget(10 * kMB, 6 * kMB);
    auto a = std::make_unique<TAnswerCharge>(&budget), b = std::make_unique<TAnswerCharge>(&budget);
    a->SetSession(QStringLiteral("s1"));
    b->SetSession(QStringLiteral("s1"));
    // Row after row: taken in steps, counted exactly once resized.
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(a->Grow(1000).isEmpty()) << i;
    EXPECT_GE(budget.Used(), 4000 * 1000);
    EXPECT_TRUE(a->Resize(4 * kMB).isEmpty());
    EXPECT_EQ(budget.Used(), 4 * kMB);
    // The same session past its bound: refused, nothing counted.
    const QString refused = b->Grow(3 * kMB);
    EXPECT_TRUE(refused.contains(QStringLiteral("de una sesión (6 MB"))) << refused.toStdString();
    EXPECT_EQ(budget.Used(), 4 * kMB);
    EXPECT_TRUE(b->Grow(2 * kMB).isEmpty());
    // Another session within its bound, but past the whole one.
    TAnswerCharge c(&budget);
    c.SetSession(QStringLiteral("s2"));
    EXPECT_TRUE(c.Grow(5 * kMB).contains(QStringLiteral("no tiene memoria libre")));
    EXPECT_TRUE(c.Grow(4 * kMB).isEmpty());
    // A call that did its work keeps its answer, past the bounds.
    c.Keep(9 * kMB);
    EXPECT_EQ(budget.Used(), 15 * kMB);
    a.reset();
    b.reset();
    EXPECT_EQ(budget.Used(), 9 * kMB);
    EXPECT_TRUE(c.Resize(kMB).isEmpty());
    EXPECT_EQ(budget.Used(), kMB);
    // Without a budget (in-process) nothing is bounded.
    TAnswerCharge free(nullptr);
    EXPECT_TRUE(free.Grow(qint64(1) << 40).isEmpty());
}

}  // namespace
