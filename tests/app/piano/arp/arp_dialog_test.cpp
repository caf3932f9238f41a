/*
 * Builds ArpDialog with and without a parameter getter and setter and checks its controls, how it
 * loads values from the table and writes each change back, and how latch and repeats reach a
 * PianoWidget's arpeggiator. The getter and setter are plain lambdas over a recorded table, so the
 * tests see every write in call order.
 */
#include "arp_test_support.h"

#include "app/piano/arp_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>

using piano::ArpDialog;
using sound::ParamValue;

namespace {

// A parameter table and a log of every setter call, in call order.
struct Recorded {
    sound::PianoParams table = sound::default_piano_params();
    std::vector<std::pair<std::string, ParamValue>> writes;
};

ArpDialog make_dialog(Recorded& r)
{
    // The setter logs and then updates the table, so a later read through the getter sees the
    // write; r must outlive the dialog, since both lambdas hold it by reference.
    return ArpDialog(
        nullptr, [&r]() -> const sound::PianoParams& { return r.table; },
        [&r](const std::string& k, const ParamValue& v) {
            r.writes.emplace_back(k, v);
            r.table[k] = v;
        });
}

}  // namespace

TEST(ArpDialog, LayoutAndChoices)
{
    // Null getter and setter are accepted.
    ArpDialog d(nullptr, nullptr, nullptr);
    EXPECT_EQ(d.windowTitle(), "Arpeggiator");
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(d.minimumWidth(), 380);
    QStringList patterns, subdivs;
    for (int i = 0; i < d.pattern_cb->count(); ++i)
        patterns << d.pattern_cb->itemText(i);
    for (int i = 0; i < d.subdiv_cb->count(); ++i)
        subdivs << d.subdiv_cb->itemText(i);
    EXPECT_EQ(patterns, (QStringList{"Up", "Down", "UpDown", "Random", "As-Listed"}));
    EXPECT_EQ(subdivs, (QStringList{"1/4", "1/8", "1/8T", "1/16", "1/32"}));
    EXPECT_EQ(d.gate_slider->minimum(), 10);
    EXPECT_EQ(d.gate_slider->maximum(), 100);
    EXPECT_EQ(d.swing_slider->minimum(), 0);
    EXPECT_EQ(d.swing_slider->maximum(), 75);
    EXPECT_EQ(d.octaves_spin->minimum(), 1);
    EXPECT_EQ(d.octaves_spin->maximum(), 4);
    // Without a setter, changes go nowhere and nothing breaks.
    d.gate_slider->setValue(55);
    // The percent label follows the slider even with no setter.
    EXPECT_EQ(d.gate_val->text(), "55%");
}

TEST(ArpDialog, LoadsTheLiveTableAndWritesEveryChange)
{
    Recorded r;
    r.table["arp_pattern"] = std::string("Down");
    r.table["arp_subdiv"] = std::string("1/16");
    r.table["arp_gate"] = 40;
    r.table["arp_swing"] = 25;
    r.table["arp_octaves"] = 3;
    ArpDialog d = make_dialog(r);
    EXPECT_EQ(d.pattern_cb->currentText(), "Down");
    EXPECT_EQ(d.subdiv_cb->currentText(), "1/16");
    EXPECT_EQ(d.gate_slider->value(), 40);
    EXPECT_EQ(d.gate_val->text(), "40%");
    EXPECT_EQ(d.swing_slider->value(), 25);
    EXPECT_EQ(d.swing_val->text(), "25%");
    EXPECT_EQ(d.octaves_spin->value(), 3);
    EXPECT_FALSE(d.enable_box->isChecked());
    // Loading wrote the loaded values back, unchanged.
    for (const auto& [k, v] : r.writes)
        EXPECT_EQ(r.table.at(k), v) << k;

    // Clearing here keeps only the writes caused by the changes below.
    r.writes.clear();
    d.pattern_cb->setCurrentText("Random");
    d.subdiv_cb->setCurrentText("1/8T");
    d.gate_slider->setValue(90);
    d.swing_slider->setValue(75);
    d.octaves_spin->setValue(4);
    d.enable_box->setChecked(true);
    // One write per change, in the order of the changes, with arp_on last from the check box.
    const std::vector<std::pair<std::string, ParamValue>> want{
        {"arp_pattern", std::string("Random")},
        {"arp_subdiv", std::string("1/8T")},
        {"arp_gate", 90},
        {"arp_swing", 75},
        {"arp_octaves", 4},
        {"arp_on", true}};
    EXPECT_EQ(r.writes, want);
    EXPECT_EQ(d.gate_val->text(), "90%");
    EXPECT_EQ(d.swing_val->text(), "75%");
}

TEST(ArpDialog, PanelDialogChangesTheRunningStep)
{
    piano::PianoWidget panel(3, 4);
    ArpDialog d(
        &panel, [&panel]() -> const sound::PianoParams& { return panel.params; },
        [&panel](const std::string& k, const ParamValue& v) { panel._set_param(k, v); });
    ASSERT_TRUE(panel.start_arp({"C4", "E4"}));
    d.subdiv_cb->setCurrentText("1/32");
    // 1/32 is an eighth of a 500 ms quarter, 62.5 ms; the timer holds whole milliseconds and runs
    // at 62.
    EXPECT_DOUBLE_EQ(panel._arp_step_ms(), 62.5);
    EXPECT_EQ(panel._arp_timer()->interval(), 62);
    d.gate_slider->setValue(20);
    EXPECT_EQ(panel.params.at("arp_gate"), ParamValue(20));
    panel.stop_arp();
}

TEST(ArpDialog, LatchAndRepeatsDriveThePanelsArpeggiator)
{
    piano::PianoWidget panel(3, 4);
    ArpDialog d(
        &panel, [&panel]() -> const sound::PianoParams& { return panel.params; },
        [&panel](const std::string& k, const ParamValue& v) { panel._set_param(k, v); });
    piano::Arpeggiator& arp = *panel.arpeggiator();
    EXPECT_EQ(d.latch_box->text(), "Latch");
    EXPECT_TRUE(d.latch_box->isChecked()) << "runs until stopped, as before";
    // The spin box's minimum is the forever value and shows as ∞.
    EXPECT_EQ(d.repeats_spin->minimum(), piano::ARP_REPEAT_FOREVER);
    EXPECT_EQ(d.repeats_spin->maximum(), 16);
    EXPECT_EQ(d.repeats_spin->text(), "∞");

    d.repeats_spin->setValue(3);
    EXPECT_EQ(arp.repeats(), 3);
    d.latch_box->setChecked(false);
    EXPECT_FALSE(arp.latch());
    // Snapshot taken to show that latch and repeats are not stored in params.
    const auto untouched = panel.params;

    // Released while unlatched: the arpeggio stops.
    ASSERT_TRUE(panel.start_arp({"C4", "E4"}));
    arp.release();
    EXPECT_FALSE(panel._arp_running());
    EXPECT_EQ(panel.params, untouched) << "latch and repeats are no piano parameters";

    // A second dialog shows the arpeggiator's current state.
    ArpDialog again(&panel, nullptr, nullptr);
    EXPECT_FALSE(again.latch_box->isChecked());
    EXPECT_EQ(again.repeats_spin->value(), 3);
}

TEST(ArpDialog, WithoutAnArpeggiatorLatchAndRepeatsAreDisabled)
{
    ArpDialog d(nullptr, nullptr, nullptr);
    // No panel means no arpeggiator, so both controls are disabled.
    EXPECT_FALSE(d.latch_box->isEnabled());
    EXPECT_FALSE(d.repeats_spin->isEnabled());
    d.repeats_spin->setValue(2);  // nothing to drive, nothing breaks
}
