// Writes the inputs of the learned key model for each recording, so that the
// model can be trained and cross-validated outside the program (see
// train_key_model.py):
//   key_features FILE... > features.csv
// One line per file: its path, then the twelve pitch-class sums of the whole
// register, of the low register and of the high one (C first), computed exactly
// as the analysis computes them from the first 90 seconds.
#include "core/analysis/analyze.h"
#include "core/analysis/key_model.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: key_features FILE... > features.csv\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const analysis::MonoAudio audio = analysis::load_audio_mono(argv[i]);
            const auto pitches = analysis::semitone_spectrogram(audio.samples, audio.rate, {}, 1);
            const auto f = analysis::key_features(pitches, analysis::KEY_FOLD);
            std::printf("%s", argv[i]);
            for (const auto* part : {&f.whole, &f.low, &f.high})
                for (double v : *part)
                    std::printf(",%.9g", v);
            std::printf("\n");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            status = 1;
        }
    }
    return status;
}
