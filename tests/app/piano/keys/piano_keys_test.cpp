/*
 * Tests the piano panel and window as a user sees them: default layout and window size, key
 * geometry and stacking, rebuilds driven by the range spin boxes, timed key flashes, mouse clicks
 * that play and report notes, the master volume, loading instruments from a samples folder, the
 * control panel, arpeggio step timing, and hiding on close. Widgets are built directly and driven
 * through their public members and signals. The recording engine shows what would have sounded.
 */
#include "tests/support/fake_engine.h"

#include "app/piano/effect_rack.h"
#include "app/piano/piano_constants.h"
#include "app/piano/piano_key.h"
#include "app/piano/piano_widget.h"
#include "app/piano/piano_window.h"

#include "app/common/availability.h"

#include "core/sound/wav_io.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using piano::PianoKey;
using piano::PianoWidget;
using piano::PianoWindow;

// Rebuilt keys are destroyed only when deferred deletions run; this forces that, so a QPointer to
// an old key reads null.
void delete_detached_keys() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

std::vector<std::string> names_of(const std::vector<PianoKey*>& keys)
{
    std::vector<std::string> names;
    for (const PianoKey* key : keys)
        names.push_back(key->pitch_name.toStdString());
    return names;
}

TEST(PianoWindowLayout, DefaultWindowShowsC3ToB6)
{
    PianoWindow window;
    EXPECT_EQ(window.objectName(), "mainWindow");
    EXPECT_EQ(window.windowTitle(), "Interactive Piano");
    // As narrow as its controls allow, since they wrap, so that it finds room beside another
    // window; within the screen, where what a low screen cannot hold scrolls.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LT(window.minimumWidth(), 600);
    EXPECT_LE(window.minimumHeight(), screen.height());
    EXPECT_TRUE(window.isWindow());

    PianoWidget& panel = *window.panel();
    EXPECT_EQ(panel.objectName(), "centralWidget");
    EXPECT_EQ(panel.start_octave(), 3);
    EXPECT_EQ(panel.num_octaves(), 4);
    // Four octaves: 4 * 7 = 28 white keys, 4 * 5 = 20 black keys, 48 names. The container is 28 *
    // 51 = 1428 pixels wide.
    ASSERT_EQ(panel.white_buttons().size(), 28u);
    ASSERT_EQ(panel.black_buttons().size(), 20u);
    EXPECT_EQ(panel.key_map().size(), 48u);
    EXPECT_EQ(panel.white_buttons().front()->pitch_name, "C3");
    EXPECT_EQ(panel.white_buttons().back()->pitch_name, "B6");
    EXPECT_EQ(panel.keys_container->minimumWidth(), 1428);
    EXPECT_EQ(panel.keys_container->size(), QSize(1428, 200));
    EXPECT_EQ(panel.key_map().at("C#3")->pos(), QPoint(33, 0));
}

TEST(PianoWindowLayout, WindowHasItsOwnTopLevelEvenWithAParent)
{
    QWidget parent;
    // The parent owns the window and deletes it; the window is still its own top level.
    auto* window = new PianoWindow(3, 1, &parent);
    EXPECT_TRUE(window->isWindow());
}

TEST(PianoKeys, BlackKeysSitAboveWhiteKeysAfterAResize)
{
    PianoWidget panel(3, 2);
    panel.resize(1200, 700);
    panel.show();
    QCoreApplication::processEvents();
    const QObjectList& order = panel.keys_container->children();
    const auto index_of = [&](QObject* o) { return order.indexOf(o); };
    // Later children paint on top, so every black key must come after the white keys in the child
    // order even after a resize.
    EXPECT_GT(index_of(panel.key_map().at("C#3")), index_of(panel.key_map().at("B4")));
    // F#4 is octave_index 1, position 2: 357 + 186.
    EXPECT_EQ(panel.key_map().at("F#4")->pos(), QPoint(357 + 186, 0));
}

TEST(PianoKeys, RangeSpinBoxesRebuildTheKeys)
{
    PianoWidget panel(3, 2);
    QPointer<PianoKey> old_key = panel.key_map().at("C3");
    panel.start_oct_spin->setValue(5);
    panel.num_oct_spin->setValue(1);
    delete_detached_keys();
    EXPECT_TRUE(old_key.isNull());
    EXPECT_EQ(panel.start_octave(), 5);
    EXPECT_EQ(panel.num_octaves(), 1);
    EXPECT_EQ(names_of(panel.white_buttons()),
              (std::vector<std::string>{"C5", "D5", "E5", "F5", "G5", "A5", "B5"}));
    EXPECT_EQ(panel.key_map().size(), 12u);
    // One octave: 7 * 51 = 357.
    EXPECT_EQ(panel.keys_container->minimumWidth(), 357);
}

TEST(PianoKeys, SpinBoxRanges)
{
    PianoWidget panel;
    EXPECT_EQ(panel.start_oct_spin->minimum(), 0);
    EXPECT_EQ(panel.start_oct_spin->maximum(), 8);
    EXPECT_EQ(panel.num_oct_spin->minimum(), 1);
    EXPECT_EQ(panel.num_oct_spin->maximum(), 7);
    EXPECT_EQ(panel.bpm_spin->minimum(), 20);
    EXPECT_EQ(panel.bpm_spin->maximum(), 300);
    EXPECT_EQ(panel.bpm_spin->value(), 120);
    EXPECT_EQ(panel.chord_oct_spin->value(), 4);
    EXPECT_EQ(panel.chord_oct_spin->maximum(), 8);
    // A panel built with no arguments shows two octaves, unlike the window's default of four.
    EXPECT_EQ(panel.num_octaves(), 2);
}

TEST(Flash, HighlightsThenRestores)
{
    PianoKey white(QStringLiteral("C4"));
    PianoKey black(QStringLiteral("C#4"), true);
    white.flash(30);
    black.flash(30);
    EXPECT_EQ(white.styleSheet().toStdString(), piano::WHITE_KEY_FLASH_STYLE);
    EXPECT_EQ(black.styleSheet().toStdString(), piano::BLACK_KEY_FLASH_STYLE);
    // The flash style reverts to `_base_style` by itself after its duration.
    EXPECT_TRUE(QTest::qWaitFor([&] { return white.styleSheet() == white._base_style; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return black.styleSheet() == black._base_style; }, 5000));
}

TEST(Flash, SecondFlashDoesNotExtendTheFirst)
{
    PianoKey key(QStringLiteral("C4"));
    key.flash(50);
    // The long second flash does not postpone the first restore, so the base style returns after
    // about 50 ms.
    key.flash(60000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return key.styleSheet() == key._base_style; }, 5000));
}

TEST(Flash, RestoreOfADeletedKeyDoesNothing)
{
    PianoWidget panel(3, 1);
    panel.key_map().at("C3")->flash(10);
    // Changing the octave count rebuilds the keys while C3's 10 ms restore is pending. The wait
    // lets that timer fire against a deleted key, and the new C3 must show its plain style.
    panel.num_oct_spin->setValue(2);
    delete_detached_keys();
    QTest::qWait(60);
    EXPECT_EQ(panel.key_map().at("C3")->styleSheet(), panel.key_map().at("C3")->_base_style);
}

TEST(MouseClick, FlashesPlaysAndReportsTheNote)
{
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, true);
    PianoWidget panel(3, 2);
    QSignalSpy played(&panel, &PianoWidget::notePlayed);
    PianoKey* key = panel.key_map().at("F#4");
    key->click();
    auto& engine = piano_test::recorder(*panel.engine);
    ASSERT_EQ(engine.plays.size(), 1u);
    EXPECT_EQ(engine.plays[0].key_name, "F#4");
    EXPECT_EQ(engine.plays[0].params, panel.params);
    // A click plays with no length, and the key flashes and emits notePlayed with its name.
    EXPECT_FALSE(engine.plays[0].length_ms.has_value());
    EXPECT_NE(key->styleSheet(), key->_base_style);
    ASSERT_EQ(played.count(), 1);
    EXPECT_EQ(played[0][0].toString(), "F#4");
}

TEST(MouseClick, WithoutTheoryNoNoteIsReported)
{
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, false);
    PianoWidget panel(3, 2);
    QSignalSpy played(&panel, &PianoWidget::notePlayed);
    panel.key_map().at("C3")->click();
    EXPECT_EQ(played.count(), 0);
    // Without theory the note still sounds, but no notePlayed is emitted.
    EXPECT_EQ(piano_test::recorder(*panel.engine).played_names(), std::vector<std::string>{"C3"});
}

TEST(MouseClick, WindowCallbackReceivesTheNote)
{
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, true);
    QStringList notes;
    // The fourth constructor argument is called with each clicked note.
    PianoWindow window(3, 1, nullptr, [&](const QString& n) { notes << n; });
    window.panel()->key_map().at("G3")->click();
    EXPECT_EQ(notes, QStringList{"G3"});
}

TEST(MasterVolume, SliderSetsTheEngineGain)
{
    PianoWidget panel;
    EXPECT_EQ(panel.master_slider->value(), 90);
    EXPECT_EQ(panel.master_slider->minimum(), 10);
    EXPECT_EQ(panel.master_slider->maximum(), 100);
    EXPECT_EQ(panel.master_slider->width(), 140);
    // The gain is the slider value / 100: 10 gives 0.1 and 100 gives 1.0.
    panel.master_slider->setValue(10);
    EXPECT_DOUBLE_EQ(panel.engine->master_gain(), 0.1);
    panel.master_slider->setValue(100);
    EXPECT_DOUBLE_EQ(panel.engine->master_gain(), 1.0);
}

// Runs each test with an empty temporary directory as the working directory, so the panel sees
// only the samples folder the test builds. TearDown moves back.
class InstrumentFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override { QDir::setCurrent(saved); }
    QTemporaryDir dir;
    QString saved;
};

TEST_F(InstrumentFolder, NoSamplesFolderLeavesTheComboEmpty)
{
    PianoWidget panel;
    EXPECT_EQ(panel.instrument_combo->count(), 0);
    EXPECT_FALSE(panel.instrument_loading());
    EXPECT_TRUE(piano_test::recorder(*panel.engine).installs.empty());
    panel.key_map().at("C3")->click();
    // With no instrument installed, a click still reaches the engine.
    EXPECT_EQ(piano_test::recorder(*panel.engine).plays.size(), 1u);
}

TEST_F(InstrumentFolder, LoadsTheFirstListedInstrumentAndFollowsTheCombo)
{
    QDir(dir.path()).mkpath("samples/Grand Piano");
    QDir(dir.path()).mkpath("samples/Strings");
    // A plain file in samples is not listed; only the two folders count.
    QFile(dir.path() + "/samples/not-a-folder.wav").open(QIODevice::WriteOnly);
    // Each folder's one note names its folder, so the loaded table shows which was read.
    sound::write_wav_float((dir.path() + "/samples/Grand Piano/C4.wav").toStdString(),
                           std::vector<float>(16, 0.25f), 44100);
    sound::write_wav_float((dir.path() + "/samples/Strings/E4.wav").toStdString(),
                           std::vector<float>(16, 0.25f), 44100);
    // The combo's order is not asserted, so this map tells which folder each loaded note came
    // from.
    const std::map<QString, std::string> note_of{{"Grand Piano", "C4"}, {"Strings", "E4"}};

    PianoWidget panel;
    QSignalSpy loaded(&panel, &PianoWidget::instrumentLoaded);
    auto& engine = piano_test::recorder(*panel.engine);
    ASSERT_EQ(panel.instrument_combo->count(), 2);
    const QStringList items{panel.instrument_combo->itemText(0),
                            panel.instrument_combo->itemText(1)};
    EXPECT_EQ(std::set<QString>(items.begin(), items.end()),
              (std::set<QString>{"Grand Piano", "Strings"}));
    ASSERT_TRUE(panel.wait_for_instrument(20000));
    ASSERT_EQ(engine.installs.size(), 1u);
    ASSERT_EQ(engine.installs[0].samples.size(), 1u);
    EXPECT_EQ(engine.installs[0].samples.begin()->first, note_of.at(items[0]));
    EXPECT_EQ(engine.installs[0].samples_fs, 44100);
    EXPECT_EQ(engine.installs[0].fs, 44100);

    // After the engine switches to 48000 Hz, the next install uses `output_sample_rate()` for both
    // rates.
    engine.set_fs(48000);
    panel.instrument_combo->setCurrentIndex(1);
    ASSERT_TRUE(panel.wait_for_instrument(20000));
    ASSERT_EQ(engine.installs.size(), 2u);
    ASSERT_EQ(engine.installs[1].samples.size(), 1u);
    EXPECT_EQ(engine.installs[1].samples.begin()->first, note_of.at(items[1]));
    EXPECT_EQ(engine.installs[1].samples_fs, piano::output_sample_rate());
    EXPECT_EQ(engine.installs[1].fs, piano::output_sample_rate());
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_TRUE(engine.loads.empty()) << "loading never runs on the GUI thread";
}

TEST(PanelControls, LaunchersStartUncheckedAndClipRowIsBuilt)
{
    PianoWidget panel;
    std::vector<QString> texts;
    for (const auto& launcher : piano::EffectRack::launchers()) {
        QPushButton* btn = panel.effect_rack->button(launcher.key);
        ASSERT_NE(btn, nullptr);
        EXPECT_TRUE(btn->isCheckable());
        EXPECT_FALSE(btn->isChecked());
        texts.push_back(btn->text());
    }
    // Eight checkable launchers, all unchecked, in this order.
    EXPECT_EQ(texts, (std::vector<QString>{"Reverb…", "Delay…", "Chorus…", "Tremolo…",
                                           "Distortion…", "Filters…", "Compressor…", "Arp…"}));
    EXPECT_EQ(panel.midi_list->minimumHeight(), 160);
    auto* title = panel.findChild<QLabel*>("sectionTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "MIDI CLIPS (drop .mid or chord name here)");
    EXPECT_EQ(panel.save_arp_btn->text(), "Save Arp as MIDI…");
    EXPECT_EQ(panel.scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(panel.scroll->widgetResizable());
    EXPECT_EQ(panel.focusPolicy(), Qt::StrongFocus);
}

TEST(PanelControls, MidiControlsHiddenWithoutMidiInput)
{
    tonvale::ScopedFlag midi(tonvale::HAS_MIDI_INPUT, false);
    PianoWidget panel;
    panel.show();
    ASSERT_NE(panel.midi_controls_container, nullptr);
    EXPECT_FALSE(panel.midi_controls_container->isVisible());
    EXPECT_EQ(panel.midi_status->text(), "⏺ Not connected");
    EXPECT_FALSE(panel.midi_disconnect_btn->isEnabled());
}

TEST(PanelControls, MidiControlsShownWithMidiInput)
{
    tonvale::ScopedFlag midi(tonvale::HAS_MIDI_INPUT, true);
    PianoWidget panel;
    panel.show();
    EXPECT_TRUE(panel.midi_controls_container->isVisible());
}

TEST(ArpStep, SetParamRecomputesTheStepForArpKeysOnly)
{
    PianoWidget panel;
    // 250 ms at 120 BPM is half a beat.
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 250.0);
    {
        // Blocks the spin box's signal, so the step keeps its old value until a recompute is
        // triggered.
        const QSignalBlocker quiet(panel.bpm_spin);
        panel.bpm_spin->setValue(60);
    }
    // reverb_mix is not an arp parameter, so the step stays at 250 even though the tempo is now
    // 60.
    panel._set_param("reverb_mix", 0.5);
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 250.0);
    EXPECT_EQ(panel.params.at("reverb_mix"), sound::ParamValue(0.5));
    panel._set_param("arp_gate", 80);
    // An arp parameter recomputes the step at 60 BPM: 500 ms. Triplet eighths then give 1000 / 3.
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 500.0);
    panel._set_param("arp_subdiv", std::string("1/8T"));
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 1000.0 / 3.0);
    // An unblocked tempo change recomputes the step at once: 500 / 3 at 120 BPM.
    panel.bpm_spin->setValue(120);
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 500.0 / 3.0);
}

TEST(ArpStep, RunningTimerTakesTheNewStep)
{
    PianoWidget panel;
    ASSERT_TRUE(panel.start_arp({"C4"}));
    panel._set_param("arp_subdiv", std::string("1/32"));
    // Thirty-second notes at 120 BPM are 62.5 ms; the running timer shows 62.
    EXPECT_EQ(panel._arp_timer()->interval(), 62);
    panel.stop_arp();
    EXPECT_FALSE(panel._arp_running());
}

TEST(ParamsTable, StartsWithTheDefaults)
{
    PianoWidget panel;
    // Twenty-nine parameters, all at their default values.
    EXPECT_EQ(panel.params.size(), 29u);
    EXPECT_EQ(panel.params, sound::default_piano_params());
}

TEST(WindowClose, HidesAndKeepsState)
{
    PianoWindow window(3, 2);
    window.show_and_raise();
    // The range change must survive the hide and the show that follow.
    window.panel()->start_oct_spin->setValue(4);
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.show_and_raise();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.panel()->start_octave(), 4);
    EXPECT_EQ(window.panel()->white_buttons().front()->pitch_name, "C4");
}

}  // namespace
