/*
 * Builds the MIDI-input control row: a label, a device combo, Refresh, Connect and Disconnect
 * buttons and a status label. The widgets are always created and owned through the container.
 * Without MIDI input support the container is hidden and nullptr returned, so the caller has
 * nothing to place; otherwise the device list is filled and the buttons are wired to the input
 * handlers.
 */
#include "piano_widget/piano_widget.h"

#include "common/availability.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace piano {

QWidget* PianoWidget::_build_midi_controls()
{
    midi_controls_container = new QWidget(this);
    auto* row = new QHBoxLayout(midi_controls_container);
    row->setContentsMargins(8, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("MIDI In:")));
    midi_combo = new QComboBox();
    // A refresh may bring longer device names; the combo grows with them.
    midi_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(midi_combo);
    midi_refresh_btn = new QPushButton(QStringLiteral("Refresh"));
    midi_connect_btn = new QPushButton(QStringLiteral("Connect"));
    midi_disconnect_btn = new QPushButton(QStringLiteral("Disc"));
    // Nothing is connected yet; _start_midi_reader and _show_midi_disconnected toggle the two
    // buttons.
    midi_disconnect_btn->setEnabled(false);
    row->addWidget(midi_refresh_btn);
    row->addWidget(midi_connect_btn);
    row->addWidget(midi_disconnect_btn);
    midi_status = new QLabel(QStringLiteral("⏺ Not connected"));
    row->addWidget(midi_status);

    if (!tonvale::HAS_MIDI_INPUT) {
        midi_controls_container->hide();
        return nullptr;
    }
    _populate_midi_devices();
    connect(midi_refresh_btn, &QPushButton::clicked, this, &PianoWidget::_populate_midi_devices);
    connect(midi_connect_btn, &QPushButton::clicked, this, &PianoWidget::_connect_midi);
    connect(midi_disconnect_btn, &QPushButton::clicked, this, &PianoWidget::_disconnect_midi);
    return midi_controls_container;
}

}  // namespace piano
