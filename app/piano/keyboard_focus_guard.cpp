/*
 * Routes key presses and releases from anywhere in the application to the piano keyboard view when
 * they reach the piano window or one of its tool windows. The guard installs itself as an
 * application-wide event filter when constructed and removes itself when destroyed. For each key
 * event, eventFilter asks watches whether the receiver's window belongs to the piano, then uses
 * is_text_field and is_value_chooser to classify the receiver by walking up its parents within
 * that window. Keys the view plays go to its press and release handlers and are consumed; other
 * printable text is swallowed only by combo boxes and spin boxes.
 */
#include "app/piano/keyboard_focus_guard.h"

#include "app/piano/keyboard_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace piano {

namespace {

// Walks from widget up through its parents and stops at the first window, so a widget inside a
// spin box or combo box finds that box, but nothing beyond its own window is searched.
template <typename T>
const T* enclosing(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* found = qobject_cast<const T*>(w))
            return found;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

bool has_command_modifier(const QKeyEvent& event)
{
    return (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

bool is_typed_text(const QKeyEvent& event)
{
    const QString text = event.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

bool is_text_field(const QWidget* widget)
{
    // Spin boxes are checked first because a spin box contains a QLineEdit, which would otherwise
    // count as a writable text field.
    if (!widget || enclosing<QAbstractSpinBox>(widget))
        return false;
    if (const auto* combo = enclosing<QComboBox>(widget))
        return combo->isEditable();
    // Only the widget itself is tested here, not its parents; a line edit inside an editable combo
    // box was already answered above.
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = enclosing<QTextEdit>(widget))
        return !text->isReadOnly();
    if (const auto* plain = enclosing<QPlainTextEdit>(widget))
        return !plain->isReadOnly();
    return false;
}

bool is_value_chooser(const QWidget* widget)
{
    if (!widget)
        return false;
    if (enclosing<QAbstractSpinBox>(widget))
        return true;
    const auto* combo = enclosing<QComboBox>(widget);
    return combo && !combo->isEditable();
}

KeyboardFocusGuard::KeyboardFocusGuard(QWidget* window_root, KeyboardView* keyboard)
    : QObject(window_root), _root(window_root), _keyboard(keyboard)
{
    if (qApp)
        qApp->installEventFilter(this);
}

KeyboardFocusGuard::~KeyboardFocusGuard()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyboardFocusGuard::watches(const QWidget* receiver) const
{
    if (!receiver || !_root)
        return false;
    const QWidget* own_window = _root->window();
    const QWidget* window = receiver->window();
    if (window == own_window)
        return true;
    // The effect and arpeggiator dialogs are tool windows of the panel: one plays while
    // adjusting its sliders. Message boxes and file dialogs keep their keys.
    return window->windowType() == Qt::Tool && window->parentWidget() &&
           window->parentWidget()->window() == own_window;
}

bool KeyboardFocusGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!_keyboard || !watches(receiver) || is_text_field(receiver))
        return false;
    auto& key = static_cast<QKeyEvent&>(*event);
    // Shortcuts such as Ctrl+S pass through untouched, even when their letter plays a note.
    if (has_command_modifier(key))
        return false;

    if (_keyboard->plays_key_text(key.text())) {
        if (type == QEvent::KeyPress)
            _keyboard->handle_key_press(key);
        else
            _keyboard->handle_key_release(key);
        key.accept();
        return true;
    }
    // Typing into a combo box or spin box would change it behind the player's back.
    if (is_value_chooser(receiver) && is_typed_text(key)) {
        key.accept();
        return true;
    }
    return false;
}

}  // namespace piano
