#include "chord_progression_list.h"
#include "common/dialogs.h"
#include "tonvale_gui.h"

#include <QComboBox>
#include <QLineEdit>

namespace tonvale {

ChordSetMap TonvaleGUI::_load_sets_from_disk()
{
    _set_store = ChordSetStore(chord_sets_path());
    return _set_store.load();
}

void TonvaleGUI::_save_sets_to_disk()
{
    try {
        _set_store.save(chord_sets);
    } catch (const ChordSetError& e) {
        dialogs().critical(this, QStringLiteral("Save Error"),
                           QStringLiteral("Failed to write chord sets file: ") +
                               QString::fromUtf8(e.what()));
    }
}

void TonvaleGUI::refresh_sets_combo()
{
    const QSignalBlocker blocker(sets_combo);
    sets_combo->clear();
    sets_combo->addItems(sorted_set_names(chord_sets));
}

void TonvaleGUI::save_current_set()
{
    const QString name = set_name_edit->text().trimmed();
    if (name.isEmpty()) {
        dialogs().warning(this, QStringLiteral("Missing Name"),
                          QStringLiteral("Enter a name for this set."));
        return;
    }
    const QStringList progression = _get_current_progression();
    if (progression.isEmpty()) {
        dialogs().warning(this, QStringLiteral("Empty Progression"),
                          QStringLiteral("Add chords before saving."));
        return;
    }
    if (find_set(chord_sets, name) &&
        !dialogs().question(this, QStringLiteral("Overwrite?"),
                            QStringLiteral("Set '%1' already exists. Overwrite?").arg(name)))
        return;

    put_set(chord_sets, name, progression);
    // A failed write has shown its box; the set stays in memory and in the combo.
    _save_sets_to_disk();
    refresh_sets_combo();
    sets_combo->setCurrentText(name);
    set_name_edit->clear();
}

void TonvaleGUI::load_selected_set()
{
    const QStringList* chords = find_set(chord_sets, sets_combo->currentText());
    if (!chords || sets_combo->count() == 0)
        return;
    const QStringList names = *chords;
    chord_editor_list->clear();
    for (const QString& chord_name : names)
        chord_editor_list->addItem(new ChordItem(chord_name));
}

void TonvaleGUI::delete_selected_set()
{
    const QString name = sets_combo->currentText();
    if (sets_combo->count() == 0 || !find_set(chord_sets, name))
        return;
    if (!dialogs().question(this, QStringLiteral("Delete Set?"),
                            QStringLiteral("Delete '%1'?").arg(name)))
        return;
    remove_set(chord_sets, name);
    _save_sets_to_disk();
    refresh_sets_combo();
}

}  // namespace tonvale
