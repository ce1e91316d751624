#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    // Without a display the default platform plugin aborts; tests always run offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests answer Qt's own file dialog; a desktop's platform theme (GNOME's session
    // sets one) would bring the desktop's chooser instead.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    // The tests compare the system's error texts with their English wording; a Czech
    // desktop would give them in Czech. The programs they start inherit the same.
    qputenv("LC_ALL", "C.UTF-8");
    qunsetenv("LANGUAGE");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
