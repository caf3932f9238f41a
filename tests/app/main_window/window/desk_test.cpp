/*
 * Checks main-window behaviour a user meets directly: refusing files that cannot be decoded,
 * keyboard shortcuts, the recent-files list and menu, the theme and size remembered between
 * starts, dropping a file on the window, and tooltips on controls. The fixture points INI user
 * settings at a scratch folder and writes a half-second 440 Hz recording. Its recorded member
 * captures dialogs instead of showing them, and tests read them from recorded->shown. Where
 * something must survive a restart, a test builds one window, lets it go, and checks a second one.
 */
#include "app/common/settings.h"
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/progression_panel.h"
#include "app/main_window/tonvale_gui.h"
#include "test_support.h"
#include "tests/app/main_window/analysis/audio_fixtures.h"
#include "tests/support/recording_dialogs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tonvale;
using Kind = RecordingDialogs::Kind;

namespace {

class Desk : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with no remembered preferences.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
        // good is a half-second 440 Hz sine wave at 22050 samples per second.
        good = dir.filePath("tone.wav");
        ASSERT_TRUE(test::write_wav(good, test::sine(440.0, 0.5, 22050), 22050));
    }

    QTemporaryDir settings_dir;
    QTemporaryDir dir;
    QString good;
    test::ScopedTempRoot temp_root;
    // Tests read each dialog the windows would show from here, by kind, title and text.
    ScopedRecordingDialogs recorded;
};

}  // namespace

TEST_F(Desk, AFileThatCannotBeDecodedIsRefusedAndThePreviousRecordingStays)
{
    TonvaleGUI w;
    w.load_audio_path(good);
    ASSERT_EQ(w.current_audio_file, good);
    // Only dialogs shown from here on are counted.
    recorded->shown.clear();

    // Five inputs that cannot be played follow: words under an .mp3 name, an empty file, a named
    // pipe, a folder with an audio extension, and a missing file.
    const QString text_file = dir.filePath("x.mp3");
    ASSERT_TRUE(test::write_bytes(text_file, "just some words, no audio at all\n"));
    const QString empty_file = dir.filePath("empty.wav");
    ASSERT_TRUE(test::write_bytes(empty_file, QByteArray()));
    const QString fifo = dir.filePath("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("album.flac");
    ASSERT_TRUE(QDir(dir.path()).mkdir("album.flac"));

    struct Case {
        QString path;
        QString name;
        QString reason_part;
    };
    // reason_part is a fragment the reason must contain; an empty fragment is contained in any
    // text, so those cases only check that some reason follows the prefix.
    for (const Case& c : {Case{text_file, "x.mp3", ""}, Case{empty_file, "empty.wav", ""},
                          Case{fifo, "pipe.wav", "FIFO"}, Case{folder, "album.flac", "director"},
                          Case{dir.filePath("gone.wav"), "gone.wav", ""}}) {
        SCOPED_TRACE(c.name.toStdString());
        recorded->shown.clear();
        w.load_audio_path(c.path);
        // Each refusal shows exactly one warning.
        ASSERT_EQ(recorded->shown.size(), 1u);
        EXPECT_EQ(recorded->shown[0].kind, Kind::Warning);
        const QString prefix = "'" + c.name + "' is not an audio file this program can read:\n";
        EXPECT_TRUE(recorded->shown[0].text.startsWith(prefix))
            << recorded->shown[0].text.toStdString();
        EXPECT_GT(recorded->shown[0].text.size(), prefix.size()) << "the reason follows";
        EXPECT_TRUE(recorded->shown[0].text.contains(c.reason_part))
            << recorded->shown[0].text.toStdString();
        // The window still holds good after each refusal: current file, title and player source.
        EXPECT_EQ(w.current_audio_file, good);
        EXPECT_EQ(w.windowTitle(), "Tonvale - tone.wav");
        EXPECT_EQ(w.player->source(), QUrl::fromLocalFile(good));
    }
    EXPECT_EQ(recent_files(), QStringList{good}) << "refused files are not remembered";
}

TEST_F(Desk, ShortcutsOfTheWindow)
{
    TonvaleGUI w;
    struct Case {
        QAction* action;
        QKeySequence keys;
    };
    for (const Case& c : {Case{w.open_action, QKeySequence(Qt::CTRL | Qt::Key_O)},
                          Case{w.save_midi_action, QKeySequence(Qt::CTRL | Qt::Key_S)},
                          Case{w.quit_action, QKeySequence(Qt::CTRL | Qt::Key_Q)},
                          Case{w.play_pause_action, QKeySequence(Qt::Key_Space)},
                          Case{w.remove_chord_action, QKeySequence(Qt::Key_Delete)}}) {
        ASSERT_NE(c.action, nullptr);
        EXPECT_EQ(c.action->shortcut(), c.keys) << c.action->text().toStdString();
    }
    // The play and pause shortcut stays disabled until a recording is loaded.
    EXPECT_FALSE(w.play_pause_action->isEnabled()) << "nothing to play yet";
    w.load_audio_path(good);
    EXPECT_TRUE(w.play_pause_action->isEnabled());

    // Ctrl+O opens the file dialog; Ctrl+S saves the progression.
    w.show();
    w.activateWindow();
    // The window must be active before the key clicks, or the shortcuts would not fire.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(recorded->count(Kind::OpenFile), 1);
    // With nothing analysed, Ctrl+S shows a dialog titled "Nothing to Save".
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_NE(recorded->last(), nullptr);
    EXPECT_EQ(recorded->last()->title, "Nothing to Save");
}

TEST_F(Desk, RecentFilesAreRememberedNewestFirstAndOpenFromTheMenu)
{
    const QString other = dir.filePath("other.wav");
    ASSERT_TRUE(test::write_wav(other, test::sine(220.0, 0.5, 22050), 22050));
    {
        TonvaleGUI w;
        w.load_audio_path(good);
        w.load_audio_path(other);
        w.load_audio_path(good);
    }
    EXPECT_EQ(recent_files(), (QStringList{good, other}));

    TonvaleGUI w;
    // The menu is rebuilt explicitly before its actions are read.
    w.refresh_recent_menu();
    const auto actions = w.recent_menu->actions();
    ASSERT_EQ(actions.size(), 2);
    // Menu entries show only the file name; triggering one loads its full path.
    EXPECT_EQ(actions[0]->text(), "tone.wav");
    actions[1]->trigger();
    EXPECT_EQ(w.current_audio_file, other);

    // The list stays capped at RECENT_FILES_MAX, with the last path added at the front.
    for (int i = 0; i < RECENT_FILES_MAX + 3; ++i)
        remember_recent_file(QString("/music/%1.wav").arg(i));
    EXPECT_EQ(recent_files().size(), RECENT_FILES_MAX);
    EXPECT_EQ(recent_files().front(), QString("/music/%1.wav").arg(RECENT_FILES_MAX + 2));
}

TEST_F(Desk, ThemeAndGeometryAreRememberedForTheNextStart)
{
    {
        TonvaleGUI w;
        if (!w.theme_combo)
            GTEST_SKIP() << "no theme table";
        // With no stored settings, the first start shows "Dark Knight".
        EXPECT_EQ(w.theme_combo->currentText(), "Dark Knight") << "first start";
        w.theme_combo->setCurrentText("Arctic Light");
        w.show();
        w.setGeometry(40, 50, 1000, 860);
        // The first window stores its theme and geometry before the second one reads them; only
        // the size is compared.
        w.close();
    }
    TonvaleGUI w;
    EXPECT_EQ(w.theme_combo->currentText(), "Arctic Light");
    EXPECT_EQ(w.size(), QSize(1000, 860));
}

TEST_F(Desk, AStoredThemeThatNoLongerExistsFallsBackToTheDefault)
{
    // The stored name matches no theme, so the window shows the default instead.
    open_settings()->setValue("window/theme", "Neon Nowhere");
    TonvaleGUI w;
    if (!w.theme_combo)
        GTEST_SKIP() << "no theme table";
    EXPECT_EQ(w.theme_combo->currentText(), "Dark Knight");
}

TEST_F(Desk, DroppingAnAudioFileOnTheWindowLoadsIt)
{
    TonvaleGUI w;
    EXPECT_TRUE(w.acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(good)});
    // A drag with one local file is accepted on entry, and the drop loads it.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_EQ(w.current_audio_file, good);

    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(good)});
    // Two URLs are refused when the drag enters, before any drop.
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &refused);
    EXPECT_FALSE(refused.isAccepted()) << "one recording at a time";
}

TEST_F(Desk, EveryControlExplainsItself)
{
    TonvaleGUI w;
    QStringList missing;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        // A control here is a button, slider, combo box, line edit or list. Skipped are Qt's own
        // qt_ parts, scroll bars, widgets with no parent, and widgets sitting in an item view's
        // viewport, which makes the view their grandparent.
        const bool control = qobject_cast<QAbstractButton*>(widget) ||
                             qobject_cast<QAbstractSlider*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QListWidget*>(widget);
        // Qt's own parts (the combo's popup list, scroll bars) are not ours to label.
        if (!control || widget->objectName().startsWith("qt_") ||
            qobject_cast<QScrollBar*>(widget) || !widget->parentWidget() ||
            qobject_cast<QAbstractItemView*>(widget->parentWidget()->parentWidget()))
            continue;
        // Each missing tooltip is reported as the class name plus the button text, or the object
        // name for other controls.
        if (widget->toolTip().isEmpty())
            missing << (widget->metaObject()->className() + QString(" ") +
                        (qobject_cast<QAbstractButton*>(widget)
                             ? qobject_cast<QAbstractButton*>(widget)->text()
                             : widget->objectName()));
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}
