#include <QCoreApplication>

#include <gtest/gtest.h>

// Test programs without windows: a core application for event loops, networking and coroutines.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
