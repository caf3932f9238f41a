#pragma once

#include "arp_builder.h"
#include "core/music/note_stream.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>
#include <random>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;

namespace tonvale {

// Turns a copy of the progression into an arpeggio, lists its steps, plays
// it and saves it. Refresh, Play and Save share one build until a control
// changes, so a "Random" order stays the same across the three.
class ArpPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // Sounds a stream inside the program and returns why it could not, or an empty text.
    using PlayInside = std::function<QString(const theory::NoteStream&, double bpm)>;

    // With `play_inside`, "Play" sounds the arpeggio through it and "Open in MIDI Player"
    // hands it to the desktop's player; without, "Play" does the hand-off.
    ArpPreviewDialog(QWidget* parent, const QStringList& chords_list, int analyzed_bpm,
                     PlayInside play_inside = {});

    QStringList chords_list;
    int default_bpm = 120;
    bool _is_dirty = true;
    std::optional<theory::NoteStream> _cached_stream;
    std::mt19937 _rng;

    QComboBox* pattern_combo = nullptr;
    QComboBox* subdivision_combo = nullptr;
    QComboBox* octaves_combo = nullptr;
    QSlider* gate_slider_widget = nullptr;
    QSlider* swing_slider_widget = nullptr;
    QLineEdit* bpm_edit = nullptr;
    QListWidget* steps_list = nullptr;
    QPushButton* refresh_btn = nullptr;
    QPushButton* play_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* open_in_player_btn = nullptr;  // only with a built-in player
    PlayInside play_inside;

    static double _subdiv_to_qlen(const QString& subdiv) { return subdiv_to_qlen(subdiv); }

    // The cached stream while no control changed, else a new build; nothing
    // when the settings cannot be read or the music-theory facility is missing.
    std::optional<theory::NoteStream> _build_stream();

public slots:
    void _mark_dirty();
    void refresh_preview();
    void play_preview();
    void open_in_system_player();
    void save_preview();

private:
    QHBoxLayout* _create_combo(const QString& label, const QStringList& items,
                               const QString& default_item = QString());
    QHBoxLayout* _create_slider(const QString& label, int min_val, int max_val, int default_val);
    QHBoxLayout* _create_bpm_input();
};

}  // namespace tonvale
