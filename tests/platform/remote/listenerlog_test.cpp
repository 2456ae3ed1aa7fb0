// The listener's lines: one a second for each cause, the ones left out counted on the next.
#include "remote/listenerlog.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Passes made-up times to ListenerLog instead of sleeping, collects its lines through a Qt message
// handler and compares the whole list.
QStringList gLines;

void Keep(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QLatin1String(context.category) == QLatin1String("varnek.listener")) gLines << message;
}

TEST(ListenerLog, EachCauseWritesOnceASecondAndCountsWhatItLeftOut) {
    const QtMessageHandler previous = qInstallMessageHandler(Keep);
    const auto t0 = std::chrono::steady_clock::now();
    using std::chrono::milliseconds;
    remote::ListenerLog("prueba_a", QStringLiteral("a1"), t0);
    remote::ListenerLog("prueba_a", QStringLiteral("a2"), t0 + milliseconds(100));
    remote::ListenerLog("prueba_b", QStringLiteral("b1"), t0 + milliseconds(200));
    // 999 ms after a1 is still within its second, so a3 is left out like a2; at 1000 ms a4 is
    // written and reports 2. The cause prueba_b is timed apart, from its own line at 200 ms.
    remote::ListenerLog("prueba_a", QStringLiteral("a3"), t0 + milliseconds(999));
    remote::ListenerLog("prueba_a", QStringLiteral("a4"), t0 + milliseconds(1000));
    remote::ListenerLog("prueba_b", QStringLiteral("b2"), t0 + milliseconds(1300));
    qInstallMessageHandler(previous);
    EXPECT_EQ(gLines, QStringList({"a1", "b1", "a4 (y 2 más por la misma causa)", "b2"}));
}

}  // namespace
