/*
 * Checks that recording_to_open turns the start-up arguments into at most one local path to load,
 * or a message saying why not, and that a path reached this way leaves a window in the same state
 * as one picked through the open dialog. Before each test the fixture writes a short real
 * recording under a .flac name and makes an empty "album" folder, both in a scratch folder. A
 * non-empty message does not always mean nothing opens: with two files the first is still returned
 * along with a note.
 */
#include "app/common/dialogs.h"
#include "app/main_window/chord_set_store.h"
#include "app/main_window/startup_arguments.h"
#include "app/main_window/tonvale_gui.h"
#include "tests/app/main_window/analysis/audio_fixtures.h"
#include "tests/support/recording_dialogs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace tonvale;

namespace {

class StartupArguments : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // This can use dir only because dir is declared first, and members are initialised in the
    // order they are declared.
    QString song = dir.filePath("song.flac");

    void SetUp() override
    {
        // Real audio under a .flac name: the window refuses a file it cannot decode.
        ASSERT_TRUE(test::write_wav(song, test::sine(440.0, 0.25, 22050), 22050));
        ASSERT_TRUE(QDir(dir.path()).mkdir("album"));
    }
};

}  // namespace

TEST_F(StartupArguments, NamesTheRecordingOrSaysWhyNot)
{
    struct Case {
        const char* name;
        QStringList arguments;
        QString path;
        QString message;
    };
    // This is the file URL form of song; the expected result is the plain local path.
    const QString url = QUrl::fromLocalFile(song).toString();
    // Each case gives its trace name, the arguments, the expected path (empty when nothing opens)
    // and the expected message (empty when there is nothing to say).
    const Case cases[] = {
        {"nothing given", {}, {}, {}},
        {"a file", {song}, song, {}},
        {"a file URL", {url}, song, {}},
        {"a missing file",
         {dir.filePath("gone.mp3")},
         {},
         "Cannot open '" + dir.filePath("gone.mp3") + "': no such file"},
        {"an empty name", {""}, {}, "Cannot open '': no such file"},
        {"a folder",
         {dir.filePath("album")},
         {},
         "Cannot open '" + dir.filePath("album") + "': it is a folder"},
        {"a remote URL",
         {"file://example.org/song.flac"},
         {},
         "Cannot open 'file://example.org/song.flac': not a local file"},
        {"two files",
         {song, song},
         song,
         "Opening only '" + song + "'; one recording is loaded at a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupRecording got = recording_to_open(c.arguments);
        EXPECT_EQ(got.path, c.path);
        EXPECT_EQ(got.message, c.message);
    }
}

TEST_F(StartupArguments, RelativeNameBecomesTheAbsolutePathTheDialogWouldGive)
{
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The path runs through the album folder made in SetUp and back out, so it must resolve to the
    // same absolute path as song.
    const StartupRecording got = recording_to_open({"./album/../song.flac"});
    // The old folder is restored before the checks, so a failed expectation still leaves later
    // tests running where they started.
    QDir::setCurrent(saved);
    EXPECT_EQ(got.path, song);
    EXPECT_EQ(got.message, "");
}

TEST_F(StartupArguments, CommandLineFileLoadsExactlyAsTheDialogLoadsIt)
{
    QTemporaryDir sets_dir;
    // The chord sets file is pointed into a scratch folder, so the two windows never touch the
    // user's own file.
    ScopedChordSetsPath sets(sets_dir.filePath("chord_sets.json"));
    ScopedRecordingDialogs dialogs;
    // A finished analysis first, so the load has something to reset.
    const AnalysisResult earlier{128, "G", "Major", {"G", "Am"}};

    TonvaleGUI by_dialog;
    TonvaleGUI by_argument;
    by_dialog._on_analysis_finished(earlier);
    by_argument._on_analysis_finished(earlier);
    // Only the dialogs shown by the two loads below are counted.
    dialogs->shown.clear();

    // This queues the path the recorded open-file dialog hands back when load_audio_file asks for
    // one.
    dialogs->file_replies.push_back(song);
    by_dialog.load_audio_file();
    // The second window gets its path from recording_to_open and shows no dialog.
    by_argument.load_audio_path(recording_to_open({song}).path);

    for (TonvaleGUI* window : {&by_dialog, &by_argument}) {
        SCOPED_TRACE(window == &by_dialog ? "dialog" : "argument");
        EXPECT_EQ(window->current_audio_file, song);
        EXPECT_EQ(window->windowTitle(), "Tonvale - song.flac");
        EXPECT_EQ(window->player->source(), QUrl::fromLocalFile(song));
        EXPECT_EQ(window->key_label->text(), "Key: N/A");
        EXPECT_EQ(window->tempo_label->text(), "Tempo: N/A");
        EXPECT_FALSE(window->analysis_result.has_value());
        EXPECT_TRUE(window->play_button->isEnabled());
        EXPECT_TRUE(window->analyze_button->isEnabled());
    }
    // Neither path examines the file or shows anything: a file the player cannot
    // read is reported when it is played or analysed, the same way for both.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, RecordingDialogs::Kind::OpenFile);
}
