/*
 * Runs one audio analysis as a QObject worker and turns its outcome into signals. run() either
 * reports that the analysis facility is absent or wraps _analyze(), so a success is emitted as
 * finished with an AnalysisResult and any exception becomes one error message naming the failure's
 * kind. _analyze() decodes a mono excerpt, derives tempo candidates from onsets and chroma-based
 * harmonic change, estimates the key from summed chroma and builds per-bar chords, emitting
 * progress between the steps. Diatonic chord names come from free helpers that fall back to two
 * placeholder names without the theory facility.
 */
#include "analyzer_worker.h"

#include "common/availability.h"
#include "theory/music/errors.h"
#include "theory/music/pitch.h"
#include "theory/music/scale.h"

#if TONVALE_APP_WITH_ANALYSIS
#include "theory/analysis/audio_decoder.h"
#include "theory/analysis/chords.h"
#include "theory/analysis/chroma.h"
#include "theory/analysis/errors.h"
#include "theory/analysis/key.h"
#include "theory/analysis/loudness.h"
#include "theory/analysis/tempo.h"
#endif

#include <QFile>

#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>

namespace tonvale {

namespace {

// Maps a triad quality to the suffix appended to its root: "major" adds nothing, so a C major
// triad prints as "C", and "minor" gives "Cm"; any quality not listed is appended as given rather
// than dropped.
QString chord_suffix(const std::string& quality)
{
    if (quality == "major")
        return {};
    if (quality == "minor")
        return QStringLiteral("m");
    if (quality == "diminished")
        return QStringLiteral("dim");
    if (quality == "augmented")
        return QStringLiteral("aug");
    return QString::fromStdString(quality);
}

// The name of a failure's kind, for the message shown to the user.
QString failure_kind(const std::exception& e)
{
#if TONVALE_APP_WITH_ANALYSIS
    // The first matching type names the failure, so an exception whose type matches more than one
    // listed type is named by the earliest test.
    if (dynamic_cast<const analysis::DecodeError*>(&e))
        return QStringLiteral("DecodeError");
    if (dynamic_cast<const analysis::NoPitchedContentError*>(&e))
        return QStringLiteral("NoPitchedContentError");
    if (dynamic_cast<const analysis::AnalysisError*>(&e))
        return QStringLiteral("AnalysisError");
#endif
    if (dynamic_cast<const theory::TheoryError*>(&e))
        return QStringLiteral("TheoryError");
    // Allocation failures get their own name; any other std::exception is reported as plain
    // "Error".
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("OutOfMemory");
    return QStringLiteral("Error");
}

}  // namespace

// Without the theory facility only two placeholder names are returned. Otherwise each of the seven
// degrees is built as a triad, its root respelled, and the quality turned into a suffix, giving
// seven names in degree order.
QStringList diatonic_chord_names(const QString& key, const QString& mode, bool with_theory)
{
    // For example key "A" gives "Amaj" and "Am".
    if (!with_theory)
        return {key + QStringLiteral("maj"), key + QStringLiteral("m")};

    const theory::Pitch tonic = theory::parse_pitch(key.toStdString());
    // Only the exact, case-sensitive string "Major" selects the major scale; every other mode
    // string is treated as natural minor.
    const theory::Mode scale =
        mode == QStringLiteral("Major") ? theory::Mode::Major : theory::Mode::NaturalMinor;
    QStringList names;
    for (int degree = 1; degree <= 7; ++degree) {
        const theory::DegreeTriad triad = theory::scale_degree_triad(tonic, scale, degree);
        const theory::Pitch root = theory::respell_simplest(triad.root);
        names << QString::fromStdString(root.name()) + chord_suffix(triad.quality);
    }
    return names;
}

// std::nearbyint follows the current rounding mode, by default ties to even, so 120.5 becomes 120.
// NaN, infinities, negatives and values above int's range throw std::range_error, which run()
// reports with the kind "Error".
int round_tempo(double bpm)
{
    const double rounded = std::nearbyint(bpm);
    if (!std::isfinite(rounded) || rounded < 0.0 || rounded > std::numeric_limits<int>::max())
        throw std::range_error("tempo estimate out of range");
    return static_cast<int>(rounded);
}

// Stores the path and snapshots HAS_ANALYSIS and HAS_THEORY into members that run() and
// _generate_diatonic_chords consult.
AnalyzerWorker::AnalyzerWorker(const QString& filepath, QObject* parent)
    : QObject(parent), filepath(filepath), has_analysis_(HAS_ANALYSIS), has_theory_(HAS_THEORY)
{
}

QStringList AnalyzerWorker::_generate_diatonic_chords(const QString& key, const QString& mode) const
{
    return diatonic_chord_names(key, mode, has_theory_);
}

// A missing facility and every thrown exception both end in error, with text such as "Analysis
// error: DecodeError: <what()>".
void AnalyzerWorker::run()
{
    if (!has_analysis_) {
        emit error(QStringLiteral("The audio-analysis facility is not installed."));
        return;
    }
    try {
        emit finished(_analyze());
    } catch (const std::exception& e) {
        emit error(QStringLiteral("Analysis error: ") + failure_kind(e) + QStringLiteral(": ") +
                   QString::fromStdString(e.what()));
    } catch (...) {
        emit error(QStringLiteral("Analysis error: Error: unknown failure"));
    }
}

#if TONVALE_APP_WITH_ANALYSIS
AnalysisResult AnalyzerWorker::_analyze()
{
    emit progress(5, STEP_LOADING);
    // QFile::encodeName converts the path to the local 8-bit file-system encoding before it
    // reaches the decoder.
    const analysis::MonoAudio audio = analysis::load_audio_mono(
        QFile::encodeName(filepath).toStdString(), analysis::ANALYSIS_RATE, ANALYSIS_SECONDS);

    // Samples that were not finite are only counted and noted on stdout; the run continues.
    if (audio.nonfinite > 0)
        std::cout << "Analysis: " << audio.nonfinite
                  << " samples that are not numbers were analysed as silence" << std::endl;

    emit progress(20, STEP_TEMPO);
    // Called before any feature is computed, so its failure ends the run before chroma and onset
    // work begins.
    analysis::require_audible(audio.samples);
    // The chroma serves the tempo's bar-level check and then the key, computed
    // once, the same way the command line's analysis does it.
    const analysis::ChromaOptions chroma_options;
    const analysis::Chroma chroma = analysis::compute_chroma(audio.samples, audio.rate, chroma_options);
    // The frame rate is samples per second over the hop; the cast avoids integer division, for
    // example 22050 over a hop of 512 gives about 43.07 rather than 43.
    const analysis::HarmonicChange harmony =
        analysis::harmonic_change(chroma, static_cast<double>(audio.rate) / chroma_options.hop);
    const analysis::OnsetEnvelope onsets = analysis::onset_envelope(audio.samples, audio.rate);
    const std::vector<double> tempi = analysis::estimate_tempo(onsets, harmony);
    // An empty candidate list becomes an AnalysisError, which run() reports with the kind
    // "AnalysisError"; afterwards only the first candidate is used.
    if (tempi.empty())
        throw analysis::AnalysisError("no tempo estimate");

    emit progress(50, STEP_KEY);
    // The key is estimated from the chroma summed over all frames, the same chroma the tempo step
    // used.
    const analysis::KeyEstimate key = analysis::estimate_key(analysis::sum_chroma(chroma));

    emit progress(75, STEP_CHORDS);
    AnalysisResult result;
    result.tempo = round_tempo(tempi.front());
    // The explicit length means the key and mode strings need not be NUL-terminated.
    result.key = QString::fromLatin1(key.key.data(), static_cast<qsizetype>(key.key.size()));
    result.mode = QString::fromLatin1(key.mode.data(), static_cast<qsizetype>(key.mode.size()));
    // The chords are derived from the result's own key and mode strings, so any mode other than
    // "Major" yields the minor set.
    result.chords = _generate_diatonic_chords(result.key, result.mode);
    // The recording's own chords come from the same decoded samples and beats.
    const double seconds = static_cast<double>(audio.samples.size()) / audio.rate;
    // The per-bar chords use a separate chord chroma, not the one computed for tempo and key.
    const analysis::SongChords song = analysis::song_chords(
        onsets, tempi.front(), analysis::chord_chroma(audio.samples, audio.rate), seconds);
    for (const analysis::BarChord& bar : song.bars)
        result.song_bars.push_back({bar.start, bar.end, QString::fromStdString(bar.name)});
    return result;
}
#else
AnalysisResult AnalyzerWorker::_analyze()
{
    // Reached only if has_analysis_ is set in a build without the facility; run() reports it with
    // the kind "Error".
    throw std::runtime_error("the audio-analysis facility is not part of this build");
}
#endif

}  // namespace tonvale
