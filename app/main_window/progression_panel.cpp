/*
 * Builds and wires the progression's effect controls, list and action buttons. It also turns the
 * list texts into a note stream for playing, opening and saving. Every effect change emits
 * spelling_changed, which repaints the list viewport so entries can be respelled by display_name.
 * A change made by the user is also pushed as an EffectChangeCommand on the panel's undo stack,
 * which the list shares. The last_* fields and applying_ stop undo and redo from recording
 * themselves. progression_stream parses the entries, applies the current effects and sets the song
 * tempo; play, open_in_system_player and save all start from it.
 */
#include "progression_panel.h"

#include "app/common/availability.h"
#include "app/common/dialogs.h"
#include "app/common/midi_save.h"
#include "app/common/system_player.h"
#include "app_constants.h"
#include "chord_progression_list.h"
#include "core/music/chord.h"
#include "progression_commands.h"
#include "progression_host.h"
#include "progression_player.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QUndoStack>
#include <QVBoxLayout>

#include <exception>

namespace tonvale {

// %+d always writes a sign, so 0 gives "+0 st" and -3 gives "-3 st".
QString transposition_text(int semitones) { return QString::asprintf("%+d st", semitones); }

namespace {
// Undo command ids: steps of the same control merge while its slider is dragged.
constexpr int TRANSPOSE_ID = 1;
constexpr int INVERSION_ID = 2;
constexpr int EFFECTS_ID = 3;
}  // namespace

// The undo stack and the player are children of the panel, and the panel is a child of the window,
// so both are destroyed with it.
ProgressionPanel::ProgressionPanel(QWidget* window, ProgressionHost* host)
    : QObject(window), window_(window), host_(host)
{
    undo_stack_ = new QUndoStack(this);
    player_ = new ProgressionPlayer(this);
}

void ProgressionPanel::add_effects_to(QVBoxLayout* layout)
{
    effects_group_ = new QGroupBox(QStringLiteral("MIDI Effects"));
    effects_group_->setCheckable(true);
    effects_group_->setChecked(true);
    // The group's own checkbox is the effects on/off switch; checking it also enables or disables
    // the controls inside the group.
    auto* row = new QHBoxLayout(effects_group_);

    row->addWidget(new QLabel(QStringLiteral("Transpose:")));
    transpose_slider_ = new QSlider(Qt::Horizontal);
    transpose_slider_->setRange(-12, 12);
    transpose_slider_->setValue(0);
    row->addWidget(transpose_slider_);
    // Unsigned until the slider first moves.
    transpose_label_ = new QLabel(QStringLiteral("0 st"));
    row->addWidget(transpose_label_);
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("Inversion:")));
    inversion_combo_ = new QComboBox();
    inversion_combo_->addItems({QStringLiteral("Root"), QStringLiteral("1st Inv"),
                                QStringLiteral("2nd Inv"), QStringLiteral("3rd Inv")});
    row->addWidget(inversion_combo_);
    layout->addWidget(effects_group_);

    effects_group_->setToolTip(QStringLiteral("Inversion and transposition for playing, "
                                              "saving and dragging the progression"));
    transpose_slider_->setToolTip(QStringLiteral("Transpose the progression by semitones"));
    inversion_combo_->setToolTip(QStringLiteral("Play every chord in this inversion"));

    // Two handlers share this signal: the label follows every step, while the next one records the
    // step for undo.
    connect(transpose_slider_, &QSlider::valueChanged, this,
            &ProgressionPanel::_show_transposition);
    // isSliderDown is true only while the handle is held, so only drag steps merge. Keyboard or
    // wheel steps, inversions and on/off changes each make their own entry.
    connect(transpose_slider_, &QSlider::valueChanged, this, [this](int value) {
        _effect_changed(TRANSPOSE_ID, QStringLiteral("Transpose"), last_transpose_, value,
                        transpose_slider_->isSliderDown(),
                        [this](int v) { transpose_slider_->setValue(v); });
    });
    connect(inversion_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        _effect_changed(INVERSION_ID, QStringLiteral("Inversion"), last_inversion_, index, false,
                        [this](int v) { inversion_combo_->setCurrentIndex(v); });
    });
    // The checked state is stored as 1 or 0 so that the int-based command serves it too; `v != 0`
    // turns it back into a bool.
    connect(effects_group_, &QGroupBox::toggled, this, [this](bool on) {
        _effect_changed(EFFECTS_ID, QStringLiteral("Effects on/off"), last_enabled_, on ? 1 : 0,
                        false, [this](int v) { effects_group_->setChecked(v != 0); });
    });
}

// `last` is one of the panel's last_* fields. It is updated on every signal, so it always matches
// what the control shows. Example: the slider goes from 0 to 2 and 0→2 is pushed. Undo runs set(0)
// with applying_ true, so the valueChanged that follows only updates `last` and repaints, and
// nothing is pushed.
void ProgressionPanel::_effect_changed(int id, const QString& text, int& last, int value,
                                       bool dragging, std::function<void(int)> apply)
{
    const int before = last;
    last = value;
    emit spelling_changed();
    // Nothing is recorded while undo or redo sets a control, nor when a signal repeats the stored
    // value.
    if (applying_ || before == value)
        return;
    // The control already shows the value; the command only sets it again on undo/redo.
    auto set = [this, &last, apply = std::move(apply)](int v) {
        applying_ = true;
        last = v;
        apply(v);
        applying_ = false;
        emit spelling_changed();
    };
    undo_stack_->push(new EffectChangeCommand(id, text, before, value, set, dragging));
}

// The list reads the tempo and display names through callbacks to this panel and pushes onto the
// same undo stack, so list edits and effect changes share one history.
void ProgressionPanel::add_list_to(QVBoxLayout* layout)
{
    layout->addWidget(new QLabel(QStringLiteral("Current Progression (Drag to export MIDI)")));
    list_ = new ChordProgressionList(host_);
    list_->tempo_bpm = [this] { return tempo_bpm(); };
    list_->undo_stack = undo_stack_;
    list_->display_name = [this](const QString& text) { return display_name(text); };
    list_->setToolTip(QStringLiteral("Double-click an entry to edit it, drag it within the list "
                                     "to move it or out of the window to export MIDI; Delete "
                                     "removes it"));
    layout->addWidget(list_);
    // Only the viewport repaints; the item texts stay as typed.
    connect(this, &ProgressionPanel::spelling_changed, list_->viewport(),
            qOverload<>(&QWidget::update));
}

QHBoxLayout* ProgressionPanel::create_actions_row(bool with_piano_button)
{
    auto* row = new QHBoxLayout();
    if (with_piano_button) {
        open_piano_button_ = new QPushButton(QStringLiteral("Open Piano"));
        row->addWidget(open_piano_button_);
    }
    add_chord_button_ = new QPushButton(QStringLiteral("Add Chord"));
    add_chord_button_->setToolTip(QStringLiteral("Append a Cmaj7 chord to the progression"));
    row->addWidget(add_chord_button_);
    remove_button_ = new QPushButton(QStringLiteral("Remove"));
    remove_button_->setToolTip(QStringLiteral("Remove the selected chord (Delete)"));
    row->addWidget(remove_button_);
    row->addStretch();
    arpeggiate_button_ = new QPushButton(QStringLiteral("Arpeggiate…"));
    play_button_ = new QPushButton(QStringLiteral("Play"));
    save_button_ = new QPushButton(QStringLiteral("Save"));
    stop_button_ = new QPushButton(QStringLiteral("Stop"));
    stop_button_->setEnabled(false);
    open_in_player_button_ = new QPushButton(QStringLiteral("Open in MIDI Player"));
    row->addWidget(arpeggiate_button_);
    row->addWidget(play_button_);
    row->addWidget(stop_button_);
    row->addWidget(open_in_player_button_);
    row->addWidget(save_button_);

    arpeggiate_button_->setToolTip(QStringLiteral("Preview the progression as an arpeggio"));
    play_button_->setToolTip(QStringLiteral("Play the progression at the song's tempo"));
    stop_button_->setToolTip(QStringLiteral("Stop the progression"));
    open_in_player_button_->setToolTip(
        QStringLiteral("Open the progression in the desktop's MIDI player"));
    save_button_->setToolTip(QStringLiteral("Save the progression as a MIDI file (Ctrl+S)"));
    if (open_piano_button_)
        open_piano_button_->setToolTip(QStringLiteral("Open the piano window"));

    connect(add_chord_button_, &QPushButton::clicked, this, &ProgressionPanel::add_chord);
    connect(remove_button_, &QPushButton::clicked, this, &ProgressionPanel::remove_chord);
    connect(play_button_, &QPushButton::clicked, this, &ProgressionPanel::play);
    connect(save_button_, &QPushButton::clicked, this, &ProgressionPanel::save);
    connect(stop_button_, &QPushButton::clicked, this, &ProgressionPanel::stop);
    connect(open_in_player_button_, &QPushButton::clicked, this,
            &ProgressionPanel::open_in_system_player);
    // Stop starts disabled and is enabled exactly while the player reports playing.
    connect(player_, &ProgressionPlayer::playing_changed, stop_button_, &QWidget::setEnabled);
    return row;
}

QStringList ProgressionPanel::chords() const { return list_texts(list_); }

void ProgressionPanel::set_chords(const QStringList& chord_names)
{
    list_->push(new ReplaceChordsCommand(list_, chord_names, QStringLiteral("Replace chords")));
}

void ProgressionPanel::add_chord()
{
    // Row count appends after the last entry; InsertChordCommand accepts it as a row.
    list_->push(new InsertChordCommand(list_, list_->count(), QStringLiteral("Cmaj7")));
}

void ProgressionPanel::remove_chord() { list_->remove_current(); }

void ProgressionPanel::set_key(const std::optional<KeyOfSong>& key)
{
    key_ = key;
    emit spelling_changed();
}

// With no transposition, or with the effects off, and no key, the text comes back untouched.
// Otherwise flats or sharps follow the key moved by the same semitones. Without a key, the chord
// name itself decides. Example: effects on, slider at +2, no key: "Bb" is respelled two semitones
// up, with flats because its name prefers them.
QString ProgressionPanel::display_name(const QString& text) const
{
    // This reads the effect controls, so add_effects_to must have run before any entry is named.
    const int semitones = effects_group_->isChecked() ? transpose_slider_->value() : 0;
    if (semitones == 0 && !key_)
        return text;
    const std::string name = text.trimmed().toStdString();
    // When the theory facility is missing, no check is made and the text goes straight to
    // respelling.
    if (HAS_THEORY) {
        try {
            if (theory::parse_chord_symbol(name).empty())
                return text;
        } catch (const std::exception&) {
            return text;  // not a chord: shown as typed
        }
    }
    const bool flats =
        key_ ? key_uses_flats(transposed_key(*key_, semitones)) : name_prefers_flats(name);
    return QString::fromStdString(respell_chord_name(name, semitones, flats));
}

MidiEffectSettings ProgressionPanel::effect_settings() const
{
    // The fields are in struct order: enabled, inversion, transpose. Combo indexes 0–3 follow the
    // item order Root to 3rd Inv.
    return MidiEffectSettings{effects_group_->isChecked(), inversion_combo_->currentIndex(),
                              transpose_slider_->value()};
}

theory::NoteStream ProgressionPanel::apply_effects(const theory::NoteStream& stream) const
{
    return apply_midi_effects(stream, effect_settings());
}

std::optional<theory::NoteStream> ProgressionPanel::progression_stream() const
{
    if (!HAS_THEORY)
        return std::nullopt;
    // Unparsable texts are dropped here. A stream with no content becomes nothing, so callers
    // report "nothing" instead of writing an empty file.
    const theory::NoteStream stream = build_progression_stream(chords());
    if (!stream_has_content(&stream))
        return std::nullopt;
    theory::NoteStream result = apply_effects(stream);
    // Exports and players keep the song's pace.
    result.set_tempo(tempo_bpm());
    return result;
}

double ProgressionPanel::tempo_bpm() const
{
    const std::optional<double> song = host_ ? host_->song_tempo_bpm() : std::nullopt;
    // A missing host, a missing tempo, or a tempo of zero or less falls back to DEFAULT_BPM.
    return song && *song > 0 ? *song : DEFAULT_BPM;
}

void ProgressionPanel::play()
{
    const auto stream = progression_stream();
    if (!stream) {
        dialogs().information(window_, QStringLiteral("Nothing to Play"),
                              QStringLiteral("The progression is empty or invalid."));
        return;
    }
    // The player reports a failure as text rather than an exception; empty text means playback
    // started or there was nothing to sound.
    const QString problem = player_->play(*stream, tempo_bpm());
    if (!problem.isEmpty())
        dialogs().critical(window_, QStringLiteral("Playback Error"),
                           QStringLiteral("Could not play the progression:\n") + problem);
}

void ProgressionPanel::stop() { player_->stop(); }

void ProgressionPanel::open_in_system_player()
{
    const auto stream = progression_stream();
    if (!stream) {
        dialogs().information(window_, QStringLiteral("Nothing to Play"),
                              QStringLiteral("The progression is empty or invalid."));
        return;
    }
    try {
        // Failures of the system player come as exceptions, and their message is shown.
        play_with_system_player(*stream);
    } catch (const std::exception& e) {
        dialogs().critical(window_, QStringLiteral("Playback Error"),
                           QStringLiteral("Could not play the progression:\n") +
                               QString::fromUtf8(e.what()));
    }
}

void ProgressionPanel::save()
{
    // Built before the dialog, with the effect settings of this moment.
    const auto stream = progression_stream();
    if (!stream) {
        dialogs().information(window_, QStringLiteral("Nothing to Save"),
                              QStringLiteral("Progression is empty."));
        return;
    }
    save_stream_with_dialog(window_, *stream, QStringLiteral("Save MIDI File"),
                            QStringLiteral("progression.mid"));
}

void ProgressionPanel::_show_transposition(int semitones)
{
    transpose_label_->setText(transposition_text(semitones));
}

}  // namespace tonvale
