// Opens every window in every theme at its default and at its smallest size and checks that
// each text shows whole and no two widgets are drawn over each other.
#include "layout_check.h"

#include "app/main_window/arp_preview_dialog.h"
#include "app/main_window/chord_set_store.h"
#include "app/main_window/tonvale_gui.h"
#include "app/piano/arp_dialog.h"
#include "app/piano/effect_dialogs.h"
#include "app/piano/piano_key.h"
#include "app/piano/piano_widget.h"
#include "app/piano/piano_window.h"
#include "app/styles/themes.h"
#include "core/sound/piano_params.h"

#if TONVALE_LAYOUT_WITH_MIDI_IN
#include "tests/support/fake_midi_backend.h"
#endif

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using layout_test::describe;
using layout_test::find_layout_faults;
using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

// How the program looks around a window: the application sheet and font it runs with.
struct Look {
    // Used only in failure messages, to say which look failed.
    QString name;
    // An empty sheet leaves Qt's own style.
    QString style_sheet;
    bool standalone_piano = false;  // the piano's own start: its sheet, font and propagation
};

// Returns one look per entry of the theme table plus a final look without a sheet, so n themes
// give n+1 looks.
std::vector<Look> program_looks()
{
    std::vector<Look> looks;
    for (const auto& theme : tonvale::styles::THEMES)
        looks.push_back({theme.name, theme.style_sheet});
    // Without the theme table the program keeps Qt's own look.
    looks.push_back({QStringLiteral("no theme"), QString()});
    return looks;
}

// Returns a single look, flagged so that ScopedLook also changes the application font and the
// propagation attribute.
std::vector<Look> standalone_looks()
{
    return {{QStringLiteral("piano sheet"), tonvale::styles::load_standalone_stylesheet(), true}};
}

class ScopedLook {
public:
    // Saves the application font before changing anything so the destructor can restore it. The
    // propagation attribute is set for every look, to false for program looks.
    explicit ScopedLook(const Look& look) : font_(QApplication::font())
    {
        QApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles,
                                   look.standalone_piano);
        if (look.standalone_piano)
            QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
        qApp->setStyleSheet(look.style_sheet);
    }
    // Clears the sheet, restores the saved font and turns propagation off, so the next look or
    // test starts from the same state.
    ~ScopedLook()
    {
        qApp->setStyleSheet(QString());
        QApplication::setFont(font_);
        QApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, false);
    }
    // Copying is deleted so the restore runs exactly once per look.
    ScopedLook(const ScopedLook&) = delete;
    ScopedLook& operator=(const ScopedLook&) = delete;

private:
    QFont font_;
};

// Runs five passes of the event loop so pending layout and resize events are handled before sizes
// are read. The count is fixed; it does not wait for any condition.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Built on first use and shared by every dialog factory, which receive a const reference to it.
const sound::PianoParams& shared_params()
{
    static const sound::PianoParams params = sound::default_piano_params();
    return params;
}

// Change callback that discards every change; these tests only look at the windows.
void ignore_param(const std::string&, const sound::ParamValue&) {}

// Returns a factory for any effect dialog taking parameters, a change callback and a parent. Each
// call of the factory builds a new dialog with no parent.
template <typename Dialog>
WindowFactory effect_dialog()
{
    return [] { return std::make_unique<Dialog>(shared_params(), ignore_param, nullptr); };
}

// One parameterised case: the test name, a factory for a fresh window, and the looks to show it
// in.
struct WindowCase {
    std::string name;
    WindowFactory make;
    std::vector<Look> looks;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// The stand-alone piano is built with two arguments and shown only in its own look. Every other
// window runs through all the program looks.
std::vector<WindowCase> window_cases()
{
    return {
        {"MainWindow", [] { return std::make_unique<tonvale::TonvaleGUI>(); }, program_looks()},
        {"PianoWindow", [] { return std::make_unique<piano::PianoWindow>(); }, program_looks()},
        {"StandalonePiano", [] { return std::make_unique<piano::PianoWindow>(3, 3); },
         standalone_looks()},
        {"ReverbDialog", effect_dialog<piano::ReverbDialog>(), program_looks()},
        {"DelayDialog", effect_dialog<piano::DelayDialog>(), program_looks()},
        {"ChorusDialog", effect_dialog<piano::ChorusDialog>(), program_looks()},
        {"TremoloDialog", effect_dialog<piano::TremoloDialog>(), program_looks()},
        {"DistortionDialog", effect_dialog<piano::DistortionDialog>(), program_looks()},
        {"FilterDialog", effect_dialog<piano::FilterDialog>(), program_looks()},
        {"CompressorDialog", effect_dialog<piano::CompressorDialog>(), program_looks()},
        {"ArpDialog",
         [] {
             // This dialog takes a getter for the current parameters rather than the parameters
             // themselves, so a lambda returning the shared set is passed.
             return std::make_unique<piano::ArpDialog>(
                 nullptr, []() -> const sound::PianoParams& { return shared_params(); },
                 ignore_param);
         },
         program_looks()},
        {"ArpPreviewDialog",
         [] {
             // A short progression is given so the preview has chord texts to measure.
             return std::make_unique<tonvale::ArpPreviewDialog>(
                 nullptr, QStringList{"C", "Am", "F", "G7"}, 96);
         },
         program_looks()},
    };
}

// Members are built before each test in declaration order: the temporary folder first, then the
// scoped path into it.
class WindowLayout : public ::testing::TestWithParam<WindowCase> {
protected:
    // The main window reads and writes its chord sets here, not beside the test program.
    QTemporaryDir sets_dir_;
    // Depends on sets_dir_ being declared above it; swapping the two would build the path from a
    // folder not yet created.
    tonvale::ScopedChordSetsPath sets_path_{sets_dir_.filePath(QStringLiteral("chord_sets.json"))};
};

TEST_P(WindowLayout, EveryTextShowsWholeAndNothingOverlaps)
{
    const WindowCase& window_case = GetParam();
    for (const Look& look : window_case.looks) {
        // The window is declared after the look, so it is destroyed before the look is undone at
        // the end of each pass.
        ScopedLook scoped_look(look);
        // A new window each time: this is how it looks at first open in that theme.
        std::unique_ptr<QWidget> window = window_case.make();
        window->show();
        settle();
        // Read after show and settle, for the failure message only.
        const QSize default_size = window->size();
        const auto at_default = find_layout_faults(window.get());
        EXPECT_TRUE(at_default.empty())
            << window_case.name << ", " << look.name.toStdString() << ", default size "
            << default_size.width() << "×" << default_size.height() << ":\n"
            << describe(at_default).toStdString();

        // Asking for less than the window allows gives its smallest size.
        window->resize(1, 1);
        settle();
        // resize(1, 1) is clamped to the window's minimum size, so the size read back is that
        // minimum.
        const QSize smallest = window->size();
        const auto at_minimum = find_layout_faults(window.get());
        EXPECT_TRUE(at_minimum.empty())
            << window_case.name << ", " << look.name.toStdString() << ", minimum size "
            << smallest.width() << "×" << smallest.height() << ":\n"
            << describe(at_minimum).toStdString();
    }
}

// Names each instance after its case, as in
// AllWindows/WindowLayout.EveryTextShowsWholeAndNothingOverlaps/MainWindow.
INSTANTIATE_TEST_SUITE_P(AllWindows, WindowLayout, ::testing::ValuesIn(window_cases()),
                         [](const auto& info) { return info.param.name; });

// A 1366×768 laptop screen holds the main window at its smallest, its title bar included,
// in every look.
TEST(MainWindowOnScreen, FitsALaptopScreenWithItsTitleBar)
{
    // The window's height may be at most 768 - 32 = 736 px. The width is compared with the full
    // 1366 px, with no allowance for a frame.
    constexpr int TITLE_BAR = 32;
    QTemporaryDir sets_dir;
    // Keeps the main window's chord-set file in a temporary folder, as the WindowLayout fixture
    // does.
    tonvale::ScopedChordSetsPath sets_path(sets_dir.filePath(QStringLiteral("chord_sets.json")));
    for (const Look& look : program_looks()) {
        ScopedLook scoped_look(look);
        tonvale::TonvaleGUI window;
        window.show();
        settle();
        // Shrinks the window to the smallest size it allows before comparing.
        window.resize(1, 1);
        settle();
        EXPECT_LE(window.height(), 768 - TITLE_BAR) << look.name.toStdString();
        EXPECT_LE(window.width(), 1366) << look.name.toStdString();
    }
}

#if TONVALE_LAYOUT_WITH_MIDI_IN
// Devices plugged in after the window opened come with longer names; the top bar makes room.
struct ScreenCase {
    // The available screen area in pixels, placed at the origin.
    int width;
    int height;
};

class PianoOnScreen : public ::testing::TestWithParam<ScreenCase> {};

// The piano opens on a laptop's screen and on a larger one, in every look, within the screen,
// every text whole and the keys wide enough to play with the mouse.
TEST_P(PianoOnScreen, FitsWithWholeTextsAndPlayableKeys)
{
    const ScreenCase& screen = GetParam();
    // The screen is modelled as a rectangle at the origin, and fit_into receives it instead of a
    // real screen.
    const QRect available(0, 0, screen.width, screen.height);
    std::vector<Look> looks = program_looks();
    for (const Look& look : standalone_looks())
        looks.push_back(look);
    for (const Look& look : looks) {
        ScopedLook scoped_look(look);
        // Program looks pass 4 as the second argument and the stand-alone look passes 3, as the
        // layout cases and the screenshot tool do.
        piano::PianoWindow window(3, look.standalone_piano ? 3 : 4);
        // An empty rectangle is passed where the next test passes the main window's frame.
        window.fit_into(available, QRect());
        window.show();
        settle();
        const std::string where = look.name.toStdString() + " at " + std::to_string(screen.width) +
                                  "×" + std::to_string(screen.height);
        // frameGeometry includes the window frame, so the frame must also lie on the modelled
        // screen.
        EXPECT_TRUE(available.contains(window.frameGeometry()))
            << where << ": " << window.frameGeometry().x() << "," << window.frameGeometry().y()
            << " " << window.width() << "×" << window.height() << ", minimum "
            << window.minimumHeight();
        const auto faults = find_layout_faults(&window);
        EXPECT_TRUE(faults.empty()) << where << ":\n" << describe(faults).toStdString();
        const piano::PianoWidget& panel = *window.panel();
        // ASSERT returns from the whole test at the first white key narrower than 18 px, so later
        // looks are skipped.
        for (const auto* key : panel.white_buttons())
            ASSERT_GE(key->width(), 18) << where;
        // A keys container no wider than the viewport means the keys show without horizontal
        // scrolling.
        EXPECT_LE(panel.keys_container->width(), panel.scroll->viewport()->width()) << where;
        EXPECT_EQ(panel.start_octave(), 3) << where;
    }
}

// Beside the main window as it first opens at the screen's left edge: the piano never covers
// it, in any look, with every text whole and keys still wide enough to play.
TEST_P(PianoOnScreen, OpensBesideTheMainWindowNeverOverIt)
{
    const ScreenCase& screen = GetParam();
    const QRect available(0, 0, screen.width, screen.height);
    QTemporaryDir sets_dir;
    tonvale::ScopedChordSetsPath sets_path(sets_dir.filePath(QStringLiteral("chord_sets.json")));
    for (const Look& look : program_looks()) {
        ScopedLook scoped_look(look);
        tonvale::TonvaleGUI main_window;
        // The main window is placed at the top-left corner of the modelled screen before it is
        // shown.
        main_window.move(available.topLeft());
        main_window.show();
        settle();
        const QRect main_frame = main_window.frameGeometry();
        piano::PianoWindow window;
        // The piano is fitted once before showing and once after, both times against the same main
        // frame.
        window.fit_into(available, main_frame);
        window.show();
        settle();
        // Placed again now that the platform's window frame is known.
        window.fit_into(available, main_frame);
        settle();
        const std::string where = look.name.toStdString() + " at " + std::to_string(screen.width) +
                                  "×" + std::to_string(screen.height) + ", main window " +
                                  std::to_string(main_frame.width()) + "×" +
                                  std::to_string(main_frame.height());
        // Frames that only touch are allowed, since intersects needs a shared area.
        EXPECT_FALSE(window.frameGeometry().intersects(main_frame))
            << where << ": piano " << window.frameGeometry().x() << ","
            << window.frameGeometry().y() << " " << window.width() << "×" << window.height()
            << ", minimum " << window.minimumWidth() << "×" << window.minimumHeight();
        EXPECT_TRUE(available.contains(window.frameGeometry()))
            << where << ": piano " << window.frameGeometry().x() << ","
            << window.frameGeometry().y() << " " << window.frameGeometry().width() << "×"
            << window.frameGeometry().height();
        const auto faults = find_layout_faults(&window);
        EXPECT_TRUE(faults.empty()) << where << ":\n" << describe(faults).toStdString();
        const piano::PianoWidget& panel = *window.panel();
        for (const auto* key : panel.white_buttons())
            ASSERT_GE(key->width(), 18) << where;
        EXPECT_EQ(panel.start_octave(), 3) << where;
        // The keys show without scrolling, whole across the window.
        const QRect keys(panel.scroll->mapTo(&window, QPoint(0, 0)), panel.scroll->size());
        EXPECT_TRUE(window.rect().contains(keys)) << where;
        EXPECT_LE(panel.keys_container->width(), panel.scroll->viewport()->width()) << where;
    }
}

// Names the instances 1366x768 and 1600x1000, using a plain letter x because gtest parameter names
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Screens, PianoOnScreen,
                         ::testing::Values(ScreenCase{1366, 768}, ScreenCase{1600, 1000}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(PianoTopBar, ShowsALongerDeviceNameWholeAfterRefresh)
{
    auto midi = std::make_shared<midi_in::FakeMidiBackend>();
    midi->set_devices({{"ALSA", "Midi Through Port-0", true, false, false}});
    // Installing the fake returns the backend in use before, which is put back after the loop.
    const auto previous = midi_in::install_default_backend(midi);
    for (const Look& look : program_looks()) {
        ScopedLook scoped_look(look);
        piano::PianoWindow window;
        window.show();
        settle();
        // A second, longer name is listed only after the window opened. The refresh click reloads
        // the list, and index 1 selects the second entry, so the combo box must show the longer
        // text whole.
        midi->set_devices({{"ALSA", "Midi Through Port-0", true, false, false},
                           {"ALSA", "Arturia KeyStep 37 MIDI 1 (USB)", true, false, false}});
        window.panel()->midi_refresh_btn->click();
        window.panel()->midi_combo->setCurrentIndex(1);
        settle();
        const auto faults = find_layout_faults(&window);
        EXPECT_TRUE(faults.empty()) << look.name.toStdString() << ":\n"
                                    << describe(faults).toStdString();
    }
    midi_in::install_default_backend(previous);
}
#endif

// The check itself must see a squeezed text, a cut label and two widgets drawn over each other.
TEST(LayoutCheck, ReportsCutTextsAndOverlaps)
{
    QWidget window;
    auto* squeezed = new QPushButton(QStringLiteral("Save Arp as MIDI…"), &window);
    squeezed->setObjectName(QStringLiteral("squeezed"));
    // At 30×40 the button cannot hold its text. The label spans x 40..59, only 20 px for its text,
    // and the check box at x 50..249, y 10..39 overlaps it. The button ends at x 29, so it touches
    // neither. The overlap is reported under the label, which comes first among the children. The
    // check box's text fits its 200 px.
    squeezed->setGeometry(0, 0, 30, 40);
    auto* label = new QLabel(QStringLiteral("Chord Octave"), &window);
    label->setObjectName(QStringLiteral("cutLabel"));
    label->setGeometry(40, 0, 20, 30);
    auto* box = new QCheckBox(QStringLiteral("Enable Reverb"), &window);
    box->setObjectName(QStringLiteral("overlapping"));
    box->setGeometry(50, 10, 200, 30);
    window.resize(300, 100);
    window.show();
    settle();

    QStringList reported;
    for (const auto& fault : find_layout_faults(&window))
        reported << fault.object + QStringLiteral(": ") + fault.problem.section(' ', 0, 0);
    // Sorted so the order in which faults are found does not matter.
    reported.sort();
    EXPECT_EQ(reported, (QStringList{"cutLabel: overlaps", "cutLabel: text", "squeezed: text"}))
        << reported.join(QStringLiteral("\n")).toStdString();
}

TEST(LayoutCheck, AcceptsARowLaidOutAtItsSizeHint)
{
    for (const Look& look : program_looks()) {
        ScopedLook scoped_look(look);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->addWidget(new QLabel(QStringLiteral("Instrument:")));
        row->addWidget(new QPushButton(QStringLiteral("Play Chord (Piano)")));
        row->addWidget(new QCheckBox(QStringLiteral("Enable Compressor")));
        window.show();
        settle();
        // Resizing to the size hint lays the row out at its preferred widths, where every text
        // must fit in every look.
        window.resize(window.sizeHint());
        settle();
        const auto faults = find_layout_faults(&window);
        EXPECT_TRUE(faults.empty()) << look.name.toStdString() << ":\n"
                                    << describe(faults).toStdString();
    }
}

TEST(LayoutCheck, ReportsAWidgetOutsideItsParent)
{
    QWidget window;
    auto* inner = new QWidget(&window);
    inner->setGeometry(0, 0, 100, 50);
    auto* button = new QPushButton(QStringLiteral("Stop Arp"), inner);
    button->setObjectName(QStringLiteral("spillsOver"));
    // The button spans x 60..179 inside a 100 px wide parent, so it sticks out. It has no sibling
    // and room for its text, so exactly one fault is expected.
    button->setGeometry(60, 0, 120, 40);
    window.resize(300, 100);
    window.show();
    settle();
    const auto faults = find_layout_faults(&window);
    ASSERT_EQ(faults.size(), 1u) << describe(faults).toStdString();
    EXPECT_EQ(faults[0].object, QStringLiteral("spillsOver"));
    EXPECT_TRUE(faults[0].problem.startsWith(QStringLiteral("lies outside")))
        << faults[0].problem.toStdString();
}

}  // namespace
