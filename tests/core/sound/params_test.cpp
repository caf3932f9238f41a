/*
 * Checks the table of piano parameter defaults, and how chain_settings turns a loosely typed
 * parameter table into the typed values the renderer reads. The tests show that missing keys and
 * values of the wrong kind read as the defaults, and that numbers are converted to the type each
 * parameter takes.
 */
#include "core/sound/effect_params.h"
#include "core/sound/piano_params.h"
#include "core/sound/render.h"

#include <gtest/gtest.h>

namespace {

using sound::Param;

TEST(PianoParams, DefaultsHoldThe29KeysInPanelOrder)
{
    const auto& defaults = sound::piano_param_defaults();
    // Index 16 and the two ends pin the panel order.
    ASSERT_EQ(defaults.size(), 29u);
    EXPECT_EQ(defaults.front().first, "reverb_on");
    EXPECT_EQ(defaults[16].first, "comp_thr");
    EXPECT_EQ(defaults.back().first, "arp_octaves");
    const sound::PianoParams p = sound::default_piano_params();
    EXPECT_EQ(p.size(), 29u);
    EXPECT_EQ(std::get<std::string>(p.at("delay_tempo")), "1/4");
    EXPECT_EQ(std::get<int>(p.at("comp_thr")), -18);
    EXPECT_EQ(std::get<double>(p.at("comp_makeup")), 3.0);
    EXPECT_EQ(std::get<int>(p.at("arp_gate")), 70);
    EXPECT_EQ(std::get<std::string>(p.at("arp_subdiv")), "1/8");
    for (const char* flag :
         {"reverb_on", "delay_on", "chorus_on", "trem_on", "dist_on", "comp_on", "arp_on"})
        EXPECT_FALSE(std::get<bool>(p.at(flag))) << flag;
}

TEST(ChainSettings, DefaultTableAndEmptyTableReadAlike)
{
    const auto a = sound::chain_settings(sound::default_piano_params());
    // An empty table must read every row exactly as the defaults do.
    const auto b = sound::chain_settings({});
    for (const auto& row : sound::effect_params()) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(a.on(row.param), b.on(row.param));
        EXPECT_EQ(a.whole(row.param), b.whole(row.param));
        EXPECT_EQ(a.real(row.param), b.real(row.param));
        EXPECT_EQ(a.text(row.param), b.text(row.param));
    }
    EXPECT_FALSE(b.on(Param::reverb_on));
}

TEST(ChainSettings, ConvertsAsTheRendererReadsThem)
{
    // Each value here has a type other than the one its parameter is read as.
    const sound::PianoParams p{{"comp_thr", -18.9},    {"comp_makeup", 3.99},
                               {"comp_release", 50.5}, {"comp_ratio", 0.5},
                               {"hp_cut", 199.99},     {"chorus_depth", 12},
                               {"trem_on", 1},         {"delay_on", std::string("yes")},
                               {"delay_tempo", 5}};
    const auto s = sound::chain_settings(p);
    // Decimals read as whole numbers are cut toward zero: −18.9 gives −18, 3.99 gives 3, 50.5
    // gives 50 and 199.99 gives 199.
    EXPECT_EQ(s.whole(Param::comp_thr), -18);
    EXPECT_EQ(s.whole(Param::comp_makeup), 3);
    EXPECT_EQ(s.whole(Param::comp_release), 50);
    // A ratio of 0.5 reads as 1.0.
    EXPECT_EQ(s.real(Param::comp_ratio), 1.0);
    EXPECT_EQ(s.whole(Param::hp_cut), 199);
    EXPECT_EQ(s.real(Param::chorus_depth), 12.0);
    // The integer 1 counts as on.
    EXPECT_TRUE(s.on(Param::trem_on));
    // A flag that is not a truth value, or a label that is not a text, falls back.
    EXPECT_FALSE(s.on(Param::delay_on));
    EXPECT_EQ(s.text(Param::delay_tempo), "1/4");
}

}  // namespace
