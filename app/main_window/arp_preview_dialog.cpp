/*
 * Runs the arpeggio preview window. The combos, sliders and BPM field only set `_is_dirty` when
 * they change. `_build_stream` reads them into `ArpSettings` when it runs, parses each chord name,
 * and passes the list to `build_arp_stream` with the dialog's own random engine. Refresh, Play,
 * Open in MIDI Player and Save all call `_build_stream`, so they share `_cached_stream` until a
 * control changes. The constructor finishes with one refresh, so the step list is filled before
 * the dialog is first shown.
 */
#include "arp_preview_dialog.h"

#include "app/common/availability.h"
#include "app/common/dialogs.h"
#include "app/common/midi_save.h"
#include "app/common/system_player.h"
#include "app_constants.h"
#include "core/midi/midi_file.h"
#include "progression.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <exception>

namespace tonvale {

// An analyzed tempo of zero or below falls back to `DEFAULT_BPM`, so the BPM field never starts at
// 0. The random engine is seeded once from `std::random_device` and lives as long as the dialog.
ArpPreviewDialog::ArpPreviewDialog(QWidget* parent, const QStringList& chords, int analyzed_bpm,
                                   PlayInside play_inside_fn)
    : QDialog(parent), chords_list(chords),
      default_bpm(analyzed_bpm > 0 ? analyzed_bpm : DEFAULT_BPM), _rng(std::random_device{}()),
      play_inside(std::move(play_inside_fn))
{
    setWindowTitle(QStringLiteral("Arpeggiator Preview & Export"));
    setMinimumWidth(600);
    auto* layout = new QVBoxLayout(this);

    auto* settings_group = new QGroupBox(QStringLiteral("Arpeggiator Settings"));
    auto* columns = new QHBoxLayout(settings_group);
    auto* left = new QVBoxLayout();
    // `_create_combo` picks the member that receives each combo from the label text, lowercased.
    // Renaming "Pattern", "Subdivision" or "Octaves" here leaves that member unset.
    left->addLayout(_create_combo(QStringLiteral("Pattern"),
                                  {QStringLiteral("Up"), QStringLiteral("Down"),
                                   QStringLiteral("UpDown"), QStringLiteral("Random")},
                                  QStringLiteral("Up")));
    left->addLayout(
        _create_combo(QStringLiteral("Subdivision"),
                      {QStringLiteral("1/4"), QStringLiteral("1/8"), QStringLiteral("1/8T"),
                       QStringLiteral("1/16"), QStringLiteral("1/32")},
                      QStringLiteral("1/8")));
    left->addLayout(_create_combo(
        QStringLiteral("Octaves"),
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")},
        QStringLiteral("1")));
    auto* right = new QVBoxLayout();
    // Gate runs 10–100 and Swing 0–75; the starting values 80 and 0 match the defaults in
    // `ArpSettings`.
    right->addLayout(_create_slider(QStringLiteral("Gate"), 10, 100, 80));
    right->addLayout(_create_slider(QStringLiteral("Swing"), 0, 75, 0));
    right->addLayout(_create_bpm_input());
    columns->addLayout(left);
    columns->addLayout(right);
    layout->addWidget(settings_group);

    steps_list = new QListWidget();
    steps_list->setMinimumHeight(200);
    layout->addWidget(steps_list);

    auto* buttons = new QHBoxLayout();
    refresh_btn = new QPushButton(QStringLiteral("Refresh"));
    play_btn = new QPushButton(QStringLiteral("Play"));
    save_btn = new QPushButton(QStringLiteral("Save MIDI…"));
    buttons->addWidget(refresh_btn);
    buttons->addStretch();
    buttons->addWidget(play_btn);
    // The extra button exists only when a built-in player was given; otherwise
    // `open_in_player_btn` stays null and Play itself hands the stream to the desktop player.
    if (play_inside) {
        open_in_player_btn = new QPushButton(QStringLiteral("Open in MIDI Player"));
        buttons->addWidget(open_in_player_btn);
        connect(open_in_player_btn, &QPushButton::clicked, this,
                &ArpPreviewDialog::open_in_system_player);
    }
    buttons->addWidget(save_btn);
    layout->addLayout(buttons);

    connect(refresh_btn, &QPushButton::clicked, this, &ArpPreviewDialog::refresh_preview);
    connect(play_btn, &QPushButton::clicked, this, &ArpPreviewDialog::play_preview);
    connect(save_btn, &QPushButton::clicked, this, &ArpPreviewDialog::save_preview);

    // `_is_dirty` starts true, so this first call always builds.
    refresh_preview();
}

// Each combo gets an object name such as "pattern_combo". An empty `default_item` keeps the first
// entry selected.
QHBoxLayout* ArpPreviewDialog::_create_combo(const QString& label, const QStringList& items,
                                             const QString& default_item)
{
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(label + QLatin1Char(':')));
    auto* combo = new QComboBox();
    combo->addItems(items);
    // For this non-editable combo, this selects the entry with matching text.
    if (!default_item.isEmpty())
        combo->setCurrentText(default_item);
    combo->setObjectName(label.toLower() + QStringLiteral("_combo"));
    row->addWidget(combo);
    // Connected after the initial value, so building the dialog marks nothing.
    connect(combo, &QComboBox::currentTextChanged, this, &ArpPreviewDialog::_mark_dirty);

    const QString key = label.toLower();
    if (key == QStringLiteral("pattern"))
        pattern_combo = combo;
    else if (key == QStringLiteral("subdivision"))
        subdivision_combo = combo;
    else if (key == QStringLiteral("octaves"))
        octaves_combo = combo;
    return row;
}

// The object name, such as "gate_slider_widget", matches the member the slider is stored in below.
// The value label shows the position as a percentage.
QHBoxLayout* ArpPreviewDialog::_create_slider(const QString& label, int min_val, int max_val,
                                              int default_val)
{
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(label + QLatin1Char(':')));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(min_val, max_val);
    slider->setValue(default_val);
    slider->setObjectName(label.toLower() + QStringLiteral("_slider_widget"));
    auto* value_label = new QLabel(QStringLiteral("%1%").arg(default_val));
    row->addWidget(slider);
    row->addWidget(value_label);
    connect(slider, &QSlider::valueChanged, value_label,
            [value_label](int value) { value_label->setText(QStringLiteral("%1%").arg(value)); });
    connect(slider, &QSlider::valueChanged, this, &ArpPreviewDialog::_mark_dirty);

    const QString key = label.toLower();
    if (key == QStringLiteral("gate"))
        gate_slider_widget = slider;
    else if (key == QStringLiteral("swing"))
        swing_slider_widget = slider;
    return row;
}

QHBoxLayout* ArpPreviewDialog::_create_bpm_input()
{
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("BPM:")));
    // The field takes any text; `parse_bpm_text` checks it only when a build runs.
    bpm_edit = new QLineEdit(QString::number(default_bpm));
    bpm_edit->setObjectName(QStringLiteral("bpm_edit"));
    bpm_edit->setFixedWidth(50);
    row->addWidget(bpm_edit);
    row->addStretch();
    connect(bpm_edit, &QLineEdit::textChanged, this, &ArpPreviewDialog::_mark_dirty);
    return row;
}

void ArpPreviewDialog::_mark_dirty() { _is_dirty = true; }

// The BPM text is the only setting that can be rejected, because the other controls offer fixed
// choices. For example, " 140 " gives 140, while "fast" shows a warning and returns nothing.
std::optional<theory::NoteStream> ArpPreviewDialog::_build_stream()
{
    // A cached stream is reused only while no control has changed since it was built.
    if (!_is_dirty && _cached_stream)
        return _cached_stream;
    if (!HAS_THEORY) {
        dialogs().critical(
            this, QStringLiteral("Error"),
            QStringLiteral("The music theory library is required for the arpeggiator."));
        return std::nullopt;
    }

    ArpSettings settings;
    settings.pattern = pattern_combo->currentText();
    settings.subdivision = subdivision_combo->currentText();
    settings.gate = gate_slider_widget->value();
    settings.swing = swing_slider_widget->value();
    // The octave choices are the fixed texts "1" to "4", so this gives 1–4.
    settings.octaves = octaves_combo->currentText().toInt();
    const std::optional<int> bpm = parse_bpm_text(bpm_edit->text());
    // On a rejected BPM, `_is_dirty` stays true and the old cache stays in place, so the next call
    // reads the field again.
    if (!bpm) {
        dialogs().warning(this, QStringLiteral("Invalid Input"),
                          QStringLiteral("Ensure all settings are valid."));
        return std::nullopt;
    }
    settings.bpm = *bpm;

    std::vector<std::optional<theory::Chord>> chords;
    chords.reserve(static_cast<std::size_t>(chords_list.size()));
    // A name that fails to parse is kept as an empty entry in its position rather than dropped.
    for (const QString& name : chords_list)
        chords.push_back(parse_chord_text(name));

    // The result is cached before the dirty flag is cleared. A "Random" order is drawn only here,
    // so later calls repeat it until a control changes.
    _cached_stream = build_arp_stream(chords, settings, _rng);
    _is_dirty = false;
    return _cached_stream;
}

void ArpPreviewDialog::refresh_preview()
{
    // Clearing first means a failed build leaves only the placeholder line, not stale steps.
    steps_list->clear();
    const auto stream = _build_stream();
    if (!stream || !stream->has_notes()) {
        steps_list->addItem(QStringLiteral("(No notes generated)"));
        return;
    }
    // `arp_step_lines` stops at `ARP_MAX_LIST_LINES`, so a long arpeggio shows fewer lines than it
    // has notes.
    steps_list->addItems(arp_step_lines(*stream));
}

void ArpPreviewDialog::play_preview()
{
    // Without a built-in player, Play behaves exactly like Open in MIDI Player.
    if (!play_inside) {
        open_in_system_player();
        return;
    }
    const auto stream = _build_stream();
    if (!stream || !stream->has_notes()) {
        dialogs().information(this, QStringLiteral("Nothing to Play"),
                              QStringLiteral("Arpeggio is empty."));
        return;
    }
    // Uses the stream's own tempo if it has one, else the dialog's starting BPM. An empty returned
    // text means playback worked.
    const QString problem = play_inside(*stream, stream->tempo().value_or(default_bpm));
    if (!problem.isEmpty())
        dialogs().critical(this, QStringLiteral("Playback Error"),
                           QStringLiteral("Could not play the arpeggio:\n") + problem);
}

void ArpPreviewDialog::open_in_system_player()
{
    const auto stream = _build_stream();
    if (!stream || !stream->has_notes()) {
        dialogs().information(this, QStringLiteral("Nothing to Play"),
                              QStringLiteral("Arpeggio is empty."));
        return;
    }
    // Only `std::exception` failures from the hand-off are turned into an error box.
    try {
        play_with_system_player(*stream);
    } catch (const std::exception& e) {
        dialogs().critical(this, QStringLiteral("Playback Error"),
                           QStringLiteral("Could not play the arpeggio:\n") +
                               QString::fromUtf8(e.what()));
    }
}

void ArpPreviewDialog::save_preview()
{
    const auto stream = _build_stream();
    if (!stream || !stream->has_notes()) {
        dialogs().information(this, QStringLiteral("Nothing to Save"),
                              QStringLiteral("Arpeggio is empty."));
        return;
    }
    // "arpeggio.mid" is the file name the save dialog suggests.
    save_stream_with_dialog(this, *stream, QStringLiteral("Save Arp as MIDI"),
                            QStringLiteral("arpeggio.mid"));
}

}  // namespace tonvale
