/*
 * Chord-set handlers of the main window keep chord_sets in memory, record each change in
 * _set_edits and write through _set_store. A save or delete updates memory first, then writes to
 * the file, then rebuilds sets_combo; a successful write replaces chord_sets with the file's
 * contents as saved. A load failure is reported once, from a zero-delay timer after the window is
 * built.
 */
#include "chord_progression_list.h"
#include "common/dialogs.h"
#include "tonvale_gui.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace tonvale {

ChordSetMap TonvaleGUI::_load_sets_from_disk()
{
    // The store is recreated for the current path, and edits not yet written are dropped.
    _set_store = ChordSetStore(chord_sets_path());
    _set_edits.clear();
    ChordSetMap sets = _set_store.load();
    // Told once the window is up, not while it is still being built.
    if (_set_store.load_failure())
        QTimer::singleShot(0, this, &TonvaleGUI::_warn_chord_sets_not_loaded);
    return sets;
}

void TonvaleGUI::_warn_chord_sets_not_loaded()
{
    const std::optional<ChordSetLoadFailure>& failure = _set_store.load_failure();
    if (!failure)
        return;
    // The text depends on whether the unreadable file will be copied aside at the next write.
    const QString consequence =
        failure->kept_as_backup
            ? QStringLiteral("The file will be kept as a backup (%1) the next time a set is "
                             "saved or deleted.")
                  .arg(QFileInfo(_set_store.next_backup_path()).fileName())
            : QStringLiteral("It is left alone, and sets cannot be saved until it is moved "
                             "away.");
    dialogs().warning(this, QStringLiteral("Chord Sets Not Loaded"),
                      QStringLiteral("Could not load the chord sets from %1:\n%2\n\nThe list of "
                                     "sets starts empty. %3")
                          .arg(QDir::toNativeSeparators(_set_store.path()), failure->reason,
                               consequence));
}

void TonvaleGUI::_save_sets_to_disk()
{
    try {
        // The file as saved, with what other windows and programs stored meanwhile.
        chord_sets = _set_store.save(_set_edits.changed, _set_edits.deleted);
        // Edits are cleared only after a successful save, so a failed write keeps them pending for
        // the next save.
        _set_edits.clear();
    } catch (const ChordSetError& e) {
        dialogs().critical(this, QStringLiteral("Save Error"),
                           QStringLiteral("Failed to write chord sets file: ") +
                               QString::fromUtf8(e.what()));
    }
}

void TonvaleGUI::refresh_sets_combo()
{
    // Blocking signals keeps clear and addItems from firing selection changes while the combo is
    // rebuilt.
    const QSignalBlocker blocker(sets_combo);
    sets_combo->clear();
    sets_combo->addItems(sorted_set_names(chord_sets));
}

void TonvaleGUI::save_current_set()
{
    // Trimmed, so "  Verse " and "Verse" name the same set.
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
    // Declining the overwrite question returns before memory, edits or file change.
    if (find_set(chord_sets, name) &&
        !dialogs().question(this, QStringLiteral("Overwrite?"),
                            QStringLiteral("Set '%1' already exists. Overwrite?").arg(name)))
        return;

    put_set(chord_sets, name, progression);
    _set_edits.put(name, progression);
    // A failed write has shown its box; the set stays in memory and in the combo.
    _save_sets_to_disk();
    refresh_sets_combo();
    // Selects the saved set in the freshly sorted combo.
    sets_combo->setCurrentText(name);
    set_name_edit->clear();
}

void TonvaleGUI::load_selected_set()
{
    const QStringList* chords = find_set(chord_sets, sets_combo->currentText());
    // Null when the combo's text names no set, for example an empty combo whose text is empty.
    if (!chords || sets_combo->count() == 0)
        return;
    // Copied before the editor list is cleared and refilled.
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
    _set_edits.remove(name);
    _save_sets_to_disk();
    refresh_sets_combo();
}

}  // namespace tonvale
