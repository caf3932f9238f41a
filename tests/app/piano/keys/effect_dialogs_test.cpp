/*
 * Tests the piano panel's effect rack: its row of launcher buttons, the non-modal tool dialogs
 * each launcher opens, and the parameter table the dialogs write into. A launcher click opens its
 * dialog and sets the effect's on key true. Closing by the button, by the window or by unticking
 * the enable box leaves the launcher unchecked, the dialog gone once deferred deletion has run,
 * and the on key false. Slider values stay in the table for the next dialog. Parameterized suites
 * run each launcher through each close path and each slider row through open, move, close and
 * reopen. Further tests cover row order, rounding into sliders, the delay tempo, the arpeggiator,
 * set() with paramChanged, dialog classes and a failing factory.
 */
#include "tests/support/fake_engine.h"

#include "app/piano/arp_dialog.h"
#include "app/piano/effect_dialogs.h"
#include "app/piano/effect_rack.h"
#include "app/piano/piano_widget.h"
#include "core/sound/effect_params.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using piano::EffectRack;
using piano::PianoWidget;
using sound::ParamValue;

// A bare panel with a rack and its launcher row, laid out as the piano panel lays them out.
struct RackPanel {
    // panel is declared first, so it exists when rack's initializer uses it as parent. Qt
    // parenting then deletes the rack with the panel.
    QWidget panel;
    EffectRack* rack = new EffectRack(&panel);

    // buildLauncherRow creates the launcher buttons. Without it button() returns nullptr and
    // openDialog does nothing, as LaunchersStartCheckedExactlyWhenTheirEffectIsOn shows.
    RackPanel() { (new QVBoxLayout(&panel))->addWidget(rack->buildLauncherRow()); }
    const sound::PianoParams& params() const { return rack->values(); }
};

// A Row with all fields null means no row matched, so callers assert on slider and value before
// using them.
struct Row {
    QHBoxLayout* layout = nullptr;
    QSlider* slider = nullptr;
    QLabel* value = nullptr;
};

// The row of a dialog whose label reads text: label, slider, value label.
Row find_row(QDialog* dialog, const QString& text)
{
    // A row matches when its first widget is a QLabel reading exactly text and it holds at least
    // three items. The second and third items are cast with qobject_cast, so a widget of another
    // type gives a null field.
    for (QHBoxLayout* row : dialog->findChildren<QHBoxLayout*>()) {
        auto* label = row->count() > 0 ? qobject_cast<QLabel*>(row->itemAt(0)->widget()) : nullptr;
        if (!label || label->text() != text || row->count() < 3)
            continue;
        return Row{row, qobject_cast<QSlider*>(row->itemAt(1)->widget()),
                   qobject_cast<QLabel*>(row->itemAt(2)->widget())};
    }
    return {};
}

QDialog* open_dialog(EffectRack& rack, const std::string& key)
{
    // Goes through a real button click, so the same handler a user triggers runs. Returns the
    // rack's current dialog for key, or nullptr if none opened.
    rack.button(key)->click();
    return rack.dialog(key);
}

// Lets a finished dialog's deferred deletion run.
void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Expected launcher data per key. A null on_key marks the filters, which have no enable box.
struct Launch {
    const char* key;
    const char* title;
    const char* on_key;    // nullptr for the filters
    const char* box_text;  // nullptr for the filters
};

// Same order as the rack's launcher table checked in LauncherOnKeysComeFromTheTable.
const Launch LAUNCHES[] = {
    {"reverb", "Reverb", "reverb_on", "Enable Reverb"},
    {"delay", "Delay", "delay_on", "Enable Delay"},
    {"chorus", "Chorus", "chorus_on", "Enable Chorus"},
    {"tremolo", "Tremolo", "trem_on", "Enable Tremolo"},
    {"distortion", "Distortion", "dist_on", "Enable Distortion"},
    {"filters", "Filters", nullptr, nullptr},
    {"compressor", "Compressor", "comp_on", "Enable Compressor"},
    {"arp", "Arpeggiator", "arp_on", "Enable Arpeggiator"},
};

// An unknown key throws logic_error, so a mistyped key in a test case fails at once.
const Launch& launch_for(const std::string& key)
{
    for (const Launch& l : LAUNCHES)
        if (key == l.key)
            return l;
    throw std::logic_error("no launcher " + key);
}

enum class CloseBy { Button, WindowClose, EnableBox };

// Used in generated test names, which GoogleTest limits to letters, digits and underscores. The
// trailing return covers a value outside the enum.
std::string close_name(CloseBy how)
{
    switch (how) {
    case CloseBy::Button: return "Button";
    case CloseBy::WindowClose: return "WindowClose";
    case CloseBy::EnableBox: return "EnableBox";
    }
    return "";
}

// Closes the open dialog of a launcher one of three ways and checks the state after each step.
void close_dialog(EffectRack& rack, const Launch& l, CloseBy how)
{
    QPushButton* btn = rack.button(l.key);
    QDialog* dialog = rack.dialog(l.key);
    ASSERT_NE(dialog, nullptr);
    switch (how) {
    case CloseBy::Button: btn->click(); break;
    case CloseBy::WindowClose: dialog->close(); break;
    // Unticking the box writes the on key false but leaves the launcher checked and the dialog
    // open. Only the following button click closes it.
    case CloseBy::EnableBox: {
        auto* box = dialog->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        box->setChecked(false);
        EXPECT_EQ(rack.value(l.on_key), ParamValue(false));
        EXPECT_TRUE(btn->isChecked());
        EXPECT_EQ(rack.dialog(l.key), dialog);
        EXPECT_TRUE(dialog->isVisible());
        btn->click();
        break;
    }
    }
    // Pending deferred deletions run before the rack is asked for the dialog again.
    settle();
    EXPECT_FALSE(btn->isChecked());
    EXPECT_EQ(rack.dialog(l.key), nullptr);
    // The filters have no on key, so only their launcher and dialog state are checked.
    if (l.on_key) {
        EXPECT_EQ(rack.value(l.on_key), ParamValue(false));
    }
}

class LauncherLifecycle : public ::testing::TestWithParam<std::tuple<const char*, CloseBy>> {};

TEST_P(LauncherLifecycle, OpenThenClose)
{
    const Launch& l = launch_for(std::get<0>(GetParam()));
    const CloseBy how = std::get<1>(GetParam());
    // The panel is shown, so the dialog's isVisible() reflects a real top-level window.
    RackPanel p;
    p.panel.show();
    QPushButton* btn = p.rack->button(l.key);
    QDialog* dialog = open_dialog(*p.rack, l.key);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(btn->isChecked());
    EXPECT_EQ(dialog->windowTitle(), l.title);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(dialog->parent(), &p.panel);
    EXPECT_GE(dialog->minimumWidth(), 360);

    // Opening sets only the on key. The filters, with none, leave the table at its defaults.
    sound::PianoParams expected = sound::default_piano_params();
    if (l.on_key) {
        expected[l.on_key] = true;
        auto* box = dialog->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), l.box_text);
        EXPECT_TRUE(box->isChecked());
    } else {
        EXPECT_EQ(dialog->findChild<QCheckBox*>(), nullptr);
    }
    EXPECT_EQ(p.params(), expected) << "building a dialog writes nothing else";

    // A second click while open would uncheck; a checked launcher with a dialog just raises it.
    btn->setChecked(true);
    // The handler is called directly with the button forced checked, so the state is reached
    // without the toggle a click would cause.
    p.rack->handleLauncherClick(l.key, btn);
    EXPECT_EQ(p.rack->dialog(l.key), dialog);

    close_dialog(*p.rack, l, how);
    // After closing, the table is back at defaults, since the on key was the only change and it is
    // false again.
    expected = sound::default_piano_params();
    EXPECT_EQ(p.params(), expected);

    // Reopening proves the rack let go of the old dialog and can build a new one.
    QDialog* again = open_dialog(*p.rack, l.key);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
}

// Every launcher closed every way it can be: the filters have no enable box.
std::vector<std::tuple<const char*, CloseBy>> lifecycle_cases()
{
    // EnableBox is dropped for launchers whose on_key is null: 8 launchers × 3 ways − 1 for the
    // filters gives 23 cases.
    std::vector<std::tuple<const char*, CloseBy>> cases;
    for (const Launch& l : LAUNCHES)
        for (CloseBy how : {CloseBy::Button, CloseBy::WindowClose, CloseBy::EnableBox})
            if (how != CloseBy::EnableBox || l.on_key)
                cases.emplace_back(l.key, how);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLauncher, LauncherLifecycle, ::testing::ValuesIn(lifecycle_cases()),
                         [](const auto& info) {
                             // Names come out like reverb_Button. The keys hold only letters, so
                             // each name is valid.
                             return std::string(std::get<0>(info.param)) + "_" +
                                    close_name(std::get<1>(info.param));
                         });

// One slider row of an effect dialog: its range, what it shows at opening with the default
// table, and what one move writes and shows.
struct ControlCase {
    // launcher and control pick the dialog and the row label. start and start_label are the slider
    // and label at opening with default_piano_params.
    const char* launcher;
    const char* control;
    int min;
    int max;
    int start;
    const char* start_label;
    const char* key;
    int move_to;
    // written is the table value after move_to, and shown is the label. The cases fix the scaling:
    // Mix and Depth rows divide by 100 with two decimals (35 → 0.35), chorus and tremolo rates
    // divide by 100 (200 → 2.00, 1 → 0.01), and drive divides by 100 (10 → 0.10). The compressor
    // ratio stores slider/10 but labels the raw slider (25 → 2.5, shown "25"). Integer rows store
    // the slider value as an int.
    ParamValue written;
    const char* shown;
};

std::ostream& operator<<(std::ostream& os, const ControlCase& c)
{
    // Gives GoogleTest a readable parameter description, for example "delay / Mix -> 0".
    return os << c.launcher << " / " << c.control << " -> " << c.move_to;
}

class EffectControls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(EffectControls, OpenChangeCloseReopen)
{
    const ControlCase& c = GetParam();
    // Each close path gets a fresh panel. EnableBox is skipped for the filters, which have no box.
    for (CloseBy how : {CloseBy::Button, CloseBy::WindowClose, CloseBy::EnableBox}) {
        SCOPED_TRACE(close_name(how));
        const Launch& l = launch_for(c.launcher);
        if (how == CloseBy::EnableBox && !l.on_key)
            continue;
        RackPanel p;
        QDialog* dialog = open_dialog(*p.rack, c.launcher);
        ASSERT_NE(dialog, nullptr);
        Row row = find_row(dialog, c.control);
        ASSERT_NE(row.slider, nullptr);
        ASSERT_NE(row.value, nullptr);
        EXPECT_EQ(row.slider->orientation(), Qt::Horizontal);
        EXPECT_EQ(row.slider->minimum(), c.min);
        EXPECT_EQ(row.slider->maximum(), c.max);
        EXPECT_EQ(row.slider->value(), c.start);
        EXPECT_EQ(row.value->text(), c.start_label);

        row.slider->setValue(c.move_to);
        EXPECT_EQ(p.rack->value(c.key), c.written);
        // Also pins the variant's alternative, so an int row such as hp_cut 120 is not stored as a
        // double.
        EXPECT_EQ(p.rack->value(c.key).index(), c.written.index());
        EXPECT_EQ(row.value->text(), c.shown);

        close_dialog(*p.rack, l, how);
        EXPECT_EQ(p.rack->value(c.key), c.written) << "values outlive their dialog";

        QDialog* again = open_dialog(*p.rack, c.launcher);
        ASSERT_NE(again, nullptr);
        // A new dialog object must be built, so the reopened slider shows the stored table value.
        ASSERT_NE(again, dialog);
        Row reopened = find_row(again, c.control);
        ASSERT_NE(reopened.slider, nullptr);
        EXPECT_EQ(reopened.slider->value(), c.move_to);
        EXPECT_EQ(reopened.value->text(), c.shown);
    }
}

// The two comp_ratio cases cover a fractional ratio (2.5) and the lower bound (1.0).
INSTANTIATE_TEST_SUITE_P(
    EveryRow, EffectControls,
    ::testing::Values(
        ControlCase{"reverb", "Mix", 0, 100, 20, "0.20", "reverb_mix", 35, 0.35, "0.35"},
        ControlCase{"delay", "Feedback", 0, 95, 50, "0.50", "delay_feedback", 95, 0.95, "0.95"},
        ControlCase{"delay", "Mix", 0, 100, 25, "0.25", "delay_mix", 0, 0.0, "0.00"},
        ControlCase{"chorus", "Depth (ms)", 1, 20, 8, "8", "chorus_depth", 12, 12.0, "12"},
        ControlCase{"chorus", "Rate (Hz)", 1, 200, 25, "0.25", "chorus_rate", 200, 2.0, "2.00"},
        ControlCase{"chorus", "Mix", 0, 100, 30, "0.30", "chorus_mix", 55, 0.55, "0.55"},
        ControlCase{"tremolo", "Rate (Hz)", 1, 1200, 500, "5.00", "trem_rate", 1, 0.01, "0.01"},
        ControlCase{"tremolo", "Depth", 0, 100, 50, "0.50", "trem_depth", 100, 1.0, "1.00"},
        ControlCase{"distortion", "Drive", 10, 400, 100, "1.00", "dist_drive", 10, 0.1, "0.10"},
        ControlCase{"filters", "High-Pass (Hz)", 0, 5000, 0, "0", "hp_cut", 120, 120, "120"},
        ControlCase{"filters", "Low-Pass (Hz)", 0, 20000, 0, "0", "lp_cut", 8000, 8000, "8000"},
        ControlCase{"compressor", "Threshold (dB)", -40, 0, -18, "-18", "comp_thr", -40, -40,
                    "-40"},
        ControlCase{"compressor", "Ratio x:1 (x10)", 10, 200, 40, "40", "comp_ratio", 25, 2.5,
                    "25"},
        ControlCase{"compressor", "Ratio x:1 (x10)", 10, 200, 40, "40", "comp_ratio", 10, 1.0,
                    "10"},
        ControlCase{"compressor", "Makeup (dB)", 0, 24, 3, "3", "comp_makeup", 24, 24, "24"},
        ControlCase{"compressor", "Attack (ms)", 1, 100, 5, "5", "comp_attack", 100, 100, "100"},
        ControlCase{"compressor", "Release (ms)", 10, 500, 50, "50", "comp_release", 10, 10,
                    "10"}));

// The labels of the compressor's horizontal rows, in the order findChildren returns them, must
// match its table order.
TEST(EffectControls, RowsComeInTableOrder)
{
    RackPanel p;
    QDialog* dialog = open_dialog(*p.rack, "compressor");
    QStringList labels;
    for (QHBoxLayout* row : dialog->findChildren<QHBoxLayout*>())
        labels << qobject_cast<QLabel*>(row->itemAt(0)->widget())->text();
    EXPECT_EQ(labels, (QStringList{"Threshold (dB)", "Ratio x:1 (x10)", "Makeup (dB)",
                                   "Attack (ms)", "Release (ms)"}));
}

// The combo's text, not its index, is stored as a std::string. Closing by the window and reopening
// shows the stored choice.
TEST(EffectControls, DelayTempoStoresTheChosenText)
{
    RackPanel p;
    QDialog* dialog = open_dialog(*p.rack, "delay");
    auto* tempo = dialog->findChild<QComboBox*>();
    ASSERT_NE(tempo, nullptr);
    QStringList items;
    for (int i = 0; i < tempo->count(); ++i)
        items << tempo->itemText(i);
    EXPECT_EQ(items, (QStringList{"1/2", "1/4", "1/8", "1/16", "1/8T"}));
    EXPECT_EQ(tempo->currentText(), "1/4");
    tempo->setCurrentText("1/8T");
    EXPECT_EQ(p.rack->value("delay_tempo"), ParamValue(std::string("1/8T")));
    dialog->close();
    settle();
    QDialog* again = open_dialog(*p.rack, "delay");
    EXPECT_EQ(again->findChild<QComboBox*>()->currentText(), "1/8T");
}

// Stored values are scaled to slider steps and rounded half to even: 0.125×100 = 12.5 → 12 (label
// "0.12"), 2.25×10 = 22.5 → 22, 2.5 → 2, 12.5 → 12. The setter records every write, and building
// the dialogs must not call it.
TEST(EffectControls, RowsStartFromTheStoredValueHalvesToEven)
{
    sound::PianoParams params = sound::default_piano_params();
    params["reverb_mix"] = 0.125;
    params["comp_ratio"] = 2.25;
    params["comp_makeup"] = 2.5;
    params["chorus_depth"] = 12.5;
    sound::PianoParams written;
    auto setter = [&](const std::string& k, const ParamValue& v) { written[k] = v; };

    piano::ReverbDialog reverb(params, setter, nullptr);
    EXPECT_EQ(find_row(&reverb, "Mix").slider->value(), 12);
    EXPECT_EQ(find_row(&reverb, "Mix").value->text(), "0.12");
    piano::CompressorDialog comp(params, setter, nullptr);
    EXPECT_EQ(find_row(&comp, "Ratio x:1 (x10)").slider->value(), 22);
    EXPECT_EQ(find_row(&comp, "Makeup (dB)").slider->value(), 2);
    piano::ChorusDialog chorus(params, setter, nullptr);
    EXPECT_EQ(find_row(&chorus, "Depth (ms)").slider->value(), 12);
    EXPECT_TRUE(written.empty()) << "building a dialog writes nothing";
}

TEST(EffectControls, DialogShowsTheLiveTableWhenBuilt)
{
    RackPanel p;
    // Values set on the rack before opening appear in the new dialog: 0.75 becomes slider 75 with
    // the label "0.75".
    p.rack->set("trem_depth", 0.75);
    p.rack->set("trem_on", true);
    QDialog* dialog = open_dialog(*p.rack, "tremolo");
    EXPECT_EQ(find_row(dialog, "Depth").slider->value(), 75);
    EXPECT_EQ(find_row(dialog, "Depth").value->text(), "0.75");
}

// The filters have no on key, so closing only unchecks the launcher while lp_cut keeps 8000.
TEST(EffectControls, FiltersStayInForceAfterClosing)
{
    RackPanel p;
    QDialog* dialog = open_dialog(*p.rack, "filters");
    find_row(dialog, "Low-Pass (Hz)").slider->setValue(8000);
    dialog->close();
    settle();
    EXPECT_EQ(p.rack->value("lp_cut"), ParamValue(8000));
    EXPECT_FALSE(p.rack->button("filters")->isChecked());
}

TEST(ArpLauncher, OpensTheArpeggiatorAndKeepsItsSettings)
{
    // Goes through a full PianoWidget, whose params map shows the rack's writes.
    PianoWidget panel;
    QDialog* dialog = open_dialog(*panel.effect_rack, "arp");
    auto* arp = qobject_cast<piano::ArpDialog*>(dialog);
    ASSERT_NE(arp, nullptr);
    EXPECT_EQ(panel.params.at("arp_on"), ParamValue(true));
    EXPECT_EQ(arp->gate_val->text(), "70%");
    EXPECT_EQ(arp->swing_val->text(), "0%");
    EXPECT_EQ(arp->pattern_cb->currentText(), "Up");
    EXPECT_EQ(arp->subdiv_cb->currentText(), "1/8");
    arp->subdiv_cb->setCurrentText("1/16");
    // The new subdivision takes effect in _arp_step_ms at once, before the dialog closes.
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 125.0);
    arp->gate_slider->setValue(40);
    EXPECT_EQ(arp->gate_val->text(), "40%");
    EXPECT_EQ(panel.params.at("arp_gate"), ParamValue(40));
    arp->close();
    settle();
    // Closing switches arp_on off but keeps the chosen subdivision.
    EXPECT_EQ(panel.params.at("arp_on"), ParamValue(false));
    EXPECT_EQ(panel.params.at("arp_subdiv"), ParamValue(std::string("1/16")));
}

// Every effect dialog shows the parameter table's rows for it, in order, and nothing else.
TEST(EffectControls, EachDialogShowsExactlyItsTableRows)
{
    RackPanel p;
    for (const EffectRack::Launcher& launcher : EffectRack::launchers()) {
        if (launcher.key == "arp")
            continue;
        SCOPED_TRACE(launcher.key);
        QDialog* dialog = open_dialog(*p.rack, launcher.key);
        ASSERT_NE(dialog, nullptr);
        QStringList shown;
        // The enable box is looked for only among the direct children, while rows are searched at
        // any depth. Box first, then row labels, together they must equal the labels dialog_params
        // lists for the key.
        for (QObject* child : dialog->children()) {
            if (auto* box = qobject_cast<QCheckBox*>(child))
                shown << box->text();
        }
        for (QHBoxLayout* row : dialog->findChildren<QHBoxLayout*>())
            shown << qobject_cast<QLabel*>(row->itemAt(0)->widget())->text();
        QStringList listed;
        for (const sound::EffectParam* param : sound::dialog_params(launcher.key))
            listed << QString::fromUtf8(param->label.data(), qsizetype(param->label.size()));
        EXPECT_EQ(shown, listed);
        // Closing before the next key leaves at most one dialog open.
        p.rack->closeDialog(launcher.key);
    }
}

// set returns true for a known key and emits paramChanged on every write, even of an unchanged
// value. An unknown key returns false, emits nothing, leaves the 29 table entries as they are, and
// value() then throws out_of_range.
TEST(EffectRack, SetStoresKnownKeysAndTellsEachWrite)
{
    RackPanel p;
    QSignalSpy changed(p.rack, &EffectRack::paramChanged);
    EXPECT_TRUE(p.rack->set("delay_mix", 0.4));
    EXPECT_TRUE(p.rack->set("delay_mix", 0.4));
    EXPECT_EQ(p.rack->value("delay_mix"), ParamValue(0.4));
    ASSERT_EQ(changed.count(), 2) << "a write of the same value is still a write";
    EXPECT_EQ(changed.at(0).at(0).value<std::string>(), "delay_mix");

    EXPECT_FALSE(p.rack->set("delay_mixx", 0.4));
    EXPECT_EQ(p.params().size(), 29u) << "an unknown key is not added";
    EXPECT_EQ(changed.count(), 2);
    EXPECT_THROW(p.rack->value("delay_mixx"), std::out_of_range);
}

// openDialog without a click checks the launcher and writes only chorus_on. Moving Mix to 60
// writes 0.6 and emits a second signal, and closeDialog undoes the launcher and on-key state.
TEST(EffectRack, DialogWritesReachTheRackAndItsListeners)
{
    RackPanel p;
    QSignalSpy changed(p.rack, &EffectRack::paramChanged);
    p.rack->openDialog("chorus");
    QDialog* dialog = p.rack->dialog("chorus");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(p.rack->button("chorus")->isChecked());
    ASSERT_EQ(changed.count(), 1) << "opening writes only the on key";
    find_row(dialog, "Mix").slider->setValue(60);
    EXPECT_EQ(p.rack->value("chorus_mix"), ParamValue(0.6));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<std::string>(), "chorus_mix");
    p.rack->closeDialog("chorus");
    settle();
    EXPECT_EQ(p.rack->dialog("chorus"), nullptr);
    EXPECT_FALSE(p.rack->button("chorus")->isChecked());
    EXPECT_EQ(p.rack->value("chorus_on"), ParamValue(false));
}

// Before buildLauncherRow there are no buttons, and openDialog does nothing. Buttons built
// afterwards start checked only where the on key is true: delay_on is set, while a non-zero lp_cut
// does not check the filters launcher.
TEST(EffectRack, LaunchersStartCheckedExactlyWhenTheirEffectIsOn)
{
    QWidget panel;
    auto* rack = new EffectRack(&panel);
    rack->set("delay_on", true);
    rack->set("lp_cut", 500);
    EXPECT_EQ(rack->button("delay"), nullptr) << "no buttons before the row is built";
    rack->openDialog("delay");  // nothing to click yet
    EXPECT_EQ(rack->dialog("delay"), nullptr);
    (new QVBoxLayout(&panel))->addWidget(rack->buildLauncherRow());
    for (const EffectRack::Launcher& launcher : EffectRack::launchers())
        EXPECT_EQ(rack->button(launcher.key)->isChecked(), launcher.key == "delay") << launcher.key;
    EXPECT_EQ(rack->button("echo"), nullptr);
}

// The filters list an empty on key, which the other tests treat as having no enable box.
TEST(EffectRack, LauncherOnKeysComeFromTheTable)
{
    std::vector<std::pair<std::string, std::string>> on_keys;
    for (const EffectRack::Launcher& launcher : EffectRack::launchers())
        on_keys.emplace_back(launcher.key, launcher.on_key);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"reverb", "reverb_on"},   {"delay", "delay_on"},     {"chorus", "chorus_on"},
        {"tremolo", "trem_on"},    {"distortion", "dist_on"}, {"filters", ""},
        {"compressor", "comp_on"}, {"arp", "arp_on"}};
    EXPECT_EQ(on_keys, expected);
}

// Each launcher key builds its own dialog class; the arpeggiator's and unknown keys none.
TEST(EffectRack, EachLauncherKeyBuildsItsOwnDialogClass)
{
    const std::pair<const char*, const char*> cases[] = {
        {"reverb", "piano::ReverbDialog"},
        {"delay", "piano::DelayDialog"},
        {"chorus", "piano::ChorusDialog"},
        {"tremolo", "piano::TremoloDialog"},
        {"distortion", "piano::DistortionDialog"},
        {"filters", "piano::FilterDialog"},
        {"compressor", "piano::CompressorDialog"},
        {"arp", nullptr},
        {"echo", nullptr},
    };
    QWidget panel;
    const sound::PianoParams params = sound::default_piano_params();
    for (const auto& [key, class_name] : cases) {
        SCOPED_TRACE(key);
        // make_effect_dialog returns a new dialog owned by the caller, or nullptr for arp and
        // unknown keys. The unique_ptr deletes each dialog before the panel. The expected class
        // names include the namespace.
        std::unique_ptr<QDialog> dialog(piano::make_effect_dialog(
            key, params, [](const std::string&, const sound::ParamValue&) {}, &panel));
        if (!class_name) {
            EXPECT_EQ(dialog, nullptr);
            continue;
        }
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->metaObject()->className(), class_name);
        EXPECT_EQ(dialog->windowTitle(), launch_for(key).title);
    }
}

// A dialog that cannot be built is reported, and leaves its launcher and effect off.
TEST(EffectRack, FailedDialogIsReportedAndSwitchesTheEffectOff)
{
    struct Case {
        const char* key;
        const char* on_key;  // nullptr for the filters
    };
    for (const Case& c : {Case{"reverb", "reverb_on"}, Case{"filters", nullptr}}) {
        SCOPED_TRACE(c.key);
        RackPanel p;
        // The factory throws for every key. openDialog catches the exception and prints the key
        // and the exception text to stdout.
        p.rack->setDialogFactory(
            [](const std::string&) -> QDialog* { throw std::runtime_error("no display"); });
        ::testing::internal::CaptureStdout();
        p.rack->openDialog(c.key);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string("Error opening dialog ") + c.key + ": no display\n");
        // After the failure the launcher is unchecked, there is no dialog, and the table equals
        // the defaults.
        EXPECT_FALSE(p.rack->button(c.key)->isChecked());
        EXPECT_EQ(p.rack->dialog(c.key), nullptr);
        if (c.on_key) {
            EXPECT_EQ(p.rack->value(c.on_key), ParamValue(false));
        }
        EXPECT_EQ(p.params(), sound::default_piano_params());
    }
}

}  // namespace
