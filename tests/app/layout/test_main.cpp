#include "app/piano/instrument_catalog.h"
#include "tests/support/fake_engine.h"

#if TONVALE_LAYOUT_WITH_MIDI_IN
#include "tests/support/fake_midi_backend.h"
#endif

#include "tests/support/headless_qt.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// One application for all windows. The piano gets a recording engine, a MIDI system with the
// devices a typical Linux desktop lists, and the default instruments' folder names, so its
// combo boxes hold texts of a real first start.
int main(int argc, char** argv)
{
    test_support::prepare_headless_qt();
    QApplication app(argc, argv);
    piano_test::ScopedFakeEngine fake_engine;
    piano::install_instrument_places(piano::working_directory_places());

    QTemporaryDir work_dir;
    for (const char* instrument : {"Grand Piano", "Electric Piano", "Nylon Guitar", "Strings"})
        QDir(work_dir.path()).mkpath(QStringLiteral("samples/") + instrument);
    QDir::setCurrent(work_dir.path());

#if TONVALE_LAYOUT_WITH_MIDI_IN
    auto midi = std::make_shared<midi_in::FakeMidiBackend>();
    midi->set_devices({{"ALSA", "Midi Through Port-0", true, false, false},
                       {"ALSA", "Midi Through Port-0", false, true, false},
                       {"ALSA", "USB MIDI Keyboard MIDI 1", true, false, false}});
    const auto previous = midi_in::install_default_backend(midi);
#endif

    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();

#if TONVALE_LAYOUT_WITH_MIDI_IN
    midi_in::install_default_backend(previous);
#endif
    return status;
}
