/*
 * Tests the song-chords strip on its own and inside the main window. The standalone tests give it
 * hand-made bars. The window tests synthesize a C-major cadence, run analysis and wait for it to
 * end, then check several behaviours. The strip fills after a result and empties on load or after
 * a failed run. The highlight tracks player positions, and a click on a bar seeks the player. "Use
 * Song Chords" copies the bars into the progression list and its MIDI drag data.
 */
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/progression.h"
#include "app/main_window/song_chords_strip.h"
#include "core/midi/midi_file.h"
#include "core/music/note_stream.h"
#include "tests/app/main_window/window/test_support.h"
#include "window_fixture.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tonvale;
using namespace tonvale::test;

namespace {

QVector<SongBar> four_bars()
{
    // Start and end in seconds plus a chord name; the "N" bar is silent and is left out of the
    // offered progression.
    return {{0.0, 2.0, "N"}, {2.0, 4.0, "C"}, {4.0, 6.0, "G7"}, {6.0, 8.0, "Am"}};
}

QStringList bar_chords(const SongChordsStrip& strip)
{
    QStringList names;
    for (const SongBar& bar : strip.bars())
        names << bar.chord;
    return names;
}

}  // namespace

TEST(SongChordsStrip, BarAtFindsTheBarSoundingAtATime)
{
    const auto bars = four_bars();
    // Bars are half-open: 2.0 belongs to bar 1 and 8.0 is past the end, so it gives -1, as do
    // negative times and an empty list.
    const std::vector<std::pair<double, int>> cases = {
        {-0.5, -1}, {0.0, 0}, {1.99, 0}, {2.0, 1}, {5.0, 2}, {7.999, 3}, {8.0, -1}, {100.0, -1}};
    for (const auto& [seconds, index] : cases)
        EXPECT_EQ(bar_at(bars, seconds), index) << seconds;
    EXPECT_EQ(bar_at({}, 1.0), -1);
}

TEST(SongChordsStrip, ShowsEveryBarAndOffersTheChordsWithoutTheSilentOnes)
{
    SongChordsStrip strip;
    EXPECT_EQ(strip.title_label->text(), "Song Chords");
    EXPECT_EQ(strip.use_button->text(), "Use Song Chords");
    EXPECT_FALSE(strip.use_button->isEnabled());

    strip.set_bars(four_bars());
    ASSERT_EQ(strip.bar_list->count(), 4);
    // The label is the 1-based bar number over the chord, and the tooltip formats the 4.0 s start
    // as 0:04.0.
    EXPECT_EQ(strip.bar_list->item(2)->text(), "3\nG7");
    EXPECT_EQ(strip.bar_list->item(2)->toolTip(), "Bar 3 at 0:04.0");
    EXPECT_EQ(strip.progression(), (QStringList{"C", "G7", "Am"}));
    EXPECT_TRUE(strip.use_button->isEnabled());
    QSignalSpy used(&strip, &SongChordsStrip::use_requested);
    strip.use_button->click();
    ASSERT_EQ(used.count(), 1);
    EXPECT_EQ(used.at(0).at(0).toStringList(), (QStringList{"C", "G7", "Am"}));

    // A strip holding only a silent bar offers nothing, so the button turns off.
    strip.set_bars({{0.0, 3.0, "N"}});
    EXPECT_FALSE(strip.use_button->isEnabled());
    strip.clear();
    EXPECT_EQ(strip.bar_list->count(), 0);
    EXPECT_TRUE(strip.progression().isEmpty());
}

class SongChordsWindow : public WindowTest {
protected:
    void analyse(const QString& name)
    {
        load(cadence(name, c_major_cadence()));
        window->run_analysis();
        ASSERT_TRUE(wait_for_run_end());
        ASSERT_TRUE(window->analysis_result.has_value());
    }
    SongChordsStrip& strip() { return *window->song_chords_strip; }
};

TEST_F(SongChordsWindow, StripIsFilledAfterAResultAndClearedOnLoad)
{
    EXPECT_EQ(strip().bar_list->count(), 0);
    analyse("cadence.wav");
    // I–IV–V–I in C, a bar each, twice; the last bar holds the ringing tail.
    const QStringList chords = bar_chords(strip());
    ASSERT_GE(chords.size(), 8) << chords.join(' ').toStdString();
    // At the default 120 bpm and 4 beats per chord a bar lasts 2 s, which is why bar i should
    // start near 2i s.
    EXPECT_EQ(chords.mid(0, 8), (QStringList{"C", "F", "G", "C", "C", "F", "G", "C"}));
    EXPECT_EQ(strip().bar_list->count(), chords.size());
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(strip().bars()[i].start, 2.0 * i, 0.1) << i;

    // Transposed up two semitones so the second file differs from the first.
    load(cadence("other.wav", transposed(c_major_cadence(), 2)));
    EXPECT_EQ(strip().bar_list->count(), 0);
    EXPECT_TRUE(strip().bars().isEmpty());
    EXPECT_FALSE(strip().use_button->isEnabled());
}

TEST_F(SongChordsWindow, BarsRunToTheEndOfARecordingLongerThanTheKeysStretch)
{
    // 112 s: key and tempo come from the first 90, the chords from all of it.
    ChordSequence song = c_major_cadence();
    // 4 chords × 4 beats × 14 repeats is 224 beats of 0.5 s, or 112 s. The 1 s silent tail from
    // synthesize brings the end to about 113 s.
    song.repeats = 14;
    load(cadence("long.wav", song));
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    ASSERT_TRUE(window->analysis_result.has_value());
    const auto& bars = strip().bars();
    ASSERT_GE(bars.size(), 56);
    EXPECT_EQ(strip().bar_list->count(), bars.size());
    EXPECT_NEAR(bars.back().end, 113.0, 0.5);
    // The cadence's last round, past 100 s, bar by bar.
    const QStringList cadence{"C", "F", "G", "C"};
    // Probes the middle of bars 52 to 55 (105 s to 111 s); i % 4 lines each up with the cadence
    // order.
    for (int i = 52; i < 56; ++i) {
        const int bar = bar_at(bars, 2.0 * i + 1.0);
        ASSERT_GE(bar, 0) << i;
        EXPECT_EQ(bars[bar].chord, cadence[i % 4]) << i;
    }
    // "Use Song Chords" takes every bar, the last ones too.
    EXPECT_GE(strip().progression().size(), 56);
}

TEST_F(SongChordsWindow, FailedAnalysisLeavesTheStripEmpty)
{
    analyse("cadence.wav");
    ASSERT_GT(strip().bar_list->count(), 0);
    // The same file turns unreadable before the next run.
    ASSERT_TRUE(write_bytes(*window->current_audio_file, QByteArray("not audio")));
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(dialogs->last()->title, "Analysis Error");
    EXPECT_EQ(strip().bar_list->count(), 0);
}

TEST_F(SongChordsWindow, HighlightFollowsThePlayerAndAClickSeeks)
{
    analyse("cadence.wav");
    EXPECT_EQ(strip().current_bar(), -1);
    for (const auto& [ms, bar] :
         std::vector<std::pair<qint64, int>>{{4500, 2}, {100, 0}, {13500, 6}, {2100, 1}}) {
        emit window->player->positionChanged(ms);
        EXPECT_EQ(strip().current_bar(), bar) << ms;
    }

    QSignalSpy seeks(&strip(), &SongChordsStrip::seek_requested);
    QListWidgetItem* fourth = strip().bar_list->item(3);
    const QRect rect = strip().bar_list->visualItemRect(fourth);
    QTest::mouseClick(strip().bar_list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(seeks.count(), 1);
    const qint64 target = seeks.at(0).at(0).toLongLong();
    // The seek target rounds the start up to a whole millisecond; the next check confirms it lands
    // inside bar 3 and not just before it.
    EXPECT_EQ(target, static_cast<qint64>(std::ceil(strip().bars()[3].start * 1000.0)));
    EXPECT_EQ(bar_at(strip().bars(), static_cast<double>(target) / 1000.0), 3);
    // The player is told: once it has the recording, its position is there.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::abs(window->player->position() - target) < 50; }, 5000))
        << window->player->position();
}

TEST_F(SongChordsWindow, UseSongChordsFillsTheListAndADragCarriesThoseChords)
{
    ScopedTempRoot temp_root;
    analyse("cadence.wav");
    // The existing "Cmaj7" must be replaced, since the list afterwards has to equal the strip's
    // chords exactly.
    set_progression({"Cmaj7"});
    strip().use_button->click();
    const QStringList expected = strip().progression();
    EXPECT_EQ(progression(), expected);
    ASSERT_GE(expected.size(), 8);

    const std::unique_ptr<QMimeData> data =
        window->chord_editor_list->_create_progression_midi_data();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    // Reads the dragged MIDI file back and merges simultaneous notes into chords. The result
    // should give one chord per name and match the stream built from the same names.
    const theory::NoteStream dropped = theory::merge_into_chords(theory::read_midi_file(
        QFile::encodeName(data->urls().front().toLocalFile()).toStdString()));
    EXPECT_EQ(midi_numbers(dropped), midi_numbers(build_progression_stream(expected)));
    EXPECT_EQ(midi_numbers(dropped).size(), static_cast<std::size_t>(expected.size()));
}
