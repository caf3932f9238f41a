/*
 * Builds the main window's widgets and wires them together. The constructor loads the chord sets,
 * creates the media player with its audio output, then builds the UI, connects signals and sets
 * the initial enabled state, in that order. Helper methods each create one row or group and store
 * its widget pointers in members that the feature handlers use later; the theme combo and piano
 * button are created only when their facility is available and otherwise stay null. Two free
 * helpers supply the play button and transposition label texts.
 */
#include "tonvale_gui.h"

#include "app_constants.h"
#include "chord_progression_list.h"
#include "common/availability.h"
#include "song_chords_strip.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace tonvale {

// Playing shows "Pause"; stopped and paused both show "Play", the action toggle_playback would
// take next.
QString play_button_text(QMediaPlayer::PlaybackState state)
{
    return state == QMediaPlayer::PlayingState ? QStringLiteral("⏸ Pause")
                                               : QStringLiteral("▶ Play");
}

QString transposition_text(int semitones)
{
    // "%+d" forces a sign: 3 gives "+3 st", -5 gives "-5 st", 0 gives "+0 st". The initial "0 st"
    // label is set without this helper, so it carries no sign until the slider first moves.
    return QString::asprintf("%+d st", semitones);
}

TonvaleGUI::TonvaleGUI(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tonvale & MIDI Toolkit v") + APP_VERSION);
    setGeometry(100, 100, 850, 700);

    // Loaded before the widgets exist, because _init_chord_sets_ui fills the sets combo from
    // chord_sets.
    chord_sets = _load_sets_from_disk();

    // The player must exist before _connect_signals and _update_ui_state, both of which
    // dereference it.
    player = new QMediaPlayer(this);
    audio_output = new QAudioOutput(this);
    player->setAudioOutput(audio_output);

    // _connect_signals needs every widget pointer set, and _update_ui_state needs the playback
    // buttons, so this order is required.
    _init_ui();
    _connect_signals();
    _update_ui_state();

    // Applied only when the theme table is available, once all widgets exist.
    if (HAS_THEMES)
        set_theme(QStringLiteral("Dark Knight"));
}

void TonvaleGUI::_init_ui()
{
    central_widget = new QWidget(this);
    setCentralWidget(central_widget);
    // Widgets created here without a parent are reparented to central_widget when added to these
    // layouts, which is how Qt takes ownership of them.
    auto* main_layout = new QVBoxLayout(central_widget);

    main_layout->addLayout(_create_top_bar_ui());

    // "&&": a single ampersand would be taken as a mnemonic and shown underlined.
    auto* audio_group = new QGroupBox(QStringLiteral("Audio Playback && Analysis"));
    auto* audio_layout = new QVBoxLayout(audio_group);
    audio_layout->addLayout(_create_playback_ui());
    analyze_button = new QPushButton(QStringLiteral("Analyze Audio File"));
    analyze_button->setObjectName(QStringLiteral("analyzeButton"));
    audio_layout->addWidget(analyze_button);
    analysis_progress = new QProgressBar();
    // Hidden at start; the results row and strip sit directly below the analyze button.
    analysis_progress->setVisible(false);
    audio_layout->addWidget(analysis_progress);
    audio_layout->addLayout(_create_analysis_results_ui());
    song_chords_strip = new SongChordsStrip();
    audio_layout->addWidget(song_chords_strip);
    main_layout->addWidget(audio_group);

    auto* editor_group = new QGroupBox(QStringLiteral("MIDI Chord Editor"));
    auto* editor_layout = new QVBoxLayout(editor_group);
    _init_pedal_board_ui(editor_layout);
    editor_layout->addWidget(new QLabel(QStringLiteral("Current Progression (Drag to export MIDI)")));
    chord_editor_list = new ChordProgressionList(this);
    editor_layout->addWidget(chord_editor_list);
    editor_layout->addLayout(_create_editor_actions_ui());
    // Last in the editor group; it also fills the sets combo from chord_sets.
    _init_chord_sets_ui(editor_layout);
    main_layout->addWidget(editor_group);
}

QHBoxLayout* TonvaleGUI::_create_top_bar_ui()
{
    auto* row = new QHBoxLayout();
    // The leading stretch pushes the theme controls to the right; without themes the row holds
    // only the stretch.
    row->addStretch();
    if (HAS_THEMES) {
        row->addWidget(new QLabel(QStringLiteral("Theme:")));
        // Stays null without themes, which _connect_signals checks before connecting.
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
    return row;
}

QHBoxLayout* TonvaleGUI::_create_analysis_results_ui()
{
    auto* row = new QHBoxLayout();
    key_label = new QLabel(QStringLiteral("Key: N/A"));
    tempo_label = new QLabel(QStringLiteral("Tempo: N/A"));
    row->addWidget(key_label);
    row->addStretch();
    row->addWidget(tempo_label);
    row->addStretch();
    return row;
}

void TonvaleGUI::_init_pedal_board_ui(QVBoxLayout* parent_layout)
{
    pedal_board_group = new QGroupBox(QStringLiteral("MIDI Effects"));
    // A checkable group box disables its children while unchecked, and _effect_settings reads this
    // checked state as the effects switch.
    pedal_board_group->setCheckable(true);
    pedal_board_group->setChecked(true);
    auto* row = new QHBoxLayout(pedal_board_group);

    row->addWidget(new QLabel(QStringLiteral("Transpose:")));
    transpose_slider = new QSlider(Qt::Horizontal);
    // One octave down to one octave up, in semitones.
    transpose_slider->setRange(-12, 12);
    transpose_slider->setValue(0);
    row->addWidget(transpose_slider);
    transpose_label = new QLabel(QStringLiteral("0 st"));
    row->addWidget(transpose_label);
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("Inversion:")));
    inversion_combo = new QComboBox();
    // _effect_settings reads currentIndex, so the order here gives inversion 0 to 3.
    inversion_combo->addItems({QStringLiteral("Root"), QStringLiteral("1st Inv"),
                               QStringLiteral("2nd Inv"), QStringLiteral("3rd Inv")});
    row->addWidget(inversion_combo);

    parent_layout->addWidget(pedal_board_group);
}

QHBoxLayout* TonvaleGUI::_create_editor_actions_ui()
{
    auto* row = new QHBoxLayout();
    if (HAS_PIANO_WIDGET) {
        // Stays null without the piano widget; _connect_signals checks it.
        open_piano_btn = new QPushButton(QStringLiteral("Open Piano"));
        row->addWidget(open_piano_btn);
    }
    add_chord_button = new QPushButton(QStringLiteral("Add Chord"));
    row->addWidget(add_chord_button);
    row->addStretch();
    arp_preview_btn = new QPushButton(QStringLiteral("Arpeggiate…"));
    play_progression_button = new QPushButton(QStringLiteral("Play"));
    save_midi_button = new QPushButton(QStringLiteral("Save"));
    row->addWidget(arp_preview_btn);
    row->addWidget(play_progression_button);
    row->addWidget(save_midi_button);
    return row;
}

void TonvaleGUI::_init_chord_sets_ui(QVBoxLayout* parent_layout)
{
    auto* group = new QGroupBox(QStringLiteral("Chord Sets"));
    auto* row = new QHBoxLayout(group);
    set_name_edit = new QLineEdit();
    set_name_edit->setPlaceholderText(QStringLiteral("Enter set name..."));
    row->addWidget(set_name_edit, 1);
    save_set_btn = new QPushButton(QStringLiteral("Save"));
    row->addWidget(save_set_btn);
    row->addStretch();
    sets_combo = new QComboBox();
    row->addWidget(sets_combo, 1);
    load_set_btn = new QPushButton(QStringLiteral("Load"));
    delete_set_btn = new QPushButton(QStringLiteral("Delete"));
    row->addWidget(load_set_btn);
    row->addWidget(delete_set_btn);
    parent_layout->addWidget(group);

    // Needs sets_combo, so it runs after the combo is created.
    refresh_sets_combo();
}

void TonvaleGUI::_connect_signals()
{
    if (theme_combo)
        connect(theme_combo, &QComboBox::currentTextChanged, this, &TonvaleGUI::set_theme);
    connect(load_button, &QPushButton::clicked, this, &TonvaleGUI::load_audio_file);
    connect(play_button, &QPushButton::clicked, this, &TonvaleGUI::toggle_playback);
    connect(stop_button, &QPushButton::clicked, this, &TonvaleGUI::stop_playback);
    // positionChanged feeds both the slider here and the song chords strip further down.
    connect(player, &QMediaPlayer::positionChanged, this, &TonvaleGUI::update_slider_position);
    connect(player, &QMediaPlayer::durationChanged, this, &TonvaleGUI::update_slider_range);
    // Any state change, including ones the player makes itself, refreshes the buttons and the play
    // label.
    connect(player, &QMediaPlayer::playbackStateChanged, this, &TonvaleGUI::_update_ui_state);
    connect(audio_progress_slider, &QSlider::sliderMoved, this, &TonvaleGUI::set_audio_position);
    connect(analyze_button, &QPushButton::clicked, this, &TonvaleGUI::run_analysis);
    connect(player, &QMediaPlayer::positionChanged, song_chords_strip, &SongChordsStrip::set_position);
    // The strip's seek requests go straight to the player without passing through the window.
    connect(song_chords_strip, &SongChordsStrip::seek_requested, player, &QMediaPlayer::setPosition);
    connect(song_chords_strip, &SongChordsStrip::use_requested, this, &TonvaleGUI::_use_song_chords);
    connect(add_chord_button, &QPushButton::clicked, this, &TonvaleGUI::_add_chord);
    connect(play_progression_button, &QPushButton::clicked, this,
            &TonvaleGUI::play_midi_progression);
    connect(save_midi_button, &QPushButton::clicked, this, &TonvaleGUI::save_midi_file);
    connect(arp_preview_btn, &QPushButton::clicked, this, &TonvaleGUI::open_arp_preview);
    if (open_piano_btn)
        connect(open_piano_btn, &QPushButton::clicked, this, &TonvaleGUI::open_piano_window);
    connect(save_set_btn, &QPushButton::clicked, this, &TonvaleGUI::save_current_set);
    connect(load_set_btn, &QPushButton::clicked, this, &TonvaleGUI::load_selected_set);
    connect(delete_set_btn, &QPushButton::clicked, this, &TonvaleGUI::delete_selected_set);
    // valueChanged also fires for changes made in code, so the label follows every slider value.
    connect(transpose_slider, &QSlider::valueChanged, this, &TonvaleGUI::_show_transposition);
}

void TonvaleGUI::_update_ui_state()
{
    // All three buttons require a loaded recording; the label follows the player's current state.
    const bool has_recording = current_audio_file.has_value();
    play_button->setEnabled(has_recording);
    stop_button->setEnabled(has_recording);
    analyze_button->setEnabled(has_recording);
    play_button->setText(play_button_text(player->playbackState()));
}

void TonvaleGUI::_add_chord()
{
    // Each press appends a fixed "Cmaj7" item.
    chord_editor_list->addItem(new ChordItem(QStringLiteral("Cmaj7")));
}

void TonvaleGUI::_show_transposition(int semitones)
{
    transpose_label->setText(transposition_text(semitones));
}

}  // namespace tonvale
