/*
 * Drives the arpeggiator from the panel and exports its pattern as a MIDI file. The selected
 * clip's notes are fitted to the visible keys near the chord-octave spin box's octave. They are
 * then expanded with the "arp_octaves" and "arp_pattern" parameters; tempo comes from the BPM spin
 * box and "arp_subdiv". start_arp builds the sequence, refreshes tempo and style, hands the
 * arpeggiator engine callbacks and then starts the chord. Stop and tick pass straight through.
 * Export spaces its notes by the arpeggiator's current step length.
 */
#include "app/piano/piano_widget.h"

#include "app/piano/arp_sequence.h"
#include "core/sound/effect_params.h"

#include "app/common/availability.h"
#include "app/common/dialogs.h"
#include "core/midi/midi_file.h"
#include "core/music/note_stream.h"
#include "core/music/pitch.h"

#include <QFile>
#include <QListWidget>
#include <QSpinBox>

#include <algorithm>
#include <exception>

namespace piano {

namespace {

const QString NO_NOTES_TITLE = QStringLiteral("No notes");
const QString NO_NOTES_TEXT = QStringLiteral("Select a MIDI chord (or type a chord name) first.");
const QString NO_SEQUENCE_TITLE = QStringLiteral("Arp");
const QString NO_SEQUENCE_TEXT =
    QStringLiteral("Could not build arpeggio sequence from the chosen chord.");

}  // namespace

// Notes are handed to the audio thread this far ahead of their frame: two blocks, plus room
// for a GUI thread that wakes late and for rendering the notes.
constexpr double ARP_LEAD_MS = 60.0;

void PianoWidget::_update_arp_step_ms()
{
    // Tempo falls back to 120 BPM when the spin box has not been built; the octave count is
    // truncated to an int before restyling.
    _arp->set_tempo(bpm_spin ? bpm_spin->value() : 120, sound::param_text(params, "arp_subdiv"));
    _arp->restyle(static_cast<int>(sound::param_trunc(params, "arp_octaves")),
                  sound::param_text(params, "arp_pattern"));
}

std::vector<std::string>
PianoWidget::_build_arp_sequence(const std::vector<std::string>& base_notes)
{
    // An empty input gives an empty sequence, which every caller here treats as "nothing to play".
    if (base_notes.empty())
        return {};
    const std::vector<std::string> fitted =
        _fit_notes_to_keyboard(base_notes, chord_oct_spin->value());
    const auto octaves = static_cast<int>(sound::param_trunc(params, "arp_octaves"));
    // The arpeggiator gets the keyboard's key test so it can check generated names against the
    // keys actually on screen.
    return _arp->build_sequence(fitted, octaves, sound::param_text(params, "arp_pattern"),
                                [this](const std::string& n) { return _keyboard->is_key(n); });
}

void PianoWidget::_start_arp_from_selection()
{
    // An empty selection is reported here; a selection that yields no sequence is reported by
    // start_arp instead.
    const std::vector<std::string> notes = _get_notes_from_selection();
    if (notes.empty()) {
        tonvale::dialogs().information(this, NO_NOTES_TITLE, NO_NOTES_TEXT);
        return;
    }
    start_arp(notes);
}

bool PianoWidget::start_arp(const std::vector<std::string>& chord_notes)
{
    // The sequence is built before anything is changed, so on failure the arpeggiator keeps its
    // previous output and tempo.
    std::vector<std::string> seq = _build_arp_sequence(chord_notes);
    if (seq.empty()) {
        tonvale::dialogs().information(this, NO_SEQUENCE_TITLE, NO_SEQUENCE_TEXT);
        return false;
    }
    _update_arp_step_ms();
    ArpOutput output;
    // The engine callbacks schedule notes and silence them only in the Arpeggio voice group, so
    // notes played by hand keep sounding.
    output.clock = [this] { return engine->start_clock(); };
    output.sample_rate = [this] { return engine->fs(); };
    output.schedule = [this](const std::string& name, double length_ms, std::int64_t frame) {
        engine->play_at(name, params, length_ms, frame, sound::VoiceGroup::Arpeggio);
    };
    output.silence = [this] { engine->silence(sound::VoiceGroup::Arpeggio); };
    // Worked example: at 48000 Hz with 256-frame blocks this is 2 * 256 + 48000 * 60 / 1000 = 512
    // + 2880 = 3392 frames ahead.
    output.lead_frames = 2 * static_cast<std::int64_t>(engine->block_frames()) +
                         static_cast<std::int64_t>(engine->fs() * ARP_LEAD_MS / 1000.0);
    _arp->set_output(std::move(output));
    // Letting go of the chord (choosing another clip, or none) is a release for the latch.
    if (midi_list)
        connect(midi_list, &QListWidget::itemSelectionChanged, _arp, &Arpeggiator::release,
                Qt::UniqueConnection);
    // The fitted base chord is passed next to the built sequence.
    const std::vector<std::string> fitted =
        _fit_notes_to_keyboard(chord_notes, chord_oct_spin->value());
    _arp->start_chord(std::move(seq), fitted,
                      static_cast<int>(sound::param_trunc(params, "arp_octaves")),
                      sound::param_text(params, "arp_pattern"),
                      [this](const std::string& n) { return _keyboard->is_key(n); });
    return true;
}

void PianoWidget::stop_arp() { _arp->stop(); }

void PianoWidget::_arp_tick() { _arp->tick(); }

void PianoWidget::_play_arp_step(const QString& name, double length_ms, int highlight_ms)
{
    const std::string note = name.toStdString();
    // A note outside the visible keys still sounds but gets no light.
    if (_keyboard->is_key(note))
        _keyboard->flash(note, highlight_ms);
    // On the audio clock the note was handed over ahead of time; this is only its light.
    if (!_arp->on_clock())
        engine->play(note, params, length_ms);
}

void PianoWidget::_save_arp_as_midi()
{
    tonvale::Dialogs& dialogs = tonvale::dialogs();
    // Both parsing pitches and writing the file need the theory library, so without it the export
    // stops with a warning.
    if (!tonvale::HAS_THEORY) {
        dialogs.warning(this, QStringLiteral("Music Theory Library Missing"),
                        QStringLiteral("The music theory library is not installed. "
                                       "It is needed to export MIDI."));
        return;
    }
    const std::vector<std::string> notes = _get_notes_from_selection();
    if (notes.empty()) {
        dialogs.information(this, NO_NOTES_TITLE, NO_NOTES_TEXT);
        return;
    }
    const std::vector<std::string> seq = _build_arp_sequence(notes);
    if (seq.empty()) {
        dialogs.information(this, NO_SEQUENCE_TITLE, NO_SEQUENCE_TEXT);
        return;
    }

    // BPM is clamped to at least 1. qlen turns the step from milliseconds into quarter notes: a
    // 250 ms step at 120 BPM is 0.25 * 120 / 60 = 0.5 quarters.
    const int bpm = std::max(1, bpm_spin->value());
    const double qlen = _arp->step_ms() / 1000.0 * bpm / 60.0;
    const double note_len = arp_export_note_quarters(qlen, sound::param_trunc(params, "arp_gate"));

    theory::NoteStream stream;
    stream.set_tempo(bpm);
    // The export always uses 4/4 and the BPM shown in the spin box.
    stream.set_time_signature(theory::TimeSignature{4, 4});
    double t = 0.0;
    for (const std::string& name : seq) {
        // A name that fails to parse is skipped without advancing t, so the following notes close
        // the gap instead of leaving a rest.
        try {
            stream.insert(t, theory::Note{theory::parse_pitch(name), note_len});
        } catch (const std::exception&) {
            continue;
        }
        t += qlen;
    }

    const QString path =
        dialogs.save_file(this, QStringLiteral("Save Arp as MIDI"), QStringLiteral("arp.mid"),
                          QStringLiteral("MIDI Files (*.mid)"));
    // A cancelled save dialog gives an empty path and nothing is written.
    if (path.isEmpty())
        return;
    try {
        // encodeName gives the path in the local file-system encoding for the std::string the
        // writer takes.
        theory::write_midi_file(stream, QFile::encodeName(path).toStdString());
        dialogs.information(this, QStringLiteral("Saved"),
                            QStringLiteral("Arp MIDI saved to:\n") + path);
    } catch (const std::exception& e) {
        dialogs.critical(this, QStringLiteral("Save Error"),
                         QStringLiteral("Could not save arp:\n") + QString::fromUtf8(e.what()));
    }
}

}  // namespace piano
