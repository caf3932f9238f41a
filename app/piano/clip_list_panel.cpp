/*
 * Builds the clip panel's widgets and handles the one action it owns, a typed chord name. The
 * constructor stacks a wrapping title row (title, chord-octave box, chord field and a hidden
 * message label), then the drop list made with both parse callbacks, then a wrapping row of
 * buttons it only creates. Enter in the chord field runs add_typed_chord, which asks the list's
 * chord callback whether the text names a chord before asking the list to add it; editing the
 * field hides the message again.
 */
#include "app/piano/clip_list_panel.h"

#include "app/piano/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace piano {

ClipListPanel::ClipListPanel(MidiDropList::ParseCallback parse_cb,
                             MidiDropList::ChordParseCallback chord_parse_cb, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // Wraps in a narrow window; each label stays with its field.
    auto* title_row = new FlowLayout();
    title_row->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("MIDI CLIPS (drop .mid or chord name here)"));
    title->setObjectName(QStringLiteral("sectionTitle"));
    title_row->addWidget(title);
    auto* octave = new QHBoxLayout();
    octave->addWidget(new QLabel(QStringLiteral("Chord Octave")));
    _chord_octave = new QSpinBox();
    // Read back through chord_octave(); any octave from 0 to 8, starting at 4.
    _chord_octave->setRange(0, 8);
    _chord_octave->setValue(4);
    octave->addWidget(_chord_octave);
    title_row->addLayout(octave);
    auto* chord = new QHBoxLayout();
    chord->addWidget(new QLabel(QStringLiteral("Chord:")));
    _chord_field = new QLineEdit();
    _chord_field->setObjectName(QStringLiteral("chordNameField"));
    _chord_field->setPlaceholderText(QStringLiteral("Am7, then Enter"));
    _chord_field->setClearButtonEnabled(true);
    _chord_field->setToolTip(
        QStringLiteral("Type a chord name and press Enter to add it as a clip"));
    connect(_chord_field, &QLineEdit::returnPressed, this, [this] { add_typed_chord(); });
    chord->addWidget(_chord_field);
    title_row->addLayout(chord);
    _chord_message = new QLabel();
    _chord_message->setObjectName(QStringLiteral("chordFieldMessage"));
    _chord_message->setVisible(false);
    // textEdited fires only for the user's own edits, so the clear() in add_typed_chord does not
    // trigger it; the next keystroke after a refusal hides the message.
    connect(_chord_field, &QLineEdit::textEdited, _chord_message, &QLabel::hide);
    title_row->addWidget(_chord_message);
    title_row->addStretch();
    layout->addLayout(title_row);

    // Made without a parent; addWidget below reparents it into this panel. The chord callback
    // moved into it is the one add_typed_chord later calls through _list.
    _list = new MidiDropList(nullptr, std::move(parse_cb), std::move(chord_parse_cb));
    _list->setMinimumHeight(160);
    // Widens freely but keeps whatever vertical policy the list already has.
    _list->setSizePolicy(QSizePolicy::Expanding, _list->sizePolicy().verticalPolicy());
    layout->addWidget(_list);

    auto* controls = new FlowLayout();
    // Each button is appended to the flow row as it is made, so the order of the calls below is
    // the order on screen.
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

MidiClipItem* ClipListPanel::add_typed_chord()
{
    // Blank or whitespace-only text does nothing and shows no message.
    const QString text = _chord_field->text().trimmed();
    if (text.isEmpty())
        return nullptr;
    // Only a name that gives notes becomes a clip; a typo stays in the field to be mended.
    ClipInfo info;
    // A missing callback and a callback that throws both become an empty ClipInfo, which the test
    // below turns into the refusal message.
    try {
        info = _list->_chord_parse_cb ? _list->_chord_parse_cb(text) : ClipInfo{};
    } catch (const std::exception&) {
        info = ClipInfo{};
    }
    // A chord name alone is not enough; the name must also yield at least one note.
    if (!info.chord_name || info.note_names.empty()) {
        _chord_message->setText(QStringLiteral("“%1” is not a chord name").arg(text));
        _chord_message->setVisible(true);
        return nullptr;
    }
    // The list builds the clip from the text itself; if it returns null, the field and message
    // stay as they were.
    MidiClipItem* clip = _list->add_chord_text(text);
    if (!clip)
        return nullptr;
    _chord_message->setVisible(false);
    _chord_field->clear();
    // Emitted only after the field is cleared, so receivers see an empty field.
    emit chordTyped(clip);
    return clip;
}

int ClipListPanel::chord_octave() const { return _chord_octave->value(); }

MidiClipItem* ClipListPanel::selected_clip() const
{
    QListWidgetItem* item = _list->currentItem();
    // The list may hold items of other types, so the type check must come before the static_cast.
    if (!item || item->type() != MidiClipItem::ITEM_TYPE)
        return nullptr;
    return static_cast<MidiClipItem*>(item);
}

}  // namespace piano
