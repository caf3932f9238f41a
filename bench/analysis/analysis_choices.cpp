// Runs the development set through variants of the analysis choices (key profile,
// chroma compression, pitch range, tuning, the harmonic check of the tempo level)
// and writes one result CSV per variant, in the columns score.py reads.
//
//   analysis_choices OUT_DIR FILE...
// then score each CSV with ../shared/bench/score.py; run_devset.sh does both.
#include "theory/analysis/audio_decoder.h"
#include "theory/analysis/chroma.h"
#include "theory/analysis/key.h"
#include "theory/analysis/tempo.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Variant {
    std::string name;
    analysis::ChromaOptions chroma;
    const analysis::KeyProfile* profile = &analysis::DEFAULT_KEY_PROFILE;
    analysis::TempoOptions tempo;
};

std::vector<Variant> variants()
{
    std::vector<Variant> all;
    Variant base{"default", {}, &analysis::DEFAULT_KEY_PROFILE, {}};
    all.push_back(base);
    for (const analysis::KeyProfile* p : analysis::KEY_PROFILES) {
        if (p == &analysis::DEFAULT_KEY_PROFILE)
            continue;
        Variant v = base;
        v.name = "profile " + std::string(p->name);
        v.profile = p;
        all.push_back(v);
    }
    for (double c : {0.0, 10.0, 100.0, 10000.0}) {
        Variant v = base;
        v.name = "compression " + std::to_string(static_cast<int>(c));
        v.chroma.compression = c;
        all.push_back(v);
    }
    for (auto [lo, hi] : {std::pair{24, 95}, {48, 95}, {36, 83}, {36, 107}}) {
        Variant v = base;
        v.name = "midi " + std::to_string(lo) + "-" + std::to_string(hi);
        v.chroma.lowest_midi = lo;
        v.chroma.highest_midi = hi;
        all.push_back(v);
    }
    {
        Variant v = base;
        v.name = "no tuning estimate";
        v.chroma.estimate_tuning = false;
        all.push_back(v);
    }
    {
        Variant v = base;
        v.name = "fft 4096";
        v.chroma.fft_size = 4096;
        v.chroma.hop = 1024;
        all.push_back(v);
    }
    {
        Variant v = base;
        v.name = "tempo without harmony";
        v.tempo.use_harmony = false;
        v.tempo.faster_threshold = 0.75;
        all.push_back(v);
    }
    {
        Variant v = base;
        v.name = "tempo without prior";
        v.tempo.prior_weight = 0.0;
        all.push_back(v);
    }
    return all;
}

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
    const std::vector<Variant> all = variants();
    std::map<std::string, std::ofstream> outs;
    for (const Variant& v : all) {
        auto& out = outs[v.name];
        out.open(out_dir / file_name(v.name));
        out << "file,key,mode,tempo,seconds\n";
    }
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string base = std::filesystem::path(path).filename().string();
        try {
            const analysis::MonoAudio audio = analysis::load_audio_mono(path);
            const analysis::OnsetEnvelope onsets = analysis::onset_envelope(audio.samples, audio.rate);
            for (const Variant& v : all) {
                const analysis::Chroma chroma = analysis::compute_chroma(audio.samples, audio.rate, v.chroma);
                const auto key = analysis::estimate_key(analysis::sum_chroma(chroma), *v.profile);
                const auto harmony = analysis::harmonic_change(
                    chroma, static_cast<double>(audio.rate) / v.chroma.hop);
                const double tempo = analysis::estimate_tempo(onsets, harmony, v.tempo).front();
                outs[v.name] << base << ',' << key.key << ',' << key.mode << ',' << std::lrint(tempo)
                             << ",0\n";
            }
        } catch (const std::exception& e) {
            std::cerr << path << ": " << e.what() << '\n';
        }
        std::cerr << '.';
    }
    std::cerr << '\n';
    return 0;
}
