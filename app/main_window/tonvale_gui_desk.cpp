/*
 * Adds the menu bar, shortcuts and tooltips, and keeps the window's place between runs through
 * stored settings. _restore_settings reads the geometry, maximized flag and theme that closeEvent
 * writes under the same keys. The first normal show pulls a window left at OPENING_PLACE back onto
 * its screen. A drop of exactly one local file, like an "Open Recent" entry, loads through
 * load_audio_path.
 */
#include "tonvale_gui.h"

#include "app/common/availability.h"
#include "app/common/screen_fit.h"
#include "app/common/settings.h"
#include "chord_progression_list.h"
#include "progression_panel.h"
#include "song_chords_strip.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSlider>
#include <QUndoStack>

namespace tonvale {

namespace {

// Written by closeEvent and set_theme's caller side, read by _restore_settings; changing a key
// forgets what earlier runs stored.
const QString THEME_KEY = QStringLiteral("window/theme");
const QString GEOMETRY_KEY = QStringLiteral("window/geometry");
const QString MAXIMIZED_KEY = QStringLiteral("window/maximized");

// The one local file a drag carries, or an empty text.
QString dropped_file(const QMimeData* data)
{
    // More than one URL is refused outright, e.g. dragging two files gives an empty text.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().front();
    // A non-local URL, such as a web address, also gives an empty text.
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void TonvaleGUI::_init_menus_and_shortcuts()
{
    file_menu = menuBar()->addMenu(QStringLiteral("&File"));
    open_action = file_menu->addAction(QStringLiteral("&Open Audio…"));
    open_action->setShortcut(QKeySequence::Open);
    connect(open_action, &QAction::triggered, this, &TonvaleGUI::load_audio_file);
    recent_menu = file_menu->addMenu(QStringLiteral("Open &Recent"));
    // Rebuilt each time the menu is about to open, so it always reflects recent_files() at that
    // moment.
    connect(recent_menu, &QMenu::aboutToShow, this, &TonvaleGUI::refresh_recent_menu);
    file_menu->addSeparator();
    save_midi_action = file_menu->addAction(QStringLiteral("&Save Progression as MIDI…"));
    save_midi_action->setShortcut(QKeySequence::Save);
    connect(save_midi_action, &QAction::triggered, this, &TonvaleGUI::save_midi_file);
    file_menu->addSeparator();
    quit_action = file_menu->addAction(QStringLiteral("&Quit"));
    quit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The quit role lets Qt move the entry into the platform's application menu where there is
    // one.
    quit_action->setMenuRole(QAction::QuitRole);
    // Every window: the piano window alone would keep the program running.
    connect(quit_action, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu* edit_menu = menuBar()->addMenu(QStringLiteral("&Edit"));
    QUndoStack* stack = progression_panel->undo_stack();
    // The undo stack belongs to the progression panel; these actions enable themselves and change
    // their text as the stack changes.
    undo_action = stack->createUndoAction(this, QStringLiteral("&Undo"));
    undo_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_action = stack->createRedoAction(this, QStringLiteral("&Redo"));
    redo_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit_menu->addAction(undo_action);
    edit_menu->addAction(redo_action);
    edit_menu->addSeparator();
    // Parented to the list so the widget-context shortcut fires only while the list has focus.
    remove_chord_action = new QAction(QStringLiteral("Remove Chord"), chord_editor_list);
    remove_chord_action->setShortcut(QKeySequence::Delete);
    // Only in the list: Delete keeps its meaning in the text fields.
    remove_chord_action->setShortcutContext(Qt::WidgetShortcut);
    chord_editor_list->addAction(remove_chord_action);
    connect(remove_chord_action, &QAction::triggered, progression_panel,
            &ProgressionPanel::remove_chord);
    edit_menu->addAction(remove_chord_action);

    QMenu* playback_menu = menuBar()->addMenu(QStringLiteral("&Playback"));
    play_pause_action = playback_menu->addAction(QStringLiteral("Play / Pause"));
    play_pause_action->setShortcut(QKeySequence(Qt::Key_Space));
    connect(play_pause_action, &QAction::triggered, this, &TonvaleGUI::toggle_playback);

    load_button->setToolTip(QStringLiteral("Open a recording (Ctrl+O); or drop one on the window"));
    play_button->setToolTip(QStringLiteral("Play or pause the recording (Space)"));
    stop_button->setToolTip(QStringLiteral("Stop and go back to the start"));
    audio_progress_slider->setToolTip(QStringLiteral("Drag to move through the recording"));
    analyze_button->setToolTip(QStringLiteral("Find the tempo, the key and the song's chords"));
    song_chords_strip->bar_list->setToolTip(
        QStringLiteral("The song's chords bar by bar; click a bar to play from there"));
    if (theme_combo)
        theme_combo->setToolTip(QStringLiteral("The look of every window"));

    setAcceptDrops(true);
}

void TonvaleGUI::_restore_settings()
{
    const auto settings = open_settings();
    // The plain rectangle: the same on every platform plugin, and checked against the
    // screens so a window from an unplugged monitor does not open out of sight.
    const QRect rect = settings->value(GEOMETRY_KEY).toRect();
    // Rejects a stored width below half the minimum size hint, e.g. with a hint of 600 anything
    // under 300 is ignored.
    if (rect.isValid() && rect.width() >= minimumSizeHint().width() / 2) {
        const QScreen* screen = QGuiApplication::screenAt(rect.center());
        // If the stored centre lies on no screen, only the size is kept and the window stays at
        // its default place.
        if (screen)
            setGeometry(rect);
        else
            resize(rect.size());
    }
    if (settings->value(MAXIMIZED_KEY).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
    if (!HAS_THEMES)
        return;
    const QString stored = settings->value(THEME_KEY).toString();
    // A missing or unknown stored theme falls back to "Dark Knight".
    set_theme(_theme_style_sheet(stored) ? stored : QStringLiteral("Dark Knight"));
}

void TonvaleGUI::refresh_recent_menu()
{
    recent_menu->clear();
    const QStringList files = recent_files();
    for (const QString& path : files) {
        QAction* action = recent_menu->addAction(QFileInfo(path).fileName());
        action->setToolTip(path);
        action->setData(path);
        // The path is captured by value, so each entry loads its own file even after the list
        // changes.
        connect(action, &QAction::triggered, this, [this, path] { load_audio_path(path); });
    }
    if (files.isEmpty())
        recent_menu->addAction(QStringLiteral("No recent files"))->setEnabled(false);
}

void TonvaleGUI::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Maximized or full-screen shows return without setting the flag, so a later normal show is
    // still checked once.
    if (_kept_on_screen || isMaximized() || isFullScreen())
        return;
    _kept_on_screen = true;
    const QScreen* shown_on = screen();
    if (!shown_on)
        return;
    // The fixed opening place and the window's height together run off a laptop's screen;
    // a window manager does not always move it back. A place the user or a caller chose stays.
    const QRect client = geometry();
    if (client.topLeft() != OPENING_PLACE)
        return;
    // Frame margins are the differences between the frame rectangle and the client rectangle on
    // each side.
    QMargins frame(client.left() - frameGeometry().left(), client.top() - frameGeometry().top(),
                   frameGeometry().right() - client.right(),
                   frameGeometry().bottom() - client.bottom());
    // Before the window manager reports a frame the top margin is 0, so an assumed title-bar
    // height is used.
    if (frame.top() == 0)
        frame.setTop(ASSUMED_TITLE_BAR);
    const QPoint place = position_on_screen(client, frame, shown_on->availableGeometry());
    if (place != client.topLeft())
        move(place - (client.topLeft() - pos()));
}

void TonvaleGUI::closeEvent(QCloseEvent* event)
{
    const auto settings = open_settings();
    // normalGeometry is the unmaximized rectangle, so a window closed maximized still restores a
    // usable size.
    settings->setValue(GEOMETRY_KEY, normalGeometry());
    settings->setValue(MAXIMIZED_KEY, isMaximized());
    QMainWindow::closeEvent(event);
}

void TonvaleGUI::dragEnterEvent(QDragEnterEvent* event)
{
    // Only a drag carrying exactly one local file shows the accept cursor.
    if (!dropped_file(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TonvaleGUI::dropEvent(QDropEvent* event)
{
    const QString path = dropped_file(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // No file-type check happens here; load_audio_path receives any single local path.
    load_audio_path(path);
}

}  // namespace tonvale
