/*
 * End-to-end tests that send real audio through ALSA into a raw float file under a temporary home,
 * then read the samples back to check their level and pitch. Each test writes its own WAV samples
 * or sine soundfont, points the panel or the engine at them through the working directory or
 * installed instrument places, and plays one or more keys. A test skips when no "Opened stream"
 * line appears on stdout, after restoring the working directory and instrument places it changed.
 * `main` runs all tests with the offscreen platform unless another one is set.
 */
#include "soundfont_fixture.h"

#include "app/piano/instrument_catalog.h"
#include "app/piano/instrument_places.h"
#include "app/piano/piano_engine.h"
#include "app/piano/piano_key.h"
#include "app/piano/piano_widget.h"

#include "core/sound/soundfont_source.h"
#include "core/sound/wav_io.h"

#include <QComboBox>

#include "tests/support/alsa_file_device.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Used to synthesize the test tones.
constexpr double PI = 3.14159265358979323846;

using tonvale::test::read_raw_floats;
using tonvale::test::route_alsa_to_file;

TEST(PianoEndToEnd, ClickedKeySoundsThroughTheDevice)
{
    QTemporaryDir home;
    QTemporaryDir work;
    ASSERT_TRUE(home.isValid() && work.isValid());
    const QString raw_path = home.path() + "/out.raw";
    // From here on the device output lands in `raw_path`.
    route_alsa_to_file(home.path(), raw_path);

    QDir(work.path()).mkpath("samples/Test Tone");
    // Half a second at 44100 Hz of a 440 Hz sine at amplitude 0.5, decaying with a time constant
    // of 8000 samples.
    std::vector<float> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * PI * 440.0 * i / 44100.0) *
                                     std::exp(-static_cast<double>(i) / 8000.0));
    sound::write_wav_float((work.path() + "/samples/Test Tone/A4.wav").toStdString(), tone, 44100);

    const QString saved = QDir::currentPath();
    // The panel looks for samples under the current directory, so the test moves into `work` and
    // moves back before it leaves.
    QDir::setCurrent(work.path());
    {
        piano::PianoWidget panel(4, 1);
        // Loading runs off the GUI thread; the click must wait until the instrument is in place.
        ASSERT_TRUE(panel.wait_for_instrument(20000));
        ::testing::internal::CaptureStdout();
        panel.key_map().at("A4")->click();
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (out.find("Opened stream") == std::string::npos) {
            // GTEST_SKIP returns from the test at once, so the directory is restored first.
            QDir::setCurrent(saved);
            GTEST_SKIP() << "no ALSA device could be opened: " << out;
        }
        // Lets the note play out before the panel is destroyed at the end of the block.
        QTest::qWait(400);
    }
    QDir::setCurrent(saved);

    const std::vector<float> written = read_raw_floats(raw_path);
    // At least 0.1 s of samples must have reached the file.
    ASSERT_GT(written.size(), 4410u);
    float peak = 0.0f;
    for (float s : written)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.3f) << "the note reached the device at the master gain's level";
}

// The loudest stretch of what reached the device: the note, without the silence around it.
std::vector<float> around_peak(const std::vector<float>& written, size_t length)
{
    // Uses a strict comparison, so the first of several equal peaks wins.
    size_t peak = 0;
    for (size_t i = 0; i < written.size(); ++i)
        if (std::abs(written[i]) > std::abs(written[peak]))
            peak = i;
    // Centers the window on the peak and clamps it at both ends, so a peak near an edge gives
    // fewer than `length` samples. A peak at 5000 with length 22050 starts at 0.
    const size_t start = peak > length / 2 ? peak - length / 2 : 0;
    return {written.begin() + static_cast<std::ptrdiff_t>(start),
            written.begin() +
                static_cast<std::ptrdiff_t>(std::min(written.size(), start + length))};
}

TEST(PianoEndToEnd, SoundfontInstrumentSoundsThroughTheDevice)
{
    QTemporaryDir home;
    QTemporaryDir work;
    ASSERT_TRUE(home.isValid() && work.isValid());
    const QString raw_path = home.path() + "/out.raw";
    route_alsa_to_file(home.path(), raw_path);
    const std::filesystem::path root(work.path().toStdString());
    std::filesystem::create_directories(root / "sf2");
    // A soundfont with a single sine preset at bank 0, program 0, in the folder searched for
    // system soundfonts.
    enginetest::write_sine_soundfont((root / "sf2" / "default-GM.sf2").string(),
                                     {{"Sine Piano", 0, 0}});
    piano::InstrumentPlaces places;
    places.sample_roots = {root / "samples"};
    places.system_soundfont_dirs = {root / "sf2"};
    // Replaces the default search places. `install_instrument_places(std::nullopt)` undoes it on
    // every way out.
    piano::install_instrument_places(places);
    {
        piano::PianoWidget panel(4, 1);
        EXPECT_EQ(panel.instrument_combo->currentText(), "Acoustic Grand Piano");
        ASSERT_TRUE(panel.wait_for_instrument(60000));
        ::testing::internal::CaptureStdout();
        panel.key_map().at("A4")->click();
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (out.find("Opened stream") == std::string::npos) {
            piano::install_instrument_places(std::nullopt);
            GTEST_SKIP() << "no ALSA device could be opened: " << out;
        }
        QTest::qWait(400);
    }
    piano::install_instrument_places(std::nullopt);

    const std::vector<float> written = read_raw_floats(raw_path);
    // More than one second of output, so a 22050-sample window fits around the peak.
    ASSERT_GT(written.size(), 44100u);
    const auto note = around_peak(written, 22050);
    // A held sine fills its peak, so it plays at the soundfont instruments' common level:
    // an RMS 15 dB below the master gain, a peak near 0.23.
    EXPECT_GT(*std::max_element(note.begin(), note.end()), 0.18f);
    // The measured pitch must lie within 5 cents of A4.
    EXPECT_NEAR(enginetest::cents_between(enginetest::measure_pitch(note, 44100, 440.0), 440.0),
                0.0, 5.0);
}

TEST(PianoEndToEnd, KeyPlayedBeforeItsNoteArrivedIsRenderedAtOnce)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString raw_path = home.path() + "/out.raw";
    route_alsa_to_file(home.path(), raw_path);
    const std::string soundfont = (home.path() + "/sine.sf2").toStdString();
    enginetest::write_sine_soundfont(soundfont, {{"Sine", 0, 0}});
    {
        // Uses the engine directly, without a panel.
        auto engine = piano::make_piano_engine(44100);
        // A table that does not hold the key yet, as while the rest is still rendering.
        engine->install_samples({{"C4", sound::Buffer(64, 0.1f)}}, 44100);
        // The renderer makes notes the sample table lacks on demand from the sine soundfont.
        engine->set_note_renderer(sound::SoundfontSource({soundfont, 0, 0}).note_renderer(44100));
        ::testing::internal::CaptureStdout();
        // E5 is not in the table, so its note must come from the renderer while the key is played.
        engine->play("E5", sound::default_piano_params());
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (out.find("Opened stream") == std::string::npos)
            GTEST_SKIP() << "no ALSA device could be opened: " << out;
        // A key the instrument has no note for stays silent without a message.
        ::testing::internal::CaptureStdout();
        engine->play("C9", sound::default_piano_params());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        QTest::qWait(400);
    }
    const auto note = around_peak(read_raw_floats(raw_path), 22050);
    // The full window only fits if the peak has 11025 samples on each side, so the note came well
    // inside the recording.
    ASSERT_EQ(note.size(), 22050u);
    // 659.255 Hz is E5.
    EXPECT_GT(*std::max_element(note.begin(), note.end()), 0.3f);
    EXPECT_NEAR(enginetest::cents_between(enginetest::measure_pitch(note, 44100, 659.255), 659.255),
                0.0, 5.0);
}

// A musician picks an instrument from the combo box and types a run on the letters: every
// letter reaches the device as its note, none goes to the combo box.
TEST(PianoEndToEnd, TypingAfterChoosingAnInstrumentPlaysEveryNote)
{
    QTemporaryDir home;
    QTemporaryDir work;
    ASSERT_TRUE(home.isValid() && work.isValid());
    const QString raw_path = home.path() + "/out.raw";
    route_alsa_to_file(home.path(), raw_path);

    // C4 to F4 with their frequencies, the notes that the letters a, s, d and f play at start
    // octave 4.
    const std::vector<std::pair<const char*, double>> notes = {
        {"C4", 261.626}, {"D4", 293.665}, {"E4", 329.628}, {"F4", 349.228}};
    for (const char* instrument : {"Alpha", "Beta"}) {
        QDir(work.path()).mkpath(QStringLiteral("samples/") + instrument);
        for (const auto& [name, hz] : notes) {
            // 6615 samples = 150 ms at 44100 Hz, with a linear fade to zero so that each note ends
            // in silence.
            std::vector<float> tone(6615);  // 150 ms, faded out
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = static_cast<float>(0.5 * std::sin(2.0 * PI * hz * i / 44100.0) *
                                             (1.0 - static_cast<double>(i) / tone.size()));
            sound::write_wav_float(
                (work.path() + "/samples/" + instrument + "/" + name + ".wav").toStdString(), tone,
                44100);
        }
    }

    const QString saved = QDir::currentPath();
    QDir::setCurrent(work.path());
    // Sample folders are searched from the working directory just set.
    piano::install_instrument_places(piano::working_directory_places());
    bool opened = true;
    std::string device_lines;
    {
        piano::PianoWidget panel(4, 1);
        ASSERT_EQ(panel.instrument_combo->count(), 2);
        ASSERT_TRUE(panel.wait_for_instrument(20000));
        QComboBox* combo = panel.instrument_combo;
        combo->setFocus();
        // Down moves the combo to Beta; the second wait covers its load.
        QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentIndex(), 1);
        ASSERT_TRUE(panel.wait_for_instrument(20000));

        ::testing::internal::CaptureStdout();
        for (const char key : {'a', 's', 'd', 'f'}) {
            // The keys go to the focused combo box, yet each letter must play a note and leave the
            // selection at 1.
            QTest::keyClick(combo, key);
            // 300 ms between keys leaves silence between the 150 ms notes, so they split into
            // separate bursts.
            QTest::qWait(300);
        }
        device_lines = ::testing::internal::GetCapturedStdout();
        opened = device_lines.find("Opened stream") != std::string::npos;
        EXPECT_EQ(combo->currentIndex(), 1);
        QTest::qWait(300);
    }
    piano::install_instrument_places(std::nullopt);
    QDir::setCurrent(saved);
    // The skip comes only after the places and directory are restored.
    if (!opened)
        GTEST_SKIP() << "no ALSA device could be opened: " << device_lines;

    // Cut what reached the device into its sounding stretches: one per typed letter.
    const std::vector<float> written = read_raw_floats(raw_path);
    // 441 samples = 10 ms frames. A frame is loud when its RMS exceeds 0.02. A new burst starts on
    // each quiet-to-loud change, and loud frames are appended to the current burst.
    const size_t frame = 441;
    std::vector<std::vector<float>> bursts;
    bool sounding = false;
    for (size_t start = 0; start + frame <= written.size(); start += frame) {
        double sum = 0.0;
        for (size_t i = start; i < start + frame; ++i)
            sum += static_cast<double>(written[i]) * written[i];
        const bool loud = std::sqrt(sum / frame) > 0.02;
        if (loud && !sounding)
            bursts.emplace_back();
        if (loud)
            bursts.back().insert(bursts.back().end(), written.begin() + static_cast<long>(start),
                                 written.begin() + static_cast<long>(start + frame));
        sounding = loud;
    }
    // Exactly one burst for each typed letter, each within 10 cents of its note.
    ASSERT_EQ(bursts.size(), notes.size());
    for (size_t k = 0; k < notes.size(); ++k)
        EXPECT_NEAR(
            enginetest::cents_between(enginetest::measure_pitch(bursts[k], 44100, notes[k].second),
                                      notes[k].second),
            0.0, 10.0)
            << notes[k].first;
}

}  // namespace

int main(int argc, char** argv)
{
    // Without a display the widgets need the offscreen platform, but a platform set from outside
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
