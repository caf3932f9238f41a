#include "chord_set_panel.h"

#include "app/common/dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace tonvale {

ChordSetPanel::ChordSetPanel(ProgressionSource progression, QWidget* parent)
    : QGroupBox(QStringLiteral("Chord Sets"), parent), progression_(std::move(progression))
{
    auto* row = new QHBoxLayout(this);
    name_edit_ = new QLineEdit();
    name_edit_->setPlaceholderText(QStringLiteral("Enter set name..."));
    row->addWidget(name_edit_, 1);
    save_button_ = new QPushButton(QStringLiteral("Save"));
    row->addWidget(save_button_);
    row->addStretch();
    combo_ = new QComboBox();
    row->addWidget(combo_, 1);
    load_button_ = new QPushButton(QStringLiteral("Load"));
    delete_button_ = new QPushButton(QStringLiteral("Delete"));
    row->addWidget(load_button_);
    row->addWidget(delete_button_);
    name_edit_->setToolTip(QStringLiteral("The name to save the progression under"));
    save_button_->setToolTip(QStringLiteral("Save the progression as a chord set"));
    combo_->setToolTip(QStringLiteral("The saved chord sets"));
    load_button_->setToolTip(QStringLiteral("Replace the progression with the chosen set"));
    delete_button_->setToolTip(QStringLiteral("Delete the chosen set"));

    connect(save_button_, &QPushButton::clicked, this, &ChordSetPanel::save_current);
    connect(load_button_, &QPushButton::clicked, this, &ChordSetPanel::load_selected);
    connect(delete_button_, &QPushButton::clicked, this, &ChordSetPanel::delete_selected);
}

const ChordSetMap& ChordSetPanel::load_from_disk()
{
    store_ = ChordSetStore(chord_sets_path());
    edits_.clear();
    sets_ = store_.load();
    if (store_.load_failure())
        QTimer::singleShot(0, this, &ChordSetPanel::_warn_not_loaded);
    return sets_;
}

void ChordSetPanel::_warn_not_loaded()
{
    const std::optional<ChordSetLoadFailure>& failure = store_.load_failure();
    if (!failure)
        return;
    const QString consequence =
        failure->kept_as_backup
            ? QStringLiteral("The file will be kept as a backup (%1) the next time a set is "
                             "saved or deleted.")
                  .arg(QFileInfo(store_.next_backup_path()).fileName())
            : QStringLiteral("It is left alone, and sets cannot be saved until it is moved "
                             "away.");
    dialogs().warning(
        window(), QStringLiteral("Chord Sets Not Loaded"),
        QStringLiteral("Could not load the chord sets from %1:\n%2\n\nThe list of "
                       "sets starts empty. %3")
            .arg(QDir::toNativeSeparators(store_.path()), failure->reason, consequence));
}

void ChordSetPanel::save_to_disk(const QStringList& must_be_new)
{
    try {
        // The file as saved, with what other windows and programs stored meanwhile.
        sets_ = store_.save(edits_.changed, edits_.deleted, must_be_new);
        edits_.clear();
    } catch (const ChordSetNameTaken& taken) {
        // Another window saved this name since this one read the file: the same question
        // as for a set this window knew.
        if (_confirm_overwrite(taken.name())) {
            save_to_disk();
            return;
        }
        remove_set(edits_.changed, taken.name());
        put_set(sets_, taken.name(), taken.chords_on_disk());
    } catch (const ChordSetError& e) {
        dialogs().critical(window(), QStringLiteral("Save Error"),
                           QStringLiteral("Failed to write chord sets file: ") +
                               QString::fromUtf8(e.what()));
    }
}

bool ChordSetPanel::_confirm_overwrite(const QString& name)
{
    return dialogs().question(window(), QStringLiteral("Overwrite?"),
                              QStringLiteral("Set '%1' already exists. Overwrite?").arg(name));
}

void ChordSetPanel::refresh_combo()
{
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    combo_->addItems(sorted_set_names(sets_));
}

void ChordSetPanel::save_current()
{
    const QString name = name_edit_->text().trimmed();
    if (name.isEmpty()) {
        dialogs().warning(window(), QStringLiteral("Missing Name"),
                          QStringLiteral("Enter a name for this set."));
        return;
    }
    const QStringList chords = progression_ ? progression_() : QStringList{};
    if (chords.isEmpty()) {
        dialogs().warning(window(), QStringLiteral("Empty Progression"),
                          QStringLiteral("Add chords before saving."));
        return;
    }
    const bool known = find_set(sets_, name) != nullptr;
    if (known && !_confirm_overwrite(name))
        return;

    put_set(sets_, name, chords);
    edits_.put(name, chords);
    // A failed write has shown its box; the set stays in memory and in the combo.
    save_to_disk(known ? QStringList{} : QStringList{name});
    refresh_combo();
    combo_->setCurrentText(name);
    name_edit_->clear();
}

void ChordSetPanel::load_selected()
{
    const QStringList* chords = find_set(sets_, combo_->currentText());
    if (!chords || combo_->count() == 0)
        return;
    // A copy: a receiver may change the sets before it is done with the names.
    const QStringList names = *chords;
    emit set_loaded(names);
}

void ChordSetPanel::delete_selected()
{
    const QString name = combo_->currentText();
    if (combo_->count() == 0 || !find_set(sets_, name))
        return;
    if (!dialogs().question(window(), QStringLiteral("Delete Set?"),
                            QStringLiteral("Delete '%1'?").arg(name)))
        return;
    remove_set(sets_, name);
    edits_.remove(name);
    save_to_disk();
    refresh_combo();
}

}  // namespace tonvale
