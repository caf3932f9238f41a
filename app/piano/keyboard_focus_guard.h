#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace piano {

class KeyboardView;

// Keeps the computer keyboard playing whatever control of the piano window has focus. Seen
// from the whole application, so that a combo box or spin box that kept focus after a click
// does not take the letters that play notes (a combo box would jump to the item starting with
// that letter). Only a text field being typed in keeps its letters. Combo boxes and spin boxes
// take no typed text at all: they change by mouse, wheel or arrow keys.
class KeyboardFocusGuard : public QObject {
    Q_OBJECT
public:
    // window_root: the widget whose window, and whose tool windows, the guard watches.
    KeyboardFocusGuard(QWidget* window_root, KeyboardView* keyboard);
    ~KeyboardFocusGuard() override;

    // Whether a key event sent to this widget plays the piano.
    bool watches(const QWidget* receiver) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _root;
    QPointer<KeyboardView> _keyboard;
};

// A field that takes typed text: a writable line edit (not the one inside a spin box), a text
// editor or an editable combo box.
bool is_text_field(const QWidget* widget);
// A combo box or spin box, or a widget inside one.
bool is_value_chooser(const QWidget* widget);

}  // namespace piano
