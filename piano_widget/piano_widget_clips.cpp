/*
 * Builds the clip section of the piano widget: a title row with the Chord Octave box, the drop
 * list and a row of buttons. The list gets two callbacks that turn a dropped file or dropped text
 * into a ClipInfo through the widget's own parsers. Each button is wired straight to a PianoWidget
 * member that takes no arguments, and every created button is kept in a member pointer.
 */
#include "piano_widget/piano_widget.h"

#include "piano_widget/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace piano {

QWidget* PianoWidget::_build_clip_box()
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* title_row = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("MIDI CLIPS (drop .mid or chord name here)"));
    title->setObjectName(QStringLiteral("sectionTitle"));
    title_row->addWidget(title);
    title_row->addSpacing(20);
    title_row->addWidget(new QLabel(QStringLiteral("Chord Octave")));
    // Octaves 0 to 8, starting at 4; chord text parsing and note selection read this box.
    chord_oct_spin = new QSpinBox();
    chord_oct_spin->setRange(0, 8);
    chord_oct_spin->setValue(4);
    title_row->addWidget(chord_oct_spin);
    title_row->addStretch();
    layout->addLayout(title_row);

    // The list is created without a parent; adding it to the layout places it in box.
    midi_list = new MidiDropList(
        nullptr, [this](const QString& path) { return _parse_midi_clip(path); },
        [this](const QString& text) { return _parse_chord_text(text); });
    midi_list->setMinimumHeight(160);
    midi_list->setSizePolicy(QSizePolicy::Expanding, midi_list->sizePolicy().verticalPolicy());
    layout->addWidget(midi_list);

    auto* controls = new FlowLayout();
    // clicked carries a bool that Qt drops when connecting to a member with no arguments, which
    // every op here is.
    auto add_button = [this, controls](const QString& text, void (PianoWidget::*op)()) {
        auto* btn = new QPushButton(text);
        btn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        connect(btn, &QPushButton::clicked, this, op);
        controls->addWidget(btn);
        return btn;
    };
    // Buttons appear in the order added, with spacing separating the play, save and arpeggiator
    // groups.
    play_midi_btn = add_button(QStringLiteral("Play MIDI (system)"), &PianoWidget::_play_selected_midi);
    play_chord_btn =
        add_button(QStringLiteral("Play Chord (Piano)"), &PianoWidget::_play_selected_chord);
    copy_chord_btn =
        add_button(QStringLiteral("Copy Chord Name"), &PianoWidget::_copy_selected_chord_name);
    controls->addSpacing(10);
    save_selected_btn =
        add_button(QStringLiteral("Save Selected As…"), &PianoWidget::_save_selected_midi_as);
    controls->addSpacing(10);
    start_arp_btn = add_button(QStringLiteral("Start Arp"), &PianoWidget::_start_arp_from_selection);
    stop_arp_btn = add_button(QStringLiteral("Stop Arp"), &PianoWidget::stop_arp);
    save_arp_btn = add_button(QStringLiteral("Save Arp as MIDI…"), &PianoWidget::_save_arp_as_midi);
    controls->addStretch();
    layout->addLayout(controls);
    return box;
}

}  // namespace piano
