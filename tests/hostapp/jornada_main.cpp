// The journeys run on a real X display (the test command starts a virtual one), not offscreen:
// real windows, real input events, screenshots of the screen.
#include "host/idioma.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    host::InstalarIdioma();  // as the host's start does
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
