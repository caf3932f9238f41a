#include "tests/support/headless_qt.h"

#include <QApplication>

#include <gtest/gtest.h>

// Prepares headless Qt, creates the QApplication that widget tests need, then runs all tests.
int main(int argc, char** argv)
{
    test_support::prepare_headless_qt();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
