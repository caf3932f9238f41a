/*
 * Tests the main window's piano button. The first click creates a top-level piano window with no
 * parent, showing octaves 3 to 6. Later clicks show that same window again, keeping whatever the
 * panel held, here a range changed before closing.
 */
#include "tests/support/fake_engine.h"

#include "app/main_window/tonvale_gui.h"
#include "app/piano/piano_widget.h"
#include "app/piano/piano_window.h"

#include "app/common/availability.h"
#include "tests/support/recording_dialogs.h"

#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

TEST(OpenPiano, CreatesTheWindowOnceAndShowsItAgainAfterClosing)
{
    ASSERT_TRUE(tonvale::HAS_PIANO_WIDGET);
    // Keeps the main window's dialogs from blocking the test while they live.
    tonvale::ScopedRecordingDialogs dialogs;
    tonvale::TonvaleGUI gui;
    ASSERT_NE(gui.open_piano_btn, nullptr);
    EXPECT_EQ(gui._piano_win, nullptr);

    gui.open_piano_btn->click();
    auto* window = qobject_cast<piano::PianoWindow*>(gui._piano_win);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parent(), nullptr);
    EXPECT_EQ(window->panel()->start_octave(), 3);
    EXPECT_EQ(window->panel()->num_octaves(), 4);

    window->panel()->num_oct_spin->setValue(2);
    // Closing only hides the window; the next click must return the same object with its changed
    // octave count.
    window->close();
    EXPECT_FALSE(window->isVisible());

    gui.open_piano_btn->click();
    EXPECT_EQ(gui._piano_win, window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->panel()->num_octaves(), 2);
}

}  // namespace
