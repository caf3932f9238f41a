#pragma once

#include "analysis_result.h"
#include "analysis_runs.h"
#include "chord_set_store.h"
#include "progression.h"

#include <QMainWindow>
#include <QMediaPlayer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QAudioOutput;
class QBoxLayout;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QThread;
class QVBoxLayout;

namespace tonvale {

class ChordProgressionList;
class SongChordsStrip;

// The main window: audio playback and analysis, the chord progression editor
// with its MIDI export, and the chord sets. Handlers of each feature live in
// their own tonvale_gui_<feature>.cpp.
class TonvaleGUI : public QMainWindow {
    Q_OBJECT
public:
    explicit TonvaleGUI(QWidget* parent = nullptr);

    std::optional<QString> current_audio_file;
    std::optional<AnalysisResult> analysis_result;
    ChordSetMap chord_sets;
    ChordSetStore _set_store;  // the file behind chord_sets
    ChordSetEdits _set_edits;  // changes to chord_sets the file has not taken yet

    QMediaPlayer* player = nullptr;
    QAudioOutput* audio_output = nullptr;

    QPointer<QThread> _thread;
    QPointer<QObject> _worker;
    AnalysisRuns _analysis_runs;
    // Top-level, no Qt parent; created on the first "Open Piano" and kept.
    QWidget* _piano_win = nullptr;

    QWidget* central_widget = nullptr;
    QComboBox* theme_combo = nullptr;  // only with the theme table
    QPushButton* load_button = nullptr;
    QPushButton* play_button = nullptr;
    QPushButton* stop_button = nullptr;
    QSlider* audio_progress_slider = nullptr;
    QPushButton* analyze_button = nullptr;
    QProgressBar* analysis_progress = nullptr;
    QLabel* key_label = nullptr;
    QLabel* key_detail_label = nullptr;  // confidence and runner-up of the key
    QLabel* tempo_label = nullptr;
    SongChordsStrip* song_chords_strip = nullptr;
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

    // Progression (tonvale_gui_progression.cpp)
    MidiEffectSettings _effect_settings() const;
    theory::NoteStream apply_midi_effects(const theory::NoteStream& stream) const;
    std::optional<theory::NoteStream> create_progression_stream() const;
    QStringList _get_current_progression() const;

    // Chord sets (tonvale_gui_chord_sets.cpp)
    ChordSetMap _load_sets_from_disk();
    void _save_sets_to_disk();
    void _warn_chord_sets_not_loaded();

    // Themes (tonvale_gui_theme.cpp)
    static QStringList _theme_names();
    static std::optional<QString> _theme_style_sheet(const QString& name);

public slots:
    void _update_ui_state();
    void set_theme(const QString& name);
    void open_piano_window();
    void _add_chord();
    void _show_transposition(int semitones);

    // Playback (tonvale_gui_playback.cpp)
    void load_audio_file();
    // What the dialog does with the chosen file; also the file named on the command line.
    void load_audio_path(const QString& path);
    void toggle_playback();
    void stop_playback();
    void set_audio_position(int position_ms);
    void update_slider_position(qint64 position_ms);
    void update_slider_range(qint64 duration_ms);

    // Analysis (tonvale_gui_analysis.cpp)
    void run_analysis();
    void _on_analysis_finished(const tonvale::AnalysisResult& result);
    void _on_analysis_error(const QString& message);
    void _use_song_chords(const QStringList& chords);

    // Progression (tonvale_gui_progression.cpp)
    void play_midi_progression();
    void save_midi_file();

    // Chord sets (tonvale_gui_chord_sets.cpp)
    void refresh_sets_combo();
    void save_current_set();
    void load_selected_set();
    void delete_selected_set();

    // Arpeggiator preview (tonvale_gui_arp.cpp)
    void open_arp_preview();

private:
    void _init_ui();
    QHBoxLayout* _create_top_bar_ui();
    QHBoxLayout* _create_playback_ui();
    QHBoxLayout* _create_analysis_results_ui();
    QHBoxLayout* _create_editor_actions_ui();
    void _init_pedal_board_ui(QVBoxLayout* parent_layout);
    void _init_chord_sets_ui(QVBoxLayout* parent_layout);
    void _connect_signals();
};

// "⏸ Pause" while playing, "▶ Play" in every other state.
QString play_button_text(QMediaPlayer::PlaybackState state);
// The transposition label once the slider has moved: always signed ("+0 st").
QString transposition_text(int semitones);

}  // namespace tonvale
