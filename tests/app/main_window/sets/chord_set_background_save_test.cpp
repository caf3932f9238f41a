// Chord-set saves run beside the GUI thread: the window keeps handling events while a large
// file is written, saves reach the file in the order they were made, a failure is reported
// and kept for the next save, and closing or destroying the window waits for the file.
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/chord_set_panel.h"
#include "app/main_window/tonvale_gui.h"
#include "chord_set_panel_fixture.h"
#include "sets_test_support.h"
#include "tests/support/recording_dialogs.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tonvale;
using tonvale::test::read_bytes;
using tonvale::test::settle;
using tonvale::test::write_bytes;
using Kind = tonvale::RecordingDialogs::Kind;

namespace {

bool plain(QSaveFile& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size(); }

// A writer that holds each write until the test lets it go, and records what it wrote and
// on which thread.
class GatedWriter {
public:
    ChordSetStore::Writer writer()
    {
        return [this](QSaveFile& file, const QByteArray& bytes) {
            std::unique_lock lock(mutex_);
            threads_.push_back(QThread::currentThread());
            // Long enough never to run out on a busy machine; a save on the GUI thread would
            // wait here in vain, since only the GUI thread opens the gate.
            opened_in_time_ =
                cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
            writes_.push_back(bytes);
            return plain(file, bytes);
        };
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    std::vector<QByteArray> writes()
    {
        const std::lock_guard lock(mutex_);
        return writes_;
    }
    std::vector<QThread*> threads()
    {
        const std::lock_guard lock(mutex_);
        return threads_;
    }
    bool opened_in_time()
    {
        const std::lock_guard lock(mutex_);
        return opened_in_time_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool opened_in_time_ = true;
    std::vector<QByteArray> writes_;
    std::vector<QThread*> threads_;
};

using ChordSetBackgroundSaveTest = tonvale::test::ChordSetPanelTest;

}  // namespace

TEST_F(ChordSetBackgroundSaveTest, LargeFileIsWrittenWhileTheGuiThreadHandlesEvents)
{
    // About 1.5 MB, under the size limit for reading it at start.
    ChordSetMap many;
    for (int i = 0; i < 6000; ++i)
        many.emplace_back(QStringLiteral("Set %1").arg(i),
                          QStringList{"Cmaj7", "Am7", "Dm7", "G7", "Em7", "A7", "Dm7", "G7",
                                      "Cmaj7", "F", "Fm6", "Cmaj7/G", "Ebdim7", "Dm7", "G7",
                                      "C6/9"});
    write_bytes(path, serialize_chord_sets(many));
    ASSERT_GT(read_bytes(path).size(), 1'000'000);
    ChordSetPanel& w = open_panel();
    ASSERT_EQ(w.sets().size(), 6000u);

    GatedWriter gate;
    w.set_writer(gate.writer());
    std::atomic<bool> event_ran = false;
    // Only an event handled while the save waits opens its gate.
    QTimer::singleShot(0, &w, [&] {
        event_ran = true;
        gate.open();
    });
    click_save("New", {"C", "G"});
    EXPECT_TRUE(w.saving());
    EXPECT_FALSE(event_ran);
    // The window already shows the set.
    EXPECT_TRUE(find_set(w.sets(), "New"));
    EXPECT_EQ(w.combo()->currentText(), "New");

    ASSERT_TRUE(settle(w));
    EXPECT_TRUE(event_ran);
    EXPECT_TRUE(gate.opened_in_time());
    ASSERT_EQ(gate.threads().size(), 1u);
    EXPECT_NE(gate.threads()[0], QCoreApplication::instance()->thread());
    many.emplace_back("New", QStringList{"C", "G"});
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), many);
    EXPECT_EQ(w.sets(), many);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ChordSetBackgroundSaveTest, QuickSavesReachTheFileInTheOrderMade)
{
    ChordSetPanel& w = open_panel();
    GatedWriter gate;
    w.set_writer(gate.writer());
    click_save("Verse", {"C"});
    // While the first save waits: the same set again, another, and a deletion.
    dialogs->question_replies = {true, true};
    click_save("Verse", {"F"});
    click_save("Tag", {"Am"});
    click_save("Bridge", {"Dm"});
    w.combo()->setCurrentText("Tag");
    w.delete_button()->click();
    EXPECT_EQ(w.sets(), (ChordSetMap{{"Verse", {"F"}}, {"Bridge", {"Dm"}}}));
    gate.open();

    ASSERT_TRUE(settle(w));
    const std::vector<QByteArray> writes = gate.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(parse_chord_sets(writes[0]), (ChordSetMap{{"Verse", {"C"}}}));
    const ChordSetMap last{{"Verse", {"F"}}, {"Bridge", {"Dm"}}};
    EXPECT_EQ(parse_chord_sets(writes[1]), last);
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), last);
    EXPECT_EQ(w.sets(), last);
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].title, "Overwrite?");
    EXPECT_EQ(dialogs->shown[1].title, "Delete Set?");
}

// A save that fails is reported when it ends; its changes go out with the save queued
// behind it, under the changes made since.
TEST_F(ChordSetBackgroundSaveTest, FailedSaveIsReportedAndItsChangesGoOutWithTheNext)
{
    ChordSetPanel& w = open_panel();
    std::atomic<int> calls = 0;
    std::mutex mutex;
    std::condition_variable cv;
    bool go = false;
    w.set_writer([&](QSaveFile& file, const QByteArray& bytes) {
        if (calls++ == 0) {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return go; });
            return false;
        }
        return plain(file, bytes);
    });
    click_save("Verse", {"C", "G"});
    dialogs->question_replies = {true};
    click_save("Tag", {"Am"});
    click_save("Verse", {"F"});
    {
        const std::lock_guard lock(mutex);
        go = true;
    }
    cv.notify_all();

    ASSERT_TRUE(settle(w));
    ASSERT_EQ(dialogs->count(Kind::Critical), 1);
    const auto* error = &dialogs->shown.back();
    EXPECT_EQ(error->title, "Save Error");
    EXPECT_TRUE(error->text.startsWith("Failed to write chord sets file: "))
        << error->text.toStdString();
    EXPECT_EQ(calls, 2);
    const ChordSetMap expected{{"Verse", {"F"}}, {"Tag", {"Am"}}};
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), expected);
    EXPECT_EQ(w.sets(), expected);
}

TEST_F(ChordSetBackgroundSaveTest, DestroyingThePanelWaitsForTheSaveUnderWayAndTheOneQueued)
{
    open_panel();
    panel->set_writer([](QSaveFile& file, const QByteArray& bytes) {
        // Slow enough that a panel not waiting is gone long before the file is written.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return plain(file, bytes);
    });
    click_save("Verse", {"C"});
    click_save("Tag", {"Am"});
    panel.reset();
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), (ChordSetMap{{"Verse", {"C"}}, {"Tag", {"Am"}}}));
    EXPECT_TRUE(dialogs->shown.empty());
}

// With no window left to ask, a set another window saved meanwhile is kept, and the
// output says which set was not saved.
TEST_F(ChordSetBackgroundSaveTest, DestroyedPanelNeverOverwritesASetSavedMeanwhile)
{
    open_panel();
    ChordSetStore(path).save({{"Verse", {"D"}}});
    click_save("Verse", {"F"});
    click_save("Tag", {"Am"});
    ::testing::internal::CaptureStdout();
    panel.reset();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Chord set 'Verse' was not saved"), std::string::npos) << out;
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), (ChordSetMap{{"Verse", {"D"}}, {"Tag", {"Am"}}}));
}

// Quitting closes the window: the close waits for the save and still asks before replacing
// a set another window saved meanwhile.
TEST_F(ChordSetBackgroundSaveTest, ClosingTheWindowWaitsAndAsksFirst)
{
    auto window = std::make_unique<TonvaleGUI>();
    window->show();
    window->chord_set_panel->set_writer([](QSaveFile& file, const QByteArray& bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return plain(file, bytes);
    });
    ChordSetStore(path).save({{"Verse", {"D"}}});
    window->chord_editor_list->clear();
    window->chord_editor_list->addItem(new ChordItem("F"));
    window->set_name_edit->setText("Verse");
    window->save_set_btn->click();
    window->chord_editor_list->addItem(new ChordItem("C"));
    window->set_name_edit->setText("Tag");
    window->save_set_btn->click();
    EXPECT_TRUE(dialogs->shown.empty());

    dialogs->question_replies = {true};
    window->close();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Overwrite?");
    EXPECT_EQ(dialogs->shown[0].text, "Set 'Verse' already exists. Overwrite?");
    EXPECT_FALSE(window->chord_set_panel->saving());
    EXPECT_EQ(parse_chord_sets(read_bytes(path)),
              (ChordSetMap{{"Verse", {"F"}}, {"Tag", {"F", "C"}}}));
}
