#pragma once

#include "chord_set_store.h"
#include "chord_set_writer.h"

#include <QGroupBox>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tonvale {

// The "Chord Sets" box: the name field, the combo of stored sets and the save, load and
// delete buttons, with the sets in memory and the file behind them. It reads the
// progression it saves through a callback and hands a loaded set out by a signal, so it
// knows nothing of the list that shows the progression. The file is written on a thread of
// its own, one save at a time; changes made while a save runs go out with the next one.
class ChordSetPanel : public QGroupBox {
    Q_OBJECT
public:
    using ProgressionSource = std::function<QStringList()>;

    // Builds the controls; the sets stay empty until load_from_disk.
    explicit ChordSetPanel(ProgressionSource progression, QWidget* parent = nullptr);
    // Waits for the saves still to be written, so quitting never loses a set.
    ~ChordSetPanel() override;

    const ChordSetMap& sets() const { return sets_; }

    // Reads the file into the panel and returns what was read. A file that cannot be read
    // leaves no sets and is reported in a warning box once the event loop runs, so the
    // window around the panel is built before it says anything.
    const ChordSetMap& load_from_disk();
    // Starts writing the changes made since the last write, or queues them behind the save
    // under way; sets() shows them at once. A failure is shown in "Save Error" when the save
    // ends. A name in must_be_new that another window saved meanwhile is asked about first.
    void save_to_disk(const QStringList& must_be_new = {});
    // A save is under way, waits for its question to be answered, or is queued.
    bool saving() const;
    // Blocks until every change is written (or has failed), asking and reporting as usual.
    // The window runs it when it closes.
    void finish_saves();

    // Replaces the plain write of the file, e.g. with one that fails.
    void set_writer(ChordSetStore::Writer writer) { store_.set_writer(std::move(writer)); }

    QLineEdit* name_edit() const { return name_edit_; }
    QPushButton* save_button() const { return save_button_; }
    QComboBox* combo() const { return combo_; }
    QPushButton* load_button() const { return load_button_; }
    QPushButton* delete_button() const { return delete_button_; }

public slots:
    // Refills the combo, sorted by case-folded name; the first name is current.
    void refresh_combo();
    void save_current();
    void load_selected();
    void delete_selected();

signals:
    // A stored set was chosen: its chord names replace the progression.
    void set_loaded(const QStringList& chords);
    // Every change made so far is written, or its failure reported.
    void saves_finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _warn_not_loaded();
    bool _confirm_overwrite(const QString& name);
    void _start_next_save();
    void _on_save_finished(const ChordSetSaveResult& result);
    // Puts a save's changes back under the changes made since it started.
    void _requeue(const ChordSetSaveRequest& request);
    void _refill_keeping_current();
    void _finish_saves_quietly();

    ProgressionSource progression_;
    ChordSetMap sets_;
    ChordSetStore store_;
    ChordSetEdits edits_;       // changes not yet handed to a save
    QStringList must_be_new_;   // names among edits_ to ask about when the file has them
    bool save_wanted_ = false;  // a save was asked for and not yet started
    bool answering_ = false;    // a finished save's question or error is being shown
    bool quiet_ = false;        // no boxes: the panel is going away
    ChordSetWriter* writer_ = nullptr;
    QWidget* watched_window_ = nullptr;

    QLineEdit* name_edit_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QComboBox* combo_ = nullptr;
    QPushButton* load_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
};

}  // namespace tonvale
