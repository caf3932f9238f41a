/*
 * Drives the main window's audio analysis through the WindowTest fixture. A recording is loaded
 * and run_analysis starts a worker on a thread, then wait_for_run_end waits until the run is over.
 * The tests then check the key, tempo and progression the window shows, the progress bar's steps
 * and the dialogs the fixture records. Further tests cover runs that fail, missing facilities, a
 * second start during a run, a recording replaced during a run, and the window closed during a
 * run. The last test checks key_detail_text alone for rounding, clamping and the low-confidence
 * wording.
 */
#include "app/common/availability.h"
#include "app/main_window/analyzer_worker.h"
#include "app/main_window/chord_progression_list.h"
#include "window_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>

using namespace tonvale;
using namespace tonvale::test;
using Kind = RecordingDialogs::Kind;

namespace {

// The bar's value and text at every value change, read once the text is set.
struct BarRecord {
    QList<int> values;
    QStringList texts;
};

void record_bar(QProgressBar* bar, BarRecord& record)
{
    // Connected with the bar as context object, so the connection ends when the bar is destroyed.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [bar, &record](int value) {
        record.values << value;
        record.texts << bar->format();
    });
}

// The seven triads of C major in scale order, expected from the C major cadence.
const QStringList C_MAJOR_CHORDS{"C", "Dm", "Em", "F", "G", "Am", "Bdim"};

}  // namespace

class AnalysisWindow : public WindowTest {};

TEST_F(AnalysisWindow, WithoutARecordingItWarnsAndStartsNothing)
{
    // No recording is loaded, so the run stops before any thread exists and the bar stays hidden.
    window->run_analysis();
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Warning);
    EXPECT_EQ(dialogs->last()->title, "Cannot Analyze");
    EXPECT_EQ(dialogs->last()->text, "Load audio first.");
    EXPECT_TRUE(window->_thread.isNull());
    EXPECT_FALSE(window->analysis_progress->isVisibleTo(window.get()));
}

TEST_F(AnalysisWindow, SuccessShowsKeyTempoAndReplacesTheProgression)
{
    load(cadence("c_major.wav", c_major_cadence()));
    set_progression({"Cmaj7", "E7"});
    BarRecord bar;
    record_bar(window->analysis_progress, bar);

    window->run_analysis();
    // Right after the start the button is disabled, the bar is shown at 0, and a thread exists,
    // either running or already done.
    EXPECT_FALSE(window->analyze_button->isEnabled());
    EXPECT_TRUE(window->analysis_progress->isVisibleTo(window.get()));
    EXPECT_EQ(window->analysis_progress->value(), 0);
    const QPointer<QThread> thread = window->_thread;
    ASSERT_FALSE(thread.isNull());
    EXPECT_TRUE(thread->isRunning() || thread->isFinished());

    ASSERT_TRUE(wait_for_run_end());
    EXPECT_TRUE(window->_worker.isNull());

    // Records 0 followed by four step values. Texts are compared from the second entry on, because
    // the first holds whatever format the bar had before this run.
    EXPECT_EQ(bar.values, (QList<int>{0, 5, 20, 50, 75}));
    EXPECT_EQ(bar.texts.mid(1), (QStringList{"Loading audio…", "Estimating tempo…",
                                             "Estimating key…", "Generating chords…"}));
    ASSERT_TRUE(window->analysis_result.has_value());
    const AnalysisResult& result = *window->analysis_result;
    EXPECT_EQ(result.key, "C");
    EXPECT_EQ(result.mode, "Major");
    // Tempo is estimated, so 2 BPM either side of 120 is accepted.
    EXPECT_NEAR(result.tempo, 120, 2);
    EXPECT_EQ(window->key_label->text(), "Key: C Major");
    EXPECT_EQ(window->tempo_label->text(), QString("Tempo: %1 BPM").arg(result.tempo));
    EXPECT_EQ(progression(), C_MAJOR_CHORDS);
    EXPECT_EQ(result.chords, C_MAJOR_CHORDS);

    // After the run the bar is hidden but keeps the last step's text, which the next test relies
    // on.
    EXPECT_FALSE(window->analysis_progress->isVisibleTo(window.get()));
    EXPECT_EQ(window->analysis_progress->format(), "Generating chords…");
    EXPECT_TRUE(window->analyze_button->isEnabled());
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Information);
    EXPECT_EQ(dialogs->last()->title, "Analysis Complete");
    EXPECT_EQ(dialogs->last()->text, "Success!");
}

TEST_F(AnalysisWindow, MinorCadenceIsReportedAsMinor)
{
    load(cadence("a_minor.wav", a_minor_cadence()));
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(window->key_label->text(), "Key: A Minor");
    EXPECT_EQ(progression(), (QStringList{"Am", "Bdim", "C", "Dm", "Em", "F", "G"}));
}

TEST_F(AnalysisWindow, NextRunShowsThePreviousStepTextUntilItsFirstReport)
{
    load(cadence("c_major.wav", c_major_cadence()));
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());

    window->run_analysis();
    // A new run resets the value to 0 but not the text, so the previous run's last step text stays
    // until the first report.
    EXPECT_EQ(window->analysis_progress->value(), 0);
    EXPECT_EQ(window->analysis_progress->format(), "Generating chords…");
    EXPECT_TRUE(window->analysis_progress->isVisibleTo(window.get()));
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(dialogs->count(Kind::Information), 2);
}

TEST_F(AnalysisWindow, UndecodableFileShowsTheAnalysisErrorAndChangesNothing)
{
    // A file that cannot be decoded is refused at load, so the recording is damaged on disk
    // only after it was loaded: the analysis is what meets it.
    const QString broken = wav("broken.mp3", std::vector<float>(FIXTURE_RATE, 0.25f));
    load(broken);
    ASSERT_TRUE(write_bytes(broken, QByteArray("this is not audio at all\n").repeated(40)));
    // A previous result is installed through the finish handler and its dialog cleared, so the
    // test can check that an error leaves that result standing.
    AnalysisResult previous{97, "E", "Minor", {"Em", "C"}};
    window->_on_analysis_finished(previous);
    dialogs->shown.clear();

    window->run_analysis();
    const QPointer<QThread> thread = window->_thread;
    ASSERT_TRUE(wait_for_run_end());
    // The thread object is gone once the run ends, so the QPointer reads null.
    EXPECT_TRUE(thread.isNull());

    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->last()->kind, Kind::Critical);
    EXPECT_EQ(dialogs->last()->title, "Analysis Error");
    // The message is exactly two lines: a fixed heading, then an error text that starts with the
    // error's kind and names the file.
    const QStringList lines = dialogs->last()->text.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Failed to analyze audio:");
    EXPECT_TRUE(lines[1].startsWith("Analysis error: DecodeError: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("broken.mp3")) << lines[1].toStdString();

    EXPECT_EQ(window->key_label->text(), "Key: E Minor");
    EXPECT_EQ(window->tempo_label->text(), "Tempo: 97 BPM");
    EXPECT_EQ(progression(), (QStringList{"Em", "C"}));
    ASSERT_TRUE(window->analysis_result.has_value());
    EXPECT_EQ(window->analysis_result->tempo, 97);
    EXPECT_FALSE(window->analysis_progress->isVisibleTo(window.get()));
    EXPECT_TRUE(window->analyze_button->isEnabled());
}

TEST_F(AnalysisWindow, EmptyRecordingIsAnErrorNotACrash)
{
    load(wav("empty.wav", std::vector<float>(FIXTURE_RATE, 0.25f)));
    // The file is loaded while it holds one second of audio, then rewritten with no samples, so
    // the analysis meets an empty recording.
    wav("empty.wav", {});
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Critical);
    EXPECT_TRUE(dialogs->last()->text.startsWith("Failed to analyze audio:\nAnalysis error: "));
}

TEST_F(AnalysisWindow, SilenceEndsInTheErrorBoxSayingThereIsNoPitchedContent)
{
    // Three seconds of zeros, so there is no pitch to find.
    load(wav("silence.wav", std::vector<float>(FIXTURE_RATE * 3, 0.0f)));
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Critical);
    EXPECT_EQ(dialogs->last()->title, "Analysis Error");
    EXPECT_TRUE(dialogs->last()->text.startsWith(
        "Failed to analyze audio:\nAnalysis error: NoPitchedContentError: "))
        << dialogs->last()->text.toStdString();
    EXPECT_TRUE(dialogs->last()->text.contains("no pitched content"));
    EXPECT_EQ(window->key_label->text(), "Key: N/A");
    EXPECT_FALSE(window->analysis_result.has_value());
}

TEST_F(AnalysisWindow, WithoutTheAnalysisFacilityTheErrorComesAtOnce)
{
    ScopedFlag no_analysis(HAS_ANALYSIS, false);
    load(cadence("c_major.wav", c_major_cadence()));
    BarRecord bar;
    record_bar(window->analysis_progress, bar);

    // With HAS_ANALYSIS false the run fails before any step report, so the bar records only its
    // reset to 0.
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(bar.values, QList<int>{0});
    ASSERT_EQ(dialogs->count(Kind::Critical), 1);
    EXPECT_EQ(dialogs->last()->title, "Analysis Error");
    EXPECT_EQ(dialogs->last()->text,
              "Failed to analyze audio:\nThe audio-analysis facility is not installed.");
    EXPECT_FALSE(window->analysis_progress->isVisibleTo(window.get()));
    EXPECT_TRUE(window->analyze_button->isEnabled());
    EXPECT_EQ(window->key_label->text(), "Key: N/A");
}

TEST_F(AnalysisWindow, WithoutTheTheoryFacilityKeyDGivesTheTwoFallbackNames)
{
    ScopedFlag no_theory(HAS_THEORY, false);
    // The C major cadence transposed up by 2 is expected to give D major, with a two-name
    // progression instead of the seven triads.
    load(cadence("d_major.wav", transposed(c_major_cadence(), 2)));
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(window->key_label->text(), "Key: D Major");
    EXPECT_EQ(progression(), (QStringList{"Dmaj", "Dm"}));
    EXPECT_EQ(dialogs->last()->title, "Analysis Complete");
}

TEST_F(AnalysisWindow, SecondStartDuringARunIsRefusedAndTheRunGoesOn)
{
    load(cadence("c_major.wav", c_major_cadence()));
    window->run_analysis();
    const QPointer<QThread> first_thread = window->_thread;
    const QPointer<QObject> first_worker = window->_worker;

    // A change of the player's state enables the button during the run.
    window->_update_ui_state();
    ASSERT_TRUE(window->analyze_button->isEnabled());
    // The click reaches run_analysis while a run is active. The run must keep its thread and
    // worker, disable the button again and show the "Analysis Running" box.
    window->analyze_button->click();

    EXPECT_EQ(window->_thread, first_thread);
    EXPECT_EQ(window->_worker, first_worker);
    ASSERT_FALSE(first_thread.isNull());
    EXPECT_FALSE(window->analyze_button->isEnabled());
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Information);
    EXPECT_EQ(dialogs->last()->title, "Analysis Running");

    ASSERT_TRUE(wait_for_run_end());
    // Two information boxes by now: the refusal and the completion.
    EXPECT_EQ(dialogs->count(Kind::Information), 2);
    EXPECT_EQ(dialogs->last()->title, "Analysis Complete");
    EXPECT_EQ(window->key_label->text(), "Key: C Major");

    // Once the run is over a new one starts.
    window->run_analysis();
    EXPECT_FALSE(window->_thread.isNull());
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(dialogs->count(Kind::Information), 3);
}

TEST_F(AnalysisWindow, ResultForAnEarlierRecordingIsDropped)
{
    const QString first = cadence("c_major.wav", c_major_cadence());
    const QString second = cadence("a_minor.wav", a_minor_cadence());
    load(first);
    set_progression({"G7", "Cmaj7"});
    window->run_analysis();
    // Loading another recording while the first run works makes that run's result stale. It
    // changes no label and leaves the progression as it was set.
    load(second);

    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(dialogs->count(Kind::Information), 0);
    EXPECT_FALSE(window->analysis_result.has_value());
    EXPECT_EQ(window->key_label->text(), "Key: N/A");
    EXPECT_EQ(window->tempo_label->text(), "Tempo: N/A");
    EXPECT_EQ(progression(), (QStringList{"G7", "Cmaj7"}));
    EXPECT_FALSE(window->analysis_progress->isVisibleTo(window.get()));
    EXPECT_TRUE(window->analyze_button->isEnabled());

    // The recording that is loaded now is analysed normally.
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(window->key_label->text(), "Key: A Minor");
}

TEST_F(AnalysisWindow, ErrorForAnEarlierRecordingIsDropped)
{
    const QString broken = dir.filePath("broken.flac");
    ASSERT_TRUE(write_bytes(broken, QByteArray(4096, '\x7f')));
    load(broken);
    window->run_analysis();
    // The damaged file is replaced by a cadence before its run ends, so the run's error box must
    // not appear, yet the bar and button are still reset.
    load(cadence("c_major.wav", c_major_cadence()));

    ASSERT_TRUE(wait_for_run_end());
    EXPECT_EQ(dialogs->count(Kind::Critical), 0);
    EXPECT_FALSE(window->analysis_progress->isVisibleTo(window.get()));
    EXPECT_TRUE(window->analyze_button->isEnabled());
}

TEST_F(AnalysisWindow, ClosingTheWindowDuringARunWaitsForItsThread)
{
    load(cadence("c_major.wav", c_major_cadence()));
    window->run_analysis();
    const QPointer<QThread> thread = window->_thread;
    ASSERT_FALSE(thread.isNull());
    // Destroying the window during a run must leave its thread finished before reset returns, and
    // no completion box is shown.
    window.reset();
    ASSERT_FALSE(thread.isNull());  // released by the event loop, which has not run yet
    EXPECT_TRUE(thread->isFinished());
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 10000));
    EXPECT_EQ(dialogs->count(Kind::Information), 0);
}

TEST_F(AnalysisWindow, ConfidenceAndRunnerUpShownBesideTheKeyAndClearedOnLoad)
{
    load(cadence("c_major.wav", c_major_cadence()));
    // The detail text is empty after a load and before any run.
    EXPECT_TRUE(window->key_detail_label->text().isEmpty());
    window->run_analysis();
    ASSERT_TRUE(wait_for_run_end());
    ASSERT_TRUE(window->analysis_result.has_value());
    const AnalysisResult& result = *window->analysis_result;

    EXPECT_EQ(window->key_label->text(), "Key: C Major");
    EXPECT_FALSE(result.second_key.isEmpty());
    EXPECT_EQ(window->key_detail_label->text(),
              key_detail_text(result.confidence, result.second_key, result.second_mode));
    EXPECT_TRUE(window->key_detail_label->text().contains(
        QString("— or %1 %2").arg(result.second_key, result.second_mode)));
    EXPECT_TRUE(window->key_detail_label->isVisibleTo(window.get()));
    EXPECT_FALSE(window->key_detail_label->toolTip().isEmpty());

    // Loading a new recording clears the key, the detail text and its tooltip.
    load(cadence("a_minor.wav", a_minor_cadence()));
    EXPECT_EQ(window->key_label->text(), "Key: N/A");
    EXPECT_TRUE(window->key_detail_label->text().isEmpty());
    EXPECT_TRUE(window->key_detail_label->toolTip().isEmpty());
}

TEST(KeyDetailText, GivesPercentRunnerUpAndSaysWhenItIsAGuess)
{
    struct Case {
        double confidence;
        QString second_key, second_mode, text;
    };
    // Confidence shows as a whole percent clamped to 0..100, with NaN shown as 0, and values below
    // 30 % get the "Low confidence" prefix. 0.29 × 100 is 28.999… in a double yet gives 29, so the
    // value is rounded, not truncated. 1.7 gives 100 and -0.2 gives 0. An empty runner-up drops
    // the "— or" part.
    const Case cases[] = {
        {0.72, "C", "Major", "72 % — or C Major"},
        {1.0, "E", "Minor", "100 % — or E Minor"},
        {0.3, "G", "Major", "30 % — or G Major"},
        {0.29, "F#", "Minor", "Low confidence: 29 % — or F# Minor"},
        {0.0, "C", "Major", "Low confidence: 0 % — or C Major"},
        {1.7, "C", "Major", "100 % — or C Major"},
        {-0.2, "C", "Major", "Low confidence: 0 % — or C Major"},
        {std::numeric_limits<double>::quiet_NaN(), "C", "Major",
         "Low confidence: 0 % — or C Major"},
        {0.5, "", "", "50 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_detail_text(c.confidence, c.second_key, c.second_mode), c.text)
            << c.confidence;
}
