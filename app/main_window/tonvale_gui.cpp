/*
 * Builds the main window's two group boxes, wires their controls, and hands every progression and
 * chord-set operation to ProgressionPanel or ChordSetPanel. Many member pointers are copies of
 * widgets the panels create, taken right after each panel builds its part, so they are only valid
 * once _init_ui has run. The constructor's order matters: the chord-set panel exists before the
 * layout, the layout before the signals, and the menus before the first _update_ui_state. With
 * Startup::AllAtOnce the sets and the media player are prepared inline; otherwise an event filter
 * on the central widget is installed and the window starts not ready.
 */
#include "tonvale_gui.h"

#include "app/common/availability.h"
#include "app_constants.h"
#include "chord_progression_list.h"
#include "chord_set_panel.h"
#include "progression_panel.h"
#include "song_chords_strip.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace tonvale {

// Called by _update_ui_state with playback_state(), so the button's label follows whichever player
// is sounding the recording.
QString play_button_text(QMediaPlayer::PlaybackState state)
{
    return state == QMediaPlayer::PlayingState ? QStringLiteral("⏸ Pause")
                                               : QStringLiteral("▶ Play");
}

TonvaleGUI::TonvaleGUI(QWidget* parent, Startup startup) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tonvale & MIDI Toolkit v") + APP_VERSION);
    // The default 850×700 at OPENING_PLACE; _restore_settings may replace it, and showEvent only
    // moves the window when its top-left is still OPENING_PLACE.
    setGeometry(QRect(OPENING_PLACE, QSize(850, 700)));

    // The box is placed in _init_ui; the sets are read before any other control exists
    // or, at the program's start, once the window shows.
    chord_set_panel = new ChordSetPanel([this] { return _get_current_progression(); }, this);
    // Creating the media player is split from connecting it: creation happens before the layout,
    // connection at the end of this constructor, and only AllAtOnce does both here.
    if (startup == Startup::AllAtOnce) {
        _load_sets_from_disk();
        _create_media_player();
    }

    _init_ui();
    _connect_signals();
    _init_menus_and_shortcuts();
    // In the other mode _ready stays false and the event filter on the central widget is the hook
    // for the deferred start.
    if (startup == Startup::AllAtOnce) {
        _connect_media_player();
        _ready = true;
    } else {
        central_widget->installEventFilter(this);
    }
    // No recording is loaded yet, so Play, Stop, Analyze and the Space action all start disabled;
    // the action already exists because the menus were built above.
    _update_ui_state();
    // Last, so a stored rectangle and theme override the defaults set above and the theme combo
    // already exists when set_theme runs.
    _restore_settings();
}

void TonvaleGUI::_init_ui()
{
    central_widget = new QWidget(this);
    setCentralWidget(central_widget);
    auto* main_layout = new QVBoxLayout(central_widget);

    main_layout->addLayout(_create_top_bar_ui());

    // "&&": a single ampersand would be taken as a mnemonic and shown underlined.
    auto* audio_group = new QGroupBox(QStringLiteral("Audio Playback && Analysis"));
    auto* audio_layout = new QVBoxLayout(audio_group);
    audio_layout->addLayout(_create_playback_ui());
    audio_layout->addLayout(_create_timeline_ui());
    analyze_button = new QPushButton(QStringLiteral("Analyze Audio File"));
    analyze_button->setObjectName(QStringLiteral("analyzeButton"));
    audio_layout->addWidget(analyze_button);
    analysis_progress = new QProgressBar();
    // Hidden until run_analysis shows it at 0 percent.
    analysis_progress->setVisible(false);
    audio_layout->addWidget(analysis_progress);
    audio_layout->addLayout(_create_analysis_results_ui());
    song_chords_strip = new SongChordsStrip();
    audio_layout->addWidget(song_chords_strip);
    main_layout->addWidget(audio_group);

    auto* editor_group = new QGroupBox(QStringLiteral("MIDI Chord Editor"));
    auto* editor_layout = new QVBoxLayout(editor_group);
    // The editor box's top-to-bottom order is the order of these calls: effects, chord list,
    // action row, chord sets.
    progression_panel = new ProgressionPanel(this, this);
    _init_pedal_board_ui(editor_layout);
    progression_panel->add_list_to(editor_layout);
    // Needed by _init_menus_and_shortcuts, which attaches the Delete action to this list, so it
    // must be set before that call.
    chord_editor_list = progression_panel->list();
    editor_layout->addLayout(_create_editor_actions_ui());
    _init_chord_sets_ui(editor_layout);
    main_layout->addWidget(editor_group);
}

QHBoxLayout* TonvaleGUI::_create_top_bar_ui()
{
    auto* row = new QHBoxLayout();
    row->addStretch();
    // Without themes theme_combo stays null; _connect_signals and the tooltip code both test it
    // before use.
    if (HAS_THEMES) {
        row->addWidget(new QLabel(QStringLiteral("Theme:")));
        theme_combo = new QComboBox();
        theme_combo->addItems(_theme_names());
        row->addWidget(theme_combo);
    }
    return row;
}

QHBoxLayout* TonvaleGUI::_create_playback_ui()
{
    auto* row = new QHBoxLayout();
    load_button = new QPushButton(QStringLiteral("Load Audio"));
    play_button = new QPushButton(QStringLiteral("▶ Play"));
    stop_button = new QPushButton(QStringLiteral("⏹ Stop"));
    audio_progress_slider = new QSlider(Qt::Horizontal);
    row->addWidget(load_button);
    row->addWidget(play_button);
    row->addWidget(stop_button);
    // Stretch factor 1 gives the slider all spare width in the row.
    row->addWidget(audio_progress_slider, 1);
    _add_practice_controls(row);
    return row;
}

QHBoxLayout* TonvaleGUI::_create_analysis_results_ui()
{
    auto* row = new QHBoxLayout();
    key_label = new QLabel(QStringLiteral("Key: N/A"));
    tempo_label = new QLabel(QStringLiteral("Tempo: N/A"));
    // Quieter than the key itself: a hint, not a second answer.
    key_detail_label = new QLabel();
    key_detail_label->setObjectName(QStringLiteral("keyDetailLabel"));
    QFont quiet = key_detail_label->font();
    quiet.setItalic(true);
    // Scales the inherited size, e.g. a 10 pt font becomes 8.5 pt.
    quiet.setPointSizeF(quiet.pointSizeF() * 0.85);
    key_detail_label->setFont(quiet);
    row->addWidget(key_label);
    row->addWidget(key_detail_label);
    // Two stretches place the tempo label midway between the key labels and the right edge.
    row->addStretch();
    row->addWidget(tempo_label);
    row->addStretch();
    return row;
}

void TonvaleGUI::_init_pedal_board_ui(QVBoxLayout* parent_layout)
{
    // The panel builds the effects group; these fields merely alias its widgets.
    progression_panel->add_effects_to(parent_layout);
    pedal_board_group = progression_panel->effects_group();
    transpose_slider = progression_panel->transpose_slider();
    transpose_label = progression_panel->transpose_label();
    inversion_combo = progression_panel->inversion_combo();
}

QHBoxLayout* TonvaleGUI::_create_editor_actions_ui()
{
    // HAS_PIANO_WIDGET decides whether the panel makes an "Open Piano" button, so open_piano_btn
    // may be null.
    QHBoxLayout* row = progression_panel->create_actions_row(HAS_PIANO_WIDGET);
    open_piano_btn = progression_panel->open_piano_button();
    add_chord_button = progression_panel->add_chord_button();
    remove_chord_button = progression_panel->remove_button();
    stop_progression_button = progression_panel->stop_button();
    open_in_player_button = progression_panel->open_in_player_button();
    arp_preview_btn = progression_panel->arpeggiate_button();
    play_progression_button = progression_panel->play_button();
    save_midi_button = progression_panel->save_button();
    return row;
}

void TonvaleGUI::_init_chord_sets_ui(QVBoxLayout* parent_layout)
{
    parent_layout->addWidget(chord_set_panel);
    set_name_edit = chord_set_panel->name_edit();
    save_set_btn = chord_set_panel->save_button();
    sets_combo = chord_set_panel->combo();
    load_set_btn = chord_set_panel->load_button();
    delete_set_btn = chord_set_panel->delete_button();
    // Fills the combo from the sets already read, so under AllAtOnce the stored sets show at once.
    refresh_sets_combo();
}

void TonvaleGUI::_connect_signals()
{
    if (theme_combo)
        connect(theme_combo, &QComboBox::currentTextChanged, this, &TonvaleGUI::set_theme);
    connect(load_button, &QPushButton::clicked, this, &TonvaleGUI::load_audio_file);
    connect(play_button, &QPushButton::clicked, this, &TonvaleGUI::toggle_playback);
    connect(stop_button, &QPushButton::clicked, this, &TonvaleGUI::stop_playback);
    connect(audio_progress_slider, &QSlider::sliderMoved, this, &TonvaleGUI::set_audio_position);
    connect(analyze_button, &QPushButton::clicked, this, &TonvaleGUI::run_analysis);
    // set_audio_position takes int milliseconds, so the strip's qint64 is narrowed here.
    connect(song_chords_strip, &SongChordsStrip::seek_requested, this,
            [this](qint64 ms) { set_audio_position(static_cast<int>(ms)); });
    // Both the strip's "use" request and a loaded chord set replace the progression through the
    // same set_chords slot.
    connect(song_chords_strip, &SongChordsStrip::use_requested, progression_panel,
            &ProgressionPanel::set_chords);
    // The panels wire their own buttons: adding, playing and saving the progression,
    // saving, loading and deleting sets, and the transposition label.
    connect(arp_preview_btn, &QPushButton::clicked, this, &TonvaleGUI::open_arp_preview);
    // Null when the piano window is not available.
    if (open_piano_btn)
        connect(open_piano_btn, &QPushButton::clicked, this, &TonvaleGUI::open_piano_window);
    connect(chord_set_panel, &ChordSetPanel::set_loaded, progression_panel,
            &ProgressionPanel::set_chords);
    _connect_timeline();
    _connect_practice();
}

void TonvaleGUI::_update_ui_state()
{
    // Every playback and analysis control depends only on whether a recording path is held.
    const bool has_recording = current_audio_file.has_value();
    play_button->setEnabled(has_recording);
    stop_button->setEnabled(has_recording);
    analyze_button->setEnabled(has_recording);
    play_button->setText(play_button_text(playback_state()));
    // Null until the menus are built.
    if (play_pause_action)
        play_pause_action->setEnabled(has_recording);
}

const ChordSetMap& TonvaleGUI::chord_sets() const { return chord_set_panel->sets(); }

theory::NoteStream TonvaleGUI::apply_midi_effects(const theory::NoteStream& stream) const
{
    return progression_panel->apply_effects(stream);
}

std::optional<theory::NoteStream> TonvaleGUI::create_progression_stream() const
{
    return progression_panel->progression_stream();
}

std::optional<double> TonvaleGUI::song_tempo_bpm() const
{
    // A tempo of zero or below counts as unknown, e.g. 0 gives nullopt rather than 0 BPM.
    if (analysis_result && analysis_result->tempo > 0)
        return analysis_result->tempo;
    return std::nullopt;
}

QStringList TonvaleGUI::_get_current_progression() const { return progression_panel->chords(); }

void TonvaleGUI::play_midi_progression() { progression_panel->play(); }

void TonvaleGUI::save_midi_file() { progression_panel->save(); }

// Returns the panel's own map by reference, the same one chord_sets() exposes.
const ChordSetMap& TonvaleGUI::_load_sets_from_disk() { return chord_set_panel->load_from_disk(); }

void TonvaleGUI::_save_sets_to_disk() { chord_set_panel->save_to_disk(); }

void TonvaleGUI::refresh_sets_combo() { chord_set_panel->refresh_combo(); }

void TonvaleGUI::save_current_set() { chord_set_panel->save_current(); }

void TonvaleGUI::load_selected_set() { chord_set_panel->load_selected(); }

void TonvaleGUI::delete_selected_set() { chord_set_panel->delete_selected(); }

}  // namespace tonvale
