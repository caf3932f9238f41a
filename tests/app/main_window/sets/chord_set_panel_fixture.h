#pragma once

#include "app/main_window/chord_set_panel.h"
#include "sets_test_support.h"
#include "tests/support/recording_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tonvale::test {

// The chord-set box on its own: the progression it saves is `progression`, and a
// loaded set lands there too.
class ChordSetPanelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("chord_sets.json");
    ScopedChordSetsPath redirect{path};
    ScopedRecordingDialogs dialogs;
    QStringList progression;
    std::unique_ptr<ChordSetPanel> panel;

    ChordSetPanel& open_panel()
    {
        panel = std::make_unique<ChordSetPanel>([this] { return progression; });
        QObject::connect(panel.get(), &ChordSetPanel::set_loaded,
                         [this](const QStringList& chords) { progression = chords; });
        panel->load_from_disk();
        panel->refresh_combo();
        return *panel;
    }

    // Clicks Save and returns at once, as the window does.
    void click_save(ChordSetPanel& target, const QString& name, const QStringList& chords)
    {
        progression = chords;
        target.name_edit()->setText(name);
        target.save_button()->click();
    }
    void click_save(const QString& name, const QStringList& chords)
    {
        click_save(*panel, name, chords);
    }
    // Clicks Save and waits for the file.
    void save_as(ChordSetPanel& target, const QString& name, const QStringList& chords)
    {
        click_save(target, name, chords);
        ASSERT_TRUE(settle(target));
    }
    void click_delete(ChordSetPanel& target)
    {
        target.delete_button()->click();
        ASSERT_TRUE(settle(target));
    }
    void save_as(const QString& name, const QStringList& chords) { save_as(*panel, name, chords); }

    QStringList combo_items() const
    {
        QStringList items;
        for (int i = 0; i < panel->combo()->count(); ++i)
            items << panel->combo()->itemText(i);
        return items;
    }
};

}  // namespace tonvale::test
