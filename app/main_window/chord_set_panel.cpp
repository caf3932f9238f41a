#include "chord_set_panel.h"

#include "app/common/dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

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

    writer_ = new ChordSetWriter(this);
    connect(writer_, &ChordSetWriter::finished, this, &ChordSetPanel::_on_save_finished);
}

ChordSetPanel::~ChordSetPanel() { _finish_saves_quietly(); }

void ChordSetPanel::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    // The window's close is where quitting waits for the saves, while the window can still
    // ask and report.
    if (QWidget* top = window(); top != this && top != watched_window_) {
        if (watched_window_)
            watched_window_->removeEventFilter(this);
        watched_window_ = top;
        top->installEventFilter(this);
    }
}

bool ChordSetPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watched_window_ && event->type() == QEvent::Close)
        finish_saves();
    return QGroupBox::eventFilter(watched, event);
}

const ChordSetMap& ChordSetPanel::load_from_disk()
{
    // What this panel saved must be in the file it reads.
    finish_saves();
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
    for (const QString& name : must_be_new)
        if (!must_be_new_.contains(name))
            must_be_new_.append(name);
    save_wanted_ = true;
    _start_next_save();
}

bool ChordSetPanel::saving() const { return save_wanted_ || answering_ || writer_->busy(); }

void ChordSetPanel::_start_next_save()
{
    // One save at a time, so two saves reach the file in the order they were made.
    if (!save_wanted_ || answering_ || writer_->busy())
        return;
    ChordSetSaveRequest request{edits_, {}};
    for (const QString& name : std::as_const(must_be_new_))
        if (find_set(edits_.changed, name))
            request.must_be_new.append(name);
    edits_.clear();
    must_be_new_.clear();
    save_wanted_ = false;
    writer_->start(store_, std::move(request));
}

void ChordSetPanel::_requeue(const ChordSetSaveRequest& request)
{
    ChordSetEdits merged = request.edits;
    for (const auto& [name, chords] : edits_.changed)
        merged.put(name, chords);
    for (const QString& name : std::as_const(edits_.deleted))
        merged.remove(name);
    edits_ = std::move(merged);
    for (const QString& name : request.must_be_new)
        if (!must_be_new_.contains(name))
            must_be_new_.append(name);
}

void ChordSetPanel::_on_save_finished(const ChordSetSaveResult& result)
{
    answering_ = true;
    switch (result.outcome) {
    case ChordSetSaveResult::Outcome::Saved:
        // The file as saved, with what other windows and programs stored meanwhile, and the
        // changes made since this save started on top.
        sets_ = result.sets;
        for (const auto& [name, chords] : edits_.changed)
            put_set(sets_, name, chords);
        for (const QString& name : std::as_const(edits_.deleted))
            remove_set(sets_, name);
        break;
    case ChordSetSaveResult::Outcome::NameTaken: {
        // Another window saved this name since this one read the file: the same question as
        // for a set this window knew. Closing without a window to ask keeps the other's set.
        ChordSetSaveRequest retry = result.request;
        retry.must_be_new.removeAll(result.name);
        if (quiet_ || !_confirm_overwrite(result.name)) {
            if (quiet_)
                std::printf("Chord set '%s' was not saved: another window saved a set of that "
                            "name meanwhile\n",
                            result.name.toUtf8().constData());
            remove_set(retry.edits.changed, result.name);
            remove_set(edits_.changed, result.name);
            must_be_new_.removeAll(result.name);
            put_set(sets_, result.name, result.chords_on_disk);
        }
        _requeue(retry);
        // The rest of that save still has to reach the file.
        save_wanted_ = save_wanted_ || !edits_.empty();
        break;
    }
    case ChordSetSaveResult::Outcome::Failed:
        // The changes stay in memory and go out with the next save.
        _requeue(result.request);
        if (quiet_)
            std::printf("Failed to write chord sets file: %s\n",
                        result.message.toUtf8().constData());
        else
            dialogs().critical(window(), QStringLiteral("Save Error"),
                               QStringLiteral("Failed to write chord sets file: ") +
                                   result.message);
        break;
    }
    std::fflush(stdout);
    answering_ = false;
    if (!quiet_)
        _refill_keeping_current();
    _start_next_save();
    if (!saving())
        emit saves_finished();
}

void ChordSetPanel::finish_saves()
{
    // Each round writes what the previous one left; a failed save is not retried here.
    while (writer_->busy() && !answering_) {
        writer_->wait();
        _start_next_save();
    }
}

void ChordSetPanel::_finish_saves_quietly()
{
    quiet_ = true;
    if (answering_)
        return;
    finish_saves();
    // A save asked for while an answer was awaited has not started yet.
    _start_next_save();
    finish_saves();
}

void ChordSetPanel::_refill_keeping_current()
{
    const QString current = combo_->currentText();
    refresh_combo();
    if (!current.isEmpty() && find_set(sets_, current))
        combo_->setCurrentText(current);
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
