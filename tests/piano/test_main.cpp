#include "tests/support/fake_engine.h"

#include "tests/support/headless_qt.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need one QApplication for the whole run. Every panel gets a recording engine, so no
// test opens a sound device.
int main(int argc, char** argv)
{
    test_support::prepare_headless_qt();
    QApplication app(argc, argv);
    piano_test::ScopedFakeEngine fake_engine;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
