// Runs the development set through variants of the analysis choices (the pitch
// front-end steps, key profile, chroma compression, pitch range, tuning, the
// harmonic check of the tempo level)
// and writes one result CSV per variant, in the columns score.py reads.
//
//   analysis_choices OUT_DIR FILE...
// then score each CSV with ../shared/bench/score.py; run_devset.sh does both.
#include "core/analysis/analyze.h"
#include "core/io/audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Variant {
    std::string name;
    analysis::AnalysisOptions options;
};

std::vector<Variant> variants()
{
    std::vector<Variant> all;
    // Every variant starts as a copy of these default options and changes only what its lambda
    // sets, so each CSV differs from the default one by just that change.
    const analysis::AnalysisOptions base;
    all.push_back({"default", base});
    // The name is taken by value and moved into the variant; change is a generic lambda applied to
    // that variant's copy of the options before it is stored.
    auto add = [&all, &base](std::string name, auto change) {
        Variant v{std::move(name), base};
        change(v.options);
        all.push_back(v);
    };
    // The choices before the pitch front end: spectral chroma, strong compression,
    // no bass weight, the Albrecht-Shanahan profile, no dotted-beat check.
    add("baseline", [](auto& o) {
        o.front_end.whiten = false;
        o.front_end.suppress_overtones = false;
        o.key_fold = analysis::ChromaFold{};
        o.key_profile = &analysis::ALBRECHT_SHANAHAN;
        o.tempo.resolve_dotted_beat = false;
    });
    // Each step taken out of the default on its own.
    add("ablate whiten", [](auto& o) { o.front_end.whiten = false; });
    add("ablate overtones", [](auto& o) { o.front_end.suppress_overtones = false; });
    add("ablate bass", [](auto& o) { o.key_fold.bass_weight = 0.0; });
    // A very large compression value stands in for switching compression off in this variant.
    add("ablate compression", [](auto& o) { o.key_fold.compression = 1000.0; });
    add("ablate profile", [](auto& o) { o.key_profile = &analysis::ALBRECHT_SHANAHAN; });
    add("ablate dotted check", [](auto& o) { o.tempo.resolve_dotted_beat = false; });
    // std::to_string prints six decimals, so a name reads like "bass weight 0.500000".
    for (double w : {0.0, 0.5, 1.0, 2.0})
        add("bass weight " + std::to_string(w), [w](auto& o) { o.key_fold.bass_weight = w; });
    for (double d : {0.4, 0.5, 0.7, 0.8})
        add("overtone decay " + std::to_string(d),
            [d](auto& o) { o.front_end.overtone_decay = d; });
    for (double w : {0.5, 2.0})
        add("whiten octaves " + std::to_string(w),
            [w](auto& o) { o.front_end.whiten_octaves = w; });
    for (double c : {0.0, 10.0, 100.0, 10000.0})
        add("compression " + std::to_string(c), [c](auto& o) { o.key_fold.compression = c; });
    // The default profile is skipped, since its variant would repeat "default" under another name.
    for (const analysis::KeyProfile* p : analysis::KEY_PROFILES) {
        if (p != base.key_profile)
            add("profile " + std::string(p->name), [p](auto& o) { o.key_profile = p; });
    }
    // Only the lower bound changes here, and only the upper bound in the next variant; the other
    // bound keeps its base value.
    add("midi 24-95", [](auto& o) { o.front_end.lowest_midi = 24; });
    add("midi 36-107", [](auto& o) { o.front_end.highest_midi = 107; });
    add("no tuning estimate", [](auto& o) { o.front_end.estimate_tuning = false; });
    // Both fields change together, so this variant shows their joint effect and not either one
    // alone.
    add("tempo without harmony", [](auto& o) {
        o.tempo.use_harmony = false;
        o.tempo.faster_threshold = 0.75;
    });
    for (double m : {0.0, 0.05, 0.2, 0.3})
        add("tempo dotted margin " + std::to_string(m),
            [m](auto& o) { o.tempo.dotted_margin = m; });
    add("tempo without prior", [](auto& o) { o.tempo.prior_weight = 0.0; });
    return all;
}

// Every byte that is not a letter or digit becomes an underscore, so "bass weight 0.500000" is
// written to "bass_weight_0_500000.csv".
std::string file_name(std::string name)
{
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + ".csv";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: analysis_choices OUT_DIR FILE...\n";
        return 1;
    }
    const std::filesystem::path out_dir = argv[1];
    std::filesystem::create_directories(out_dir);
    // ANALYSIS_VARIANTS=a,b keeps only the variants whose names contain a or b.
    std::vector<Variant> all = variants();
    // A variant is kept when its name contains any listed part as a substring, so "bass" keeps
    // "ablate bass" and every "bass weight" variant; an empty part matches every name.
    if (const char* filter = std::getenv("ANALYSIS_VARIANTS")) {
        std::vector<std::string> parts;
        std::stringstream in(filter);
        for (std::string part; std::getline(in, part, ',');)
            parts.push_back(part);
        std::erase_if(all, [&parts](const Variant& v) {
            return std::none_of(parts.begin(), parts.end(), [&v](const std::string& p) {
                return v.name.find(p) != std::string::npos;
            });
        });
    }
    // The streams are opened and given their header before any audio is read, so every kept
    // variant has a CSV even when every file fails.
    std::map<std::string, std::ofstream> outs;
    for (const Variant& v : all) {
        auto& out = outs[v.name];
        out.open(out_dir / file_name(v.name));
        out << "file,key,mode,tempo,seconds,confidence,second_key,second_mode\n";
    }
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string base = std::filesystem::path(path).filename().string();
        try {
            // Each file is decoded once and the same samples go through every variant, so decoding
            // time is not repeated per variant.
            const analysis::MonoAudio audio = analysis::load_audio_mono(path);
            for (const Variant& v : all) {
                const auto r = analysis::analyze_audio(audio.samples, audio.rate, {}, v.options);
                // The tempo is rounded to a whole number (119.6 becomes 120), and the seconds
                // column is always written as 0.
                outs[v.name] << base << ',' << r.key << ',' << r.mode << ',' << std::lrint(r.tempo)
                             << ",0," << r.confidence << ',' << r.second_key << ',' << r.second_mode
                             << '\n';
            }
        } catch (const std::exception& e) {
            std::cerr << path << ": " << e.what() << '\n';
        }
        // One dot per file, failed or not, shows progress on standard error.
        std::cerr << '.';
    }
    std::cerr << '\n';
    // The exit status is 0 even when some files failed.
    return 0;
}
