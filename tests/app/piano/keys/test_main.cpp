#include "tests/support/fake_engine.h"

#include "app/piano/instrument_catalog.h"

#include "tests/support/headless_qt.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need one QApplication for the whole run. Every panel gets a recording engine, so no
// test opens a sound device, and finds instruments only under "samples" in the working
// directory, so the machine's soundfonts stay out of tests that do not ask for them.
int main(int argc, char** argv)
{
    test_support::prepare_headless_qt();
    int status = 0;
    {
        QApplication app(argc, argv);
        piano_test::ScopedFakeEngine fake_engine;
        piano::install_instrument_places(piano::working_directory_places());
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    test_support::let_other_threads_end();
    return status;
}
