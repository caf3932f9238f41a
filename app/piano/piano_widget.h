#pragma once

#include "app/piano/arpeggiator.h"
#include "app/piano/keyboard_view.h"
#include "app/piano/midi_drop_list.h"
#include "app/piano/note_mapping.h"
#include "app/piano/piano_engine.h"
#include "core/sound/piano_params.h"

#include "core/music/pitch.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QThread;
class QTimer;

namespace midi_in {
class MidiInputBackend;
class MidiInputThread;
}  // namespace midi_in

namespace piano {

class ClipListPanel;
class EffectRack;
class KeyboardFocusGuard;
class InstrumentLoader;
class MidiInputController;
class PianoKey;

// The piano panel: the controls, the audio engine, the parameter table and the open effect
// dialogs, composed with the keyboard view, the arpeggiator, the clip panel and (when built)
// the MIDI input controller. Its own operations are thin entry points that wire those parts
// to the engine and the buttons.
class PianoWidget : public QWidget {
    Q_OBJECT
public:
    explicit PianoWidget(int start_octave = 3, int num_octaves = 2, QWidget* parent = nullptr);
    ~PianoWidget() override;

    using BlackKey = KeyboardView::BlackKey;

    // Keys and layout; the keys live in the keyboard view.
    std::unique_ptr<PianoEngine> engine;
    KeyboardView* keyboard() const { return _keyboard; }
    int start_octave() const { return _keyboard->start_octave(); }
    int num_octaves() const { return _keyboard->num_octaves(); }
    const std::vector<PianoKey*>& white_buttons() const { return _keyboard->white_keys(); }
    const std::vector<BlackKey>& black_buttons() const { return _keyboard->black_keys(); }
    const std::map<std::string, PianoKey*>& key_map() const { return _keyboard->key_map(); }

    QComboBox* instrument_combo = nullptr;
    QSpinBox* start_oct_spin = nullptr;
    QSpinBox* num_oct_spin = nullptr;
    QSpinBox* bpm_spin = nullptr;
    QSlider* master_slider = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* keys_container = nullptr;
    QSpinBox* chord_oct_spin = nullptr;
    // Which computer keys play which notes, and the octave-shift keys.
    QLabel* keyboard_hint = nullptr;

    void _init_ui();
    // In a window of its own the keys fill the width of the key area: their width, and when
    // the window is resized the number of octaves, follow it. Off for a bare panel.
    void set_keys_follow_width(bool on);
    void _clear_keys();
    void _build_keys();
    void reposition_black_keys();
    // Starts loading the instrument in the background; instrumentLoaded follows.
    void switch_instrument(const QString& name);
    // The instrument's loading state, shown beside the combo.
    QLabel* instrument_status = nullptr;
    bool instrument_loading() const;
    // Runs the event loop until the instrument load is done; false on timeout.
    bool wait_for_instrument(int timeout_ms = 30000);
    void _on_range_changed(int value);
    void _on_key_clicked(const std::string& p_name);

    // Computer-keyboard play.
    const QStringList& _kb_white() const { return _keyboard->white_key_texts(); }
    const QStringList& _kb_black() const { return _keyboard->black_key_texts(); }
    const QSet<QString>& _kb_pressed() const { return _keyboard->held_key_texts(); }

    // Note mapping onto the visible keys.
    std::optional<std::string> _midi_note_to_key_name(int mn) const;
    std::vector<std::string> _fit_notes_to_keyboard(const std::vector<std::string>& names,
                                                    int prefer_oct) const;
    std::vector<std::string> _derive_pitches_from_chord_name(const std::string& chord_name,
                                                             int default_oct) const;

    // Parameters and effect dialogs: the rack keeps them; these read and write through it.
    EffectRack* const effect_rack;
    const sound::PianoParams& params;
    const std::map<std::string, QPointer<QDialog>>& _dialogs;

    void _set_param(const std::string& key, const sound::ParamValue& value);
    void _open_dialog(const std::string& key, QPushButton* btn);

    // MIDI input; the container is built always and shown only with the MIDI-input layer.
    QWidget* midi_controls_container = nullptr;
    QComboBox* midi_combo = nullptr;
    QPushButton* midi_refresh_btn = nullptr;
    QPushButton* midi_connect_btn = nullptr;
    QPushButton* midi_disconnect_btn = nullptr;
    QLabel* midi_status = nullptr;
    midi_in::MidiInputThread* _midi_thread() const;
    bool _midi_connected() const;

    void _populate_midi_devices();
    void _connect_midi();
    void _disconnect_midi();
    // time_ns: when the note came (steady clock); 0 plays it at once.
    void _on_midi_note_on(int midi_note, int velocity, qint64 time_ns = 0);
    void _on_midi_note_off(int midi_note, int velocity);
    // The MIDI system the panel lists and reads.
    std::shared_ptr<midi_in::MidiInputBackend> midi_backend();

    // Clips; the clip area is its own panel, the actions on a clip their own class.
    ClipListPanel* clip_panel() const { return _clips; }
    MidiDropList* midi_list = nullptr;
    QPushButton* play_midi_btn = nullptr;
    QPushButton* play_chord_btn = nullptr;
    QPushButton* copy_chord_btn = nullptr;
    QPushButton* save_selected_btn = nullptr;

    void _play_selected_midi();
    void _play_selected_chord();
    void _copy_selected_chord_name();
    void _save_selected_midi_as();

    ClipInfo _parse_midi_clip(const QString& file_path) const;
    ClipInfo _parse_chord_text(const QString& text) const;
    MidiClipItem* _get_selected_midi_item() const;
    std::vector<std::string> _get_notes_from_selection() const;
    std::optional<std::string>
    _infer_chord_name_from_pitches(const std::vector<theory::Pitch>& pitches) const;

    // Arpeggiator.
    QPushButton* start_arp_btn = nullptr;
    QPushButton* stop_arp_btn = nullptr;
    QPushButton* save_arp_btn = nullptr;
    Arpeggiator* arpeggiator() const { return _arp; }
    QTimer* _arp_timer() const { return _arp->timer(); }
    bool _arp_running() const { return _arp->isRunning(); }
    const std::vector<std::string>& _arp_seq() const { return _arp->sequence(); }
    int _arp_index() const { return _arp->index(); }
    double _arp_step_ms() const { return _arp->step_ms(); }

    void _update_arp_step_ms();
    std::vector<std::string> _build_arp_sequence(const std::vector<std::string>& base_notes);
    void _start_arp_from_selection();
    // False, after telling the user, when the notes give no sequence.
    bool start_arp(const std::vector<std::string>& chord_notes);
    void stop_arp();
    void _arp_tick();
    void _save_arp_as_midi();

signals:
    // The NoteName of a clicked key; emitted only with the music-theory facility.
    void notePlayed(const QString& note);
    // The instrument's notes are in the engine and play from now on.
    void instrumentLoaded(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* _build_top_bar();
    QLabel* _build_instrument_status();
    void _fill_instrument_combo();
    InstrumentLoader* _loader();
    void _show_instrument_status(const QString& text);
    QWidget* _build_midi_controls();
    QWidget* _build_launcher_row();
    QWidget* _build_clip_box();
    void _on_param_changed(const std::string& key);
    void _play_key_from_keyboard(const QString& name);
    void _play_arp_step(const QString& name, double length_ms, int highlight_ms);
    void _shutdown_midi_layer();
    // The MIDI panel's tooltip states the input latency.
    void _show_midi_latency();
    void _update_keyboard_hint();
    // After a choice in a combo box the arrow keys go back to the panel.
    void _return_focus_after_choice(QComboBox* combo);

    InstrumentLoader* _instrument_loader = nullptr;
    KeyboardView* _keyboard = nullptr;
    Arpeggiator* _arp = nullptr;
    ClipListPanel* _clips = nullptr;
    MidiInputController* _midi = nullptr;
    KeyboardFocusGuard* _focus_guard = nullptr;
    bool _keys_follow_width = false;
};

}  // namespace piano
