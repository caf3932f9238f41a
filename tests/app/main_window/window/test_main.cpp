/*
 * Runs every test inside a QApplication prepared for headless use; the inner scope ends the
 * application before waiting on other threads.
 */
#include "tests/support/headless_qt.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    test_support::prepare_headless_qt();
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    test_support::let_other_threads_end();
    return status;
}
