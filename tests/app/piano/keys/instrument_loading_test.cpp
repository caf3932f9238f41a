/*
 * Tests the panel's background instrument loading through GatedSource, a NoteSource whose load
 * reports progress 1 of 3 and then blocks until the test opens it. It records the requested rate
 * and whether it saw cancellation. The InstrumentLoading fixture makes empty folders under
 * samples/ in a temporary working directory and installs a source factory that maps each folder
 * name to its GatedSource, so the loader runs the test's sources instead of reading files. The
 * tests cover the status label, the instrumentLoaded signal, the engine's installs, and
 * cancellation on switching or closing. InstrumentFolderEntries instead uses real folder loading,
 * with entries that are not regular files.
 */
#include "tests/support/fake_engine.h"

#include "app/piano/instrument_loader.h"
#include "app/piano/instrument_source.h"
#include "app/piano/piano_key.h"
#include "app/piano/piano_widget.h"
#include "app/piano/piano_window.h"

#include "core/sound/wav_io.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

using piano::PianoWidget;
using namespace std::chrono_literals;

// One key of 64 samples, all at level; each test gives its sources different levels so the
// installed map shows which source's result arrived.
sound::SampleMap one_note(const std::string& key, float level)
{
    return {{key, sound::Buffer(64, level)}};
}

// A source that holds its load until opened, as a slow disk or a lying file would, and
// records what the loader told it.
class GatedSource final : public sound::NoteSource {
public:
    // With fail set, load waits as usual and then throws, so the error shows only once the source
    // is opened or cancelled.
    explicit GatedSource(sound::SampleMap result, bool fail = false)
        : result_(std::move(result)), fail_(fail)
    {
    }

    // The flags are atomics because the test polls them from the main thread while load runs on
    // the loader's side.
    sound::SampleMap load(int target_fs, sound::LoadControl& control) override
    {
        fs = target_fs;
        started = true;
        // Progress is reported before blocking, so the panel's status can show "1 / 3" while the
        // load is held.
        control.progress(1, 3);
        std::unique_lock lock(mutex_);
        // Bounded, so a broken test cannot hang the run.
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        // Cancellation is never signalled through cv_, so the wait wakes every 5 ms to check it
        // again. The 20 s limit means a source that is neither opened nor cancelled still returns.
        while (!open_ && !control.cancelled() && std::chrono::steady_clock::now() < give_up)
            cv_.wait_for(lock, 5ms);
        // Read after the wait, so it tells a load ended by cancellation from one that was opened.
        saw_cancel = control.cancelled();
        finished = true;
        if (fail_)
            throw std::runtime_error("the soundfont is damaged");
        return result_;
    }

    const sound::SampleMap& result() const { return result_; }

    // open_ is set under the same mutex the wait holds, so the loop cannot miss it, and notify_all
    // wakes the wait without the 5 ms delay.
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> saw_cancel{false};
    std::atomic<int> fs{0};

private:
    sound::SampleMap result_;
    bool fail_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Polls the condition with QTest::qWait, which processes Qt events, so queued signals from the
// loader are delivered while waiting. Returns false once the limit has passed.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Instrument folders in a fresh working directory, each loaded from the source the test
// gives it.
class InstrumentLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved_cwd = QDir::currentPath();
        // The working directory becomes the temporary folder so the relative "samples" root finds
        // the folders that add_instrument makes.
        QDir::setCurrent(dir.path());
        // The previous factory is kept and put back in TearDown. Asking for a name without a
        // source throws, so an unexpected load fails loudly.
        previous_factory = piano::install_instrument_source_factory(
            [this](const QString& name) -> std::shared_ptr<sound::NoteSource> {
                const auto it = sources.find(name);
                if (it == sources.end())
                    throw std::logic_error("no source for " + name.toStdString());
                return it->second;
            });
    }
    void TearDown() override
    {
        // Opens every source first so no load is left blocked for up to 20 s after the test; only
        // then is the factory restored.
        for (auto& [name, source] : sources)
            source->open();
        piano::install_instrument_source_factory(previous_factory);
        QDir::setCurrent(saved_cwd);
    }

    // The empty folder only makes the name appear in the catalog; its content comes from the
    // GatedSource.
    void add_instrument(const QString& name, std::shared_ptr<GatedSource> source)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("samples/" + name));
        sources[name] = std::move(source);
    }

    QTemporaryDir dir;
    QString saved_cwd;
    piano::InstrumentSourceFactory previous_factory;
    std::map<QString, std::shared_ptr<GatedSource>> sources;
};

TEST_F(InstrumentLoading, WindowAppearsWhileTheInstrumentIsStillLoading)
{
    auto slow = std::make_shared<GatedSource>(one_note("C3", 0.5f));
    add_instrument("Grand", slow);

    piano::PianoWindow window(3, 1);
    window.show();
    PianoWidget& panel = *window.panel();
    QSignalSpy loaded(&panel, &PianoWidget::instrumentLoaded);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window is already shown while the only load is blocked.
    ASSERT_TRUE(wait_until([&] { return slow->started.load(); }));

    // Shown and usable, not yet playable: a click goes to the engine, which has no notes yet.
    EXPECT_TRUE(panel.instrument_loading());
    auto& engine = piano_test::recorder(*panel.engine);
    EXPECT_TRUE(engine.installs.empty());
    ASSERT_TRUE(wait_until([&] { return panel.instrument_status->text().contains("1 / 3"); }))
        << panel.instrument_status->text().toStdString();
    EXPECT_EQ(panel.instrument_status->text(), "Loading… 1 / 3");
    EXPECT_FALSE(panel.instrument_status->isHidden());
    // A click while loading still reaches the engine as a play, even though no notes are installed
    // yet.
    panel.key_map().at("C3")->click();
    EXPECT_EQ(engine.plays.size(), 1u);

    slow->open();
    ASSERT_TRUE(panel.wait_for_instrument(10000));
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded[0][0].toString(), "Grand");
    ASSERT_EQ(engine.installs.size(), 1u);
    EXPECT_EQ(engine.installs[0].samples, one_note("C3", 0.5f));
    EXPECT_EQ(engine.installs[0].samples_fs, 44100);
    // The loader asked the source for 44100 Hz, the same rate the install carries.
    EXPECT_EQ(slow->fs.load(), 44100);
    EXPECT_FALSE(slow->saw_cancel.load());
    EXPECT_FALSE(panel.instrument_loading());
    // After a successful load, the status text is cleared and the label is hidden.
    EXPECT_EQ(panel.instrument_status->text(), "");
    EXPECT_TRUE(panel.instrument_status->isHidden());
}

TEST_F(InstrumentLoading, SwitchingDuringALoadCancelsItAndOnlyTheLastArrives)
{
    auto first = std::make_shared<GatedSource>(one_note("C3", 0.1f));
    auto second = std::make_shared<GatedSource>(one_note("C3", 0.2f));
    auto third = std::make_shared<GatedSource>(one_note("C3", 0.3f));
    add_instrument("A", first);
    add_instrument("B", second);
    add_instrument("C", third);

    PianoWidget panel(3, 1);
    QSignalSpy loaded(&panel, &PianoWidget::instrumentLoaded);
    auto& engine = piano_test::recorder(*panel.engine);
    // Which of A, B or C starts is left to the panel, so the test works from whichever is current.
    const QString initial = panel.instrument_combo->currentText();
    ASSERT_TRUE(wait_until([&] { return sources[initial]->started.load(); }));

    // Two quick switches: the running load is cancelled, and so is the one after it.
    QStringList others;
    for (int i = 0; i < panel.instrument_combo->count(); ++i)
        if (panel.instrument_combo->itemText(i) != initial)
            others << panel.instrument_combo->itemText(i);
    panel.instrument_combo->setCurrentText(others[0]);
    panel.instrument_combo->setCurrentText(others[1]);
    // The initial load was never opened, so finishing means it ended through cancellation, which
    // the next line confirms.
    ASSERT_TRUE(wait_until([&] { return sources[initial]->finished.load(); }));
    EXPECT_TRUE(sources[initial]->saw_cancel.load());

    // A superseded load that ends anyway delivers nothing.
    sources[others[0]]->open();
    sources[others[1]]->open();
    ASSERT_TRUE(panel.wait_for_instrument(10000));
    // Requires the superseded load to run to its end. The 20 ms wait then gives any late delivery
    // a chance to arrive before installs are counted.
    ASSERT_TRUE(wait_until([&] { return sources[others[0]]->finished.load(); }));
    QTest::qWait(20);
    ASSERT_EQ(engine.installs.size(), 1u);
    EXPECT_EQ(engine.installs[0].samples, sources[others[1]]->result());
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded[0][0].toString(), others[1]);
}

TEST_F(InstrumentLoading, FailedLoadKeepsThePreviousInstrumentAndSaysSo)
{
    auto good = std::make_shared<GatedSource>(one_note("C3", 0.5f));
    auto broken = std::make_shared<GatedSource>(one_note("C3", 0.9f), true);
    // Both are open from the start, so each load ends as soon as it runs.
    good->open();
    broken->open();
    add_instrument("Good", good);
    add_instrument("Broken", broken);

    PianoWidget panel(3, 1);
    auto& engine = piano_test::recorder(*panel.engine);
    ASSERT_TRUE(panel.wait_for_instrument(10000));
    const QString first = panel.instrument_combo->currentText();
    const QString other = first == "Good" ? "Broken" : "Good";

    ::testing::internal::CaptureStdout();
    panel.instrument_combo->setCurrentText(other);
    ASSERT_TRUE(panel.wait_for_instrument(10000));
    const std::string out = ::testing::internal::GetCapturedStdout();

    // Either order gives one install of Good. If Broken came last, the previous instrument stays
    // and the label shows the failure. If Good came last, the earlier failure is cleared.
    const bool good_last = other == "Good";
    ASSERT_EQ(engine.installs.size(), 1u);
    EXPECT_EQ(engine.installs[0].samples, good->result());
    EXPECT_EQ(panel.instrument_status->text(), good_last ? "" : "Could not load");
    EXPECT_EQ(panel.instrument_status->isHidden(), good_last);
    if (!good_last) {
        // The tooltip carries the exception's message.
        EXPECT_EQ(panel.instrument_status->toolTip(), "the soundfont is damaged");
        EXPECT_NE(out.find("Failed to load instrument Broken: the soundfont is damaged"),
                  std::string::npos)
            << out;
    }
}

TEST_F(InstrumentLoading, ClosingThePanelDuringALoadCancelsIt)
{
    auto slow = std::make_shared<GatedSource>(one_note("C3", 0.5f));
    add_instrument("Grand", slow);
    {
        PianoWidget panel(3, 1);
        ASSERT_TRUE(wait_until([&] { return slow->started.load(); }));
    }
    // The wait limit (10 s) is shorter than the source's own 20 s limit, so finishing in time
    // comes from the cancellation made when the panel was destroyed.
    ASSERT_TRUE(wait_until([&] { return slow->finished.load(); }));
    EXPECT_TRUE(slow->saw_cancel.load());
}

// The real folders, with entries that are not files: none of them is opened, the rest load.
class InstrumentFolderEntries : public ::testing::Test {
protected:
    // No factory is installed here, so the panel reads the files in samples/Odd itself.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved_cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // mkpath makes D4.wav a directory.
        ASSERT_TRUE(QDir(dir.path()).mkpath("samples/Odd/D4.wav"));
    }
    void TearDown() override { QDir::setCurrent(saved_cwd); }

    QTemporaryDir dir;
    QString saved_cwd;
};

TEST_F(InstrumentFolderEntries, EntriesThatAreNotFilesAreSkippedWithoutBlocking)
{
    const QString folder = dir.path() + "/samples/Odd/";
    // A plain wav file, and the only entry with real content.
    sound::write_wav_float((folder + "C4.wav").toStdString(), std::vector<float>(32, 0.25f), 44100);
    // Opening a FIFO for reading waits for a writer, so a loader that opened it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "A4.wav").constData(), 0600), 0);
    // A link to /dev/zero is a character device; reading it never ends.
    ASSERT_TRUE(QFile::link("/dev/zero", folder + "E4.wav"));
    // A link that resolves to a regular file.
    ASSERT_TRUE(QFile::link(folder + "C4.wav", folder + "G4.wav"));

    ::testing::internal::CaptureStdout();
    PianoWidget panel(4, 1);
    const bool done = panel.wait_for_instrument(20000);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Checked only after GetCapturedStdout, so a failed assertion does not leave stdout captured.
    ASSERT_TRUE(done) << "the load waited on an entry that is not a file";

    auto& engine = piano_test::recorder(*panel.engine);
    ASSERT_EQ(engine.installs.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& [key, buf] : engine.installs[0].samples)
        keys.push_back(key);
    // A link to a regular file is an ordinary sample.
    EXPECT_EQ(keys, (std::vector<std::string>{"C4", "G4"}));
    // Each refused entry is reported with the kind of file it is.
    const std::pair<const char*, const char*> refused[] = {
        {"A4.wav", "a FIFO"}, {"D4.wav", "a directory"}, {"E4.wav", "a character device"}};
    for (const auto& [name, kind] : refused)
        EXPECT_NE(out.find("Failed to load samples/Odd/" + std::string(name) + ": it is " + kind +
                           ", not a regular file"),
                  std::string::npos)
            << name << "\n"
            << out;
}

}  // namespace
