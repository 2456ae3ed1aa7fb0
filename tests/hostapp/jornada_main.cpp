// The journeys run on a real X display (the test command starts a virtual one), not offscreen:
// real windows, real input events, screenshots of the screen.
#include "hostapp/firststart.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    IniciarAplicacion();  // the host's own start
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
