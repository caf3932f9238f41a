#include "app/piano/clip_list_panel.h"

#include "app/piano/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

namespace piano {

ClipListPanel::ClipListPanel(MidiDropList::ParseCallback parse_cb,
                             MidiDropList::ChordParseCallback chord_parse_cb, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* title_row = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("MIDI CLIPS (drop .mid or chord name here)"));
    title->setObjectName(QStringLiteral("sectionTitle"));
    title_row->addWidget(title);
    title_row->addSpacing(20);
    title_row->addWidget(new QLabel(QStringLiteral("Chord Octave")));
    _chord_octave = new QSpinBox();
    _chord_octave->setRange(0, 8);
    _chord_octave->setValue(4);
    title_row->addWidget(_chord_octave);
    title_row->addStretch();
    layout->addLayout(title_row);

    _list = new MidiDropList(nullptr, std::move(parse_cb), std::move(chord_parse_cb));
    _list->setMinimumHeight(160);
    _list->setSizePolicy(QSizePolicy::Expanding, _list->sizePolicy().verticalPolicy());
    layout->addWidget(_list);

    auto* controls = new FlowLayout();
    auto add_button = [controls](const QString& text) {
        auto* btn = new QPushButton(text);
        btn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        controls->addWidget(btn);
        return btn;
    };
    _play_midi = add_button(QStringLiteral("Play MIDI (system)"));
    _play_chord = add_button(QStringLiteral("Play Chord (Piano)"));
    _copy_chord = add_button(QStringLiteral("Copy Chord Name"));
    controls->addSpacing(10);
    _save_selected = add_button(QStringLiteral("Save Selected As…"));
    controls->addSpacing(10);
    _start_arp = add_button(QStringLiteral("Start Arp"));
    _stop_arp = add_button(QStringLiteral("Stop Arp"));
    _save_arp = add_button(QStringLiteral("Save Arp as MIDI…"));
    controls->addStretch();
    layout->addLayout(controls);
}

int ClipListPanel::chord_octave() const { return _chord_octave->value(); }

MidiClipItem* ClipListPanel::selected_clip() const
{
    QListWidgetItem* item = _list->currentItem();
    if (!item || item->type() != MidiClipItem::ITEM_TYPE)
        return nullptr;
    return static_cast<MidiClipItem*>(item);
}

}  // namespace piano
