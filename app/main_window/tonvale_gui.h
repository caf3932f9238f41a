#pragma once

#include "analysis_result.h"
#include "analysis_runs.h"
#include "chord_set_store.h"
#include "progression.h"
#include "progression_host.h"

#include <QMainWindow>
#include <QMediaPlayer>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QAudioOutput;
class QMenu;
class QBoxLayout;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QThread;
class QTimer;
class QVBoxLayout;

namespace tonvale {

class ChordProgressionList;
class ChordSetPanel;
class TimelineWidget;
class PracticePlayer;
class ProgressionPanel;
class SongChordsStrip;

// The main window: audio playback and analysis, the chord progression editor
// with its MIDI export, and the chord sets. The progression and the chord sets
// are components of their own (ProgressionPanel, ChordSetPanel); the window
// builds them into its editor box, connects them and forwards to them.
// Where the main window opens when no place was remembered.
inline constexpr QPoint OPENING_PLACE{100, 100};

class TonvaleGUI : public QMainWindow, public ProgressionHost {
    Q_OBJECT
public:
    // AllAtOnce builds everything before the constructor returns. BehindTheWindow (the
    // program's start) reads the chord sets and makes the media player and the soundfont
    // ready once the window has been painted; what the user does meanwhile waits for them.
    enum class Startup { AllAtOnce, BehindTheWindow };

    explicit TonvaleGUI(QWidget* parent = nullptr, Startup startup = Startup::AllAtOnce);

    // The chord sets are read and the media player exists.
    bool is_ready() const { return _ready; }

    std::optional<QString> current_audio_file;
    std::optional<AnalysisResult> analysis_result;
    // The stored sets, as the chord-set panel holds them.
    const ChordSetMap& chord_sets() const;

    ProgressionPanel* progression_panel = nullptr;
    ChordSetPanel* chord_set_panel = nullptr;

    QMediaPlayer* player = nullptr;
    QAudioOutput* audio_output = nullptr;
    // Plays instead of the media player while the speed or the pitch differs from the
    // recording's own.
    PracticePlayer* practice_player = nullptr;

    QPointer<QThread> _thread;
    QPointer<QObject> _worker;
    // Top-level, no Qt parent; created on the first "Open Piano" and kept.
    QWidget* _piano_win = nullptr;

    QWidget* central_widget = nullptr;
    QComboBox* theme_combo = nullptr;  // only with the theme table
    QPushButton* load_button = nullptr;
    QPushButton* play_button = nullptr;
    QPushButton* stop_button = nullptr;
    QSlider* audio_progress_slider = nullptr;
    QSpinBox* speed_spin = nullptr;  // percent of the recording's speed
    QSpinBox* pitch_spin = nullptr;  // semitones
    QPushButton* practice_reset_button = nullptr;
    QPushButton* analyze_button = nullptr;
    QProgressBar* analysis_progress = nullptr;
    QLabel* key_label = nullptr;
    QLabel* key_detail_label = nullptr;  // confidence and runner-up of the key
    QLabel* tempo_label = nullptr;
    SongChordsStrip* song_chords_strip = nullptr;
    TimelineWidget* timeline = nullptr;
    QLabel* time_label = nullptr;  // "1:23 / 3:45"
    QGroupBox* pedal_board_group = nullptr;
    QSlider* transpose_slider = nullptr;
    QLabel* transpose_label = nullptr;
    QComboBox* inversion_combo = nullptr;
    ChordProgressionList* chord_editor_list = nullptr;
    QPushButton* open_piano_btn = nullptr;  // only with the piano window
    QPushButton* add_chord_button = nullptr;
    QPushButton* arp_preview_btn = nullptr;
    QPushButton* play_progression_button = nullptr;
    QPushButton* save_midi_button = nullptr;
    QLineEdit* set_name_edit = nullptr;
    QPushButton* save_set_btn = nullptr;
    QComboBox* sets_combo = nullptr;
    QPushButton* load_set_btn = nullptr;
    QPushButton* delete_set_btn = nullptr;
    QPushButton* remove_chord_button = nullptr;
    QPushButton* stop_progression_button = nullptr;
    QPushButton* open_in_player_button = nullptr;

    // The menu bar and the window's shortcuts (tonvale_gui_desk.cpp).
    QMenu* file_menu = nullptr;
    QMenu* recent_menu = nullptr;
    QAction* open_action = nullptr;          // Ctrl+O
    QAction* save_midi_action = nullptr;     // Ctrl+S
    QAction* quit_action = nullptr;          // Ctrl+Q
    QAction* undo_action = nullptr;          // Ctrl+Z
    QAction* redo_action = nullptr;          // Ctrl+Shift+Z
    QAction* play_pause_action = nullptr;    // Space
    QAction* remove_chord_action = nullptr;  // Delete, in the progression list

    // Progression: forwarded to progression_panel
    theory::NoteStream apply_midi_effects(const theory::NoteStream& stream) const override;
    std::optional<theory::NoteStream> create_progression_stream() const override;
    std::optional<double> song_tempo_bpm() const override;
    QStringList _get_current_progression() const;

    // Chord sets: forwarded to chord_set_panel
    const ChordSetMap& _load_sets_from_disk();
    void _save_sets_to_disk();

signals:
    // Everything made ready behind the window is there.
    void ready();

public slots:
    void _update_ui_state();
    void set_theme(const QString& name);
    void open_piano_window();

    // Playback (tonvale_gui_playback.cpp)
    void load_audio_file();
    // What the dialog does with the chosen file; also the file named on the command line.
    void load_audio_path(const QString& path);
    void toggle_playback();
    void stop_playback();
    void set_audio_position(int position_ms);
    void update_slider_position(qint64 position_ms);
    void update_slider_range(qint64 duration_ms);
    // Practice playback (tonvale_gui_practice.cpp): speed in percent, pitch in semitones.
    void set_practice_speed(int percent);
    void set_practice_pitch(int semitones);
    void reset_practice();
    // The state of whichever player is sounding the recording.
    QMediaPlayer::PlaybackState playback_state() const;
    qint64 playback_position() const;

    // Analysis (tonvale_gui_analysis.cpp)
    void run_analysis();
    void _on_analysis_finished(const tonvale::AnalysisResult& result);
    void _on_analysis_error(const QString& message);

    // Progression: forwarded to progression_panel
    void play_midi_progression();
    void save_midi_file();

    // Chord sets: forwarded to chord_set_panel
    void refresh_sets_combo();
    void save_current_set();
    void load_selected_set();
    void delete_selected_set();

    // Arpeggiator preview (tonvale_gui_arp.cpp)
    void open_arp_preview();

    // Fills "Open Recent" with the remembered recordings.
    void refresh_recent_menu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Geometry remembered for the next start; audio files dropped on the window load.
    void closeEvent(QCloseEvent* event) override;
    // The first show keeps the whole window on the screen it opens on.
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Themes (tonvale_gui_theme.cpp)
    static QStringList _theme_names();
    static std::optional<QString> _theme_style_sheet(const QString& name);

    // Start-up (tonvale_gui_startup.cpp).
    void _create_media_player();
    void _connect_media_player();
    void _make_ready();
    // Runs action now when ready, else once ready, in the order asked.
    void _when_ready(std::function<void()> action);
    bool _ready = false;
    bool _ready_scheduled = false;
    bool _kept_on_screen = false;
    std::vector<std::function<void()>> _waiting_for_ready;

    void _init_ui();
    QHBoxLayout* _create_top_bar_ui();
    QHBoxLayout* _create_playback_ui();
    QHBoxLayout* _create_analysis_results_ui();
    QHBoxLayout* _create_editor_actions_ui();
    void _init_pedal_board_ui(QVBoxLayout* parent_layout);
    void _init_chord_sets_ui(QVBoxLayout* parent_layout);
    void _connect_signals();
    void _init_menus_and_shortcuts();
    void _restore_settings();
    // The key label and the strip, spelled for the analysed key.
    void _show_key(const AnalysisResult& result);
    // The timeline's chord and key lanes, moved by the practice pitch.
    void _show_timeline_song(const AnalysisResult& result);

    // Practice playback (tonvale_gui_practice.cpp).
    void _add_practice_controls(QHBoxLayout* row);
    void _connect_practice();
    // Hands playback over between the media player and the practice player, keeping
    // position and state, when the speed or pitch leaves or returns to neutral.
    void _route_playback();
    bool _practising() const;
    bool practice_route_ = false;  // the practice player has playback

    // The timeline (tonvale_gui_timeline.cpp).
    QHBoxLayout* _create_timeline_ui();
    void _connect_timeline();
    // A new recording: an empty timeline, and its waveform computed behind the window.
    void _start_timeline(const QString& path);
    void _on_position_for_timeline(qint64 position_ms);
    void _update_time_label();
    int _peaks_generation = 0;
    QTimer* _playhead_timer = nullptr;

    AnalysisRuns _analysis_runs;
};

// "⏸ Pause" while playing, "▶ Play" in every other state.
QString play_button_text(QMediaPlayer::PlaybackState state);

}  // namespace tonvale
