#pragma once

#include "app/piano/effect_dialogs.h"
#include "core/sound/piano_params.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QDialog;
class QPushButton;
class QWidget;

namespace piano {

// The piano's effect and arpeggiator settings, the row of launcher buttons that opens their
// dialogs, and the dialogs that are open. Every write goes through set(), which tells
// paramChanged. A QObject, not a widget: the panel places the launcher row among its own
// controls, and the dialogs belong to the panel.
class EffectRack : public QObject {
    Q_OBJECT
public:
    struct Launcher {
        std::string text;
        std::string key;
        std::string on_key;  // empty for the filters
    };
    // The eight launchers in the row's order, as the parameter table lists them.
    static const std::vector<Launcher>& launchers();

    // Builds a dialog for a launcher key; throws when it cannot.
    using DialogFactory = std::function<QDialog*(const std::string& key)>;

    // Starts with every parameter at its default. Dialogs are made children of panel.
    explicit EffectRack(QWidget* panel);

    const sound::PianoParams& values() const { return _values; }
    // Throws std::out_of_range for an id that is not a parameter.
    const sound::ParamValue& value(const std::string& id) const;
    // Stores the value and tells paramChanged. An id that is not a parameter is refused: the
    // table keeps its 29 keys.
    bool set(const std::string& id, const sound::ParamValue& value);

    // The launcher row; built once, for the panel's layout.
    QWidget* buildLauncherRow();
    // Nothing before the row is built or for an unknown key.
    QPushButton* button(const std::string& key) const;
    // The dialog open for a launcher key, or nothing.
    QDialog* dialog(const std::string& key) const;
    const std::map<std::string, QPointer<QDialog>>& openDialogs() const { return _dialogs; }

    // As a click on the launcher that checks, or unchecks, its button.
    void openDialog(const std::string& key);
    void closeDialog(const std::string& key);
    // A click on a launcher button, which already shows its new check state.
    void handleLauncherClick(const std::string& key, QPushButton* btn);

    // Replaces how dialogs are built (the default builds the launcher's own dialog class).
    void setDialogFactory(DialogFactory make);

signals:
    void paramChanged(const std::string& id);

private:
    QDialog* _make_dialog(const std::string& key);
    void _on_dialog_finished(const std::string& key, QPushButton* btn, QDialog* dialog);
    void _click(const std::string& key, bool checked);

    QWidget* _panel;
    sound::PianoParams _values;
    std::map<std::string, QPointer<QDialog>> _dialogs;
    std::map<std::string, QPushButton*> _buttons;
    DialogFactory _factory;
};

}  // namespace piano
