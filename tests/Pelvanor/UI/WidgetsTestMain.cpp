#include <QApplication>

#include <gtest/gtest.h>

// Test programs with windows: offscreen unless told otherwise (the test discovery runs this program
// without the test environment).
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
