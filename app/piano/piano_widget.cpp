/*
 * Builds the piano panel: a top bar of instrument, MIDI, range, tempo and volume controls, the
 * scrolling keyboard, a hint line for the typing keys, and the launcher and clip rows. Clicked and
 * typed keys from KeyboardView, parameter changes from EffectRack and steps from Arpeggiator all
 * come back to PianoWidget slots. params and _dialogs are read from the effect rack in the
 * initialiser list, and the keyboard and arpeggiator exist before _init_ui builds the widgets
 * around them. Closing the panel disconnects MIDI and shuts the MIDI layer down before the default
 * close handling.
 */
#include "app/piano/piano_widget.h"

#include "app/piano/effect_rack.h"
#include "app/piano/flow_layout.h"
#include "app/piano/keyboard_focus_guard.h"
#include "app/piano/piano_constants.h"
#include "app/piano/piano_key.h"
#include "core/sound/effect_params.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace piano {

namespace {

// QLabel's own measure of wrapped text can come out a pixel short of its lines, which cuts
// the last line's descenders.
class WrappedLabel : public QLabel {
public:
    WrappedLabel() { setWordWrap(true); }

    // Measures the text wrapped to the width left after the margins, inside a rectangle 2^20
    // pixels tall so height never limits it, and never returns less than Qt's own answer.
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        // max(1, …) keeps the rectangle at least one pixel wide when width is smaller than the
        // margins.
        const int text_width = std::max(1, width - m.left() - m.right() - 2 * margin());
        const QRect lines = fontMetrics().boundingRect(QRect(0, 0, text_width, 1 << 20),
                                                       Qt::TextWordWrap | alignment(), text());
        return std::max(QLabel::heightForWidth(width),
                        lines.height() + m.top() + m.bottom() + 2 * margin());
    }

    // Qt guesses a wrapped label's narrowest width from the text's length; the widest word is
    // the real limit, and the guess kept a narrow window from opening beside the main window.
    QSize minimumSizeHint() const override
    {
        int widest = 1;
        // Splits on spaces only, so a long unbroken word alone sets the minimum width.
        for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, fontMetrics().horizontalAdvance(word));
        const QMargins m = contentsMargins();
        const int width = widest + m.left() + m.right() + 2 * margin();
        // The height is taken at this narrowest width, where the text wraps onto the most lines.
        return {width, heightForWidth(width)};
    }
};

}  // namespace

PianoWidget::PianoWidget(int start_octave_, int num_octaves_, QWidget* parent)
    : QWidget(parent), engine(make_piano_engine(44100)), effect_rack(new EffectRack(this)),
      params(effect_rack->values()), _dialogs(effect_rack->openDialogs())
{
    setObjectName(QStringLiteral("centralWidget"));
    _keyboard = new KeyboardView(start_octave_, num_octaves_, this);
    connect(_keyboard, &KeyboardView::keyClicked, this,
            [this](const QString& name) { _on_key_clicked(name.toStdString()); });
    connect(_keyboard, &KeyboardView::keyTyped, this, &PianoWidget::_play_key_from_keyboard);

    connect(effect_rack, &EffectRack::paramChanged, this, &PianoWidget::_on_param_changed);
    _arp = new Arpeggiator(this);
    // The lambda reads params when the arpeggiator calls it, not now, so later rack edits reach
    // the arpeggiator without another call.
    _arp->set_feel_source([this] {
        return ArpFeel{sound::param_trunc(params, "arp_gate"),
                       sound::param_trunc(params, "arp_swing")};
    });
    connect(_arp, &Arpeggiator::stepPlayed, this, &PianoWidget::_play_arp_step);

    // The focus guard and the step length are set up after this, once the keyboard sits in the
    // scroll area and the tempo box exists.
    _init_ui();
    setFocusPolicy(Qt::StrongFocus);
    _focus_guard = new KeyboardFocusGuard(this, _keyboard);
    _update_arp_step_ms();
}

PianoWidget::~PianoWidget() = default;

void PianoWidget::_init_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    layout->addWidget(_build_top_bar());

    scroll = new QScrollArea();
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    // keys_container and _keyboard are the same widget; the scroll area does not resize it, so a
    // keyboard wider than the panel scrolls sideways.
    keys_container = _keyboard;
    scroll->setWidget(keys_container);
    // The keys keep their height; room to spare goes to the clip list. The scroll bar's room is
    // kept so that it never covers the keys.
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With a 1 px frame and a 16 px bar hint this is 200 + 2 + 16 = 218 px.
    scroll->setFixedHeight(WHITE_KEY_H + 2 * scroll->frameWidth() +
                           scroll->horizontalScrollBar()->sizeHint().height());
    // The viewport's events now pass through this widget's eventFilter first.
    scroll->viewport()->installEventFilter(this);
    connect(_keyboard, &KeyboardView::rangeFitted, this, [this](int octaves) {
        // The blocker stops valueChanged, so a range fitted by the keyboard does not feed back
        // into _on_range_changed.
        const QSignalBlocker quiet(num_oct_spin);
        num_oct_spin->setValue(octaves);
    });
    layout->addWidget(scroll);

    keyboard_hint = new WrappedLabel();
    keyboard_hint->setObjectName(QStringLiteral("keyboardHint"));
    connect(_keyboard, &KeyboardView::typingRangeChanged, this,
            &PianoWidget::_update_keyboard_hint);
    // Called once for the initial range; after this typingRangeChanged keeps it current.
    _update_keyboard_hint();
    layout->addWidget(keyboard_hint);

    layout->addWidget(_build_launcher_row());
    layout->addWidget(_build_clip_box());

    _build_keys();
    // The combo was filled before its signal was connected, so the first instrument is loaded here
    // explicitly; with no instruments listed nothing is loaded.
    if (instrument_combo->count() > 0)
        switch_instrument(instrument_combo->currentText());
}

QWidget* PianoWidget::_build_top_bar()
{
    auto* bar = new QWidget();
    // Wraps onto further lines in a narrow window; each label stays with its control.
    auto* row = new FlowLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);

    auto* instrument = new QHBoxLayout();
    instrument->addWidget(new QLabel(QStringLiteral("Instrument:")));
    instrument_combo = new QComboBox();
    _fill_instrument_combo();
    connect(instrument_combo, &QComboBox::currentTextChanged, this,
            &PianoWidget::switch_instrument);
    _return_focus_after_choice(instrument_combo);
    instrument->addWidget(instrument_combo);
    row->addLayout(instrument);
    // Its room is kept while it is hidden, so nothing moves while an instrument loads.
    row->addWidget(_build_instrument_status());

    // May return null, and then the bar has no MIDI group.
    if (QWidget* midi = _build_midi_controls())
        row->addWidget(midi);

    row->addSpacing(14);
    auto* range = new QHBoxLayout();
    range->addWidget(new QLabel(QStringLiteral("Start Octave:")));
    start_oct_spin = new QSpinBox();
    start_oct_spin->setRange(0, 8);
    start_oct_spin->setValue(start_octave());
    range->addWidget(start_oct_spin);
    range->addWidget(new QLabel(QStringLiteral("Octaves:")));
    num_oct_spin = new QSpinBox();
    num_oct_spin->setRange(1, 7);
    num_oct_spin->setValue(num_octaves());
    range->addWidget(num_oct_spin);
    // The initial values were set before connecting, so building the bar does not trigger a range
    // change.
    connect(start_oct_spin, &QSpinBox::valueChanged, this, &PianoWidget::_on_range_changed);
    connect(num_oct_spin, &QSpinBox::valueChanged, this, &PianoWidget::_on_range_changed);
    row->addLayout(range);

    row->addSpacing(14);
    auto* tempo = new QHBoxLayout();
    tempo->addWidget(new QLabel(QStringLiteral("BPM:")));
    bpm_spin = new QSpinBox();
    bpm_spin->setRange(20, 300);
    bpm_spin->setValue(120);
    connect(bpm_spin, &QSpinBox::valueChanged, this, [this] { _update_arp_step_ms(); });
    tempo->addWidget(bpm_spin);
    row->addLayout(tempo);

    row->addSpacing(14);
    auto* volume = new QHBoxLayout();
    volume->addWidget(new QLabel(QStringLiteral("Master Vol")));
    master_slider = new QSlider(Qt::Horizontal);
    master_slider->setRange(10, 100);
    master_slider->setFixedWidth(140);
    // setValue runs before the connection, so a gain outside 0.1..1.0 shows clamped while the
    // engine keeps it until the slider moves; e.g. a gain of 0.8 shows 80.
    master_slider->setValue(static_cast<int>(std::lround(engine->master_gain() * 100.0)));
    connect(master_slider, &QSlider::valueChanged, this,
            [this](int v) { engine->set_master_gain(v / 100.0); });
    volume->addWidget(master_slider);
    row->addLayout(volume);

    row->addStretch();
    return bar;
}

void PianoWidget::_update_keyboard_hint()
{
    keyboard_hint->setText(
        QStringLiteral("Computer keys A–] and W–P play %1 to %2 · %3 / %4: octave down / up")
            .arg(_keyboard->typing_low_name(), _keyboard->typing_high_name(),
                 KeyboardView::octave_down_text(), KeyboardView::octave_up_text()));
}

void PianoWidget::_return_focus_after_choice(QComboBox* combo)
{
    // activated fires only on a user's choice, so focus goes back to the panel for the typing keys
    // after picking, not after changes made in code.
    connect(combo, &QComboBox::activated, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void PianoWidget::closeEvent(QCloseEvent* event)
{
    // Disconnects before shutting the MIDI layer down, then lets QWidget handle the close.
    _disconnect_midi();
    _shutdown_midi_layer();
    QWidget::closeEvent(event);
}

}  // namespace piano
