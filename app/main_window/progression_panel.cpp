#include "progression_panel.h"

#include "chord_progression_list.h"
#include "app/common/availability.h"
#include "app/common/dialogs.h"
#include "app/common/midi_save.h"
#include "app/common/system_player.h"
#include "tonvale_gui.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <exception>

namespace tonvale {

QString transposition_text(int semitones) { return QString::asprintf("%+d st", semitones); }

ProgressionPanel::ProgressionPanel(TonvaleGUI* window) : QObject(window), window_(window) {}

void ProgressionPanel::add_effects_to(QVBoxLayout* layout)
{
    effects_group_ = new QGroupBox(QStringLiteral("MIDI Effects"));
    effects_group_->setCheckable(true);
    effects_group_->setChecked(true);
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

    connect(transpose_slider_, &QSlider::valueChanged, this,
            &ProgressionPanel::_show_transposition);
}

void ProgressionPanel::add_list_to(QVBoxLayout* layout)
{
    layout->addWidget(new QLabel(QStringLiteral("Current Progression (Drag to export MIDI)")));
    list_ = new ChordProgressionList(window_);
    layout->addWidget(list_);
}

QHBoxLayout* ProgressionPanel::create_actions_row(bool with_piano_button)
{
    auto* row = new QHBoxLayout();
    if (with_piano_button) {
        open_piano_button_ = new QPushButton(QStringLiteral("Open Piano"));
        row->addWidget(open_piano_button_);
    }
    add_chord_button_ = new QPushButton(QStringLiteral("Add Chord"));
    row->addWidget(add_chord_button_);
    row->addStretch();
    arpeggiate_button_ = new QPushButton(QStringLiteral("Arpeggiate…"));
    play_button_ = new QPushButton(QStringLiteral("Play"));
    save_button_ = new QPushButton(QStringLiteral("Save"));
    row->addWidget(arpeggiate_button_);
    row->addWidget(play_button_);
    row->addWidget(save_button_);

    connect(add_chord_button_, &QPushButton::clicked, this, &ProgressionPanel::add_chord);
    connect(play_button_, &QPushButton::clicked, this, &ProgressionPanel::play);
    connect(save_button_, &QPushButton::clicked, this, &ProgressionPanel::save);
    return row;
}

QStringList ProgressionPanel::chords() const
{
    QStringList names;
    for (int row = 0; row < list_->count(); ++row)
        names.append(list_->item(row)->text());
    return names;
}

void ProgressionPanel::set_chords(const QStringList& chord_names)
{
    list_->clear();
    for (const QString& name : chord_names)
        list_->addItem(new ChordItem(name));
}

void ProgressionPanel::add_chord() { list_->addItem(new ChordItem(QStringLiteral("Cmaj7"))); }

MidiEffectSettings ProgressionPanel::effect_settings() const
{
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
    const theory::NoteStream stream = build_progression_stream(chords());
    if (!stream_has_content(&stream))
        return std::nullopt;
    return apply_effects(stream);
}

void ProgressionPanel::play()
{
    const auto stream = progression_stream();
    if (!stream) {
        dialogs().information(window_, QStringLiteral("Nothing to Play"),
                              QStringLiteral("The progression is empty or invalid."));
        return;
    }
    try {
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
