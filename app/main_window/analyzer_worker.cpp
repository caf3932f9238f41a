/*
 * Runs one audio analysis for a file and converts the outcome into what the main window shows. It
 * also provides helpers that name a key's diatonic triads and format the key's confidence line.
 * run() first checks the analysis flag captured at construction, then calls _analyze, which
 * decodes the file and emits progress at fixed percentages as analysis stages are reached.
 * _analyze then builds an AnalysisResult. Exceptions are caught in run() and emitted as one error
 * message naming the failure's kind. Without analysis compiled in, _analyze throws and run()
 * reports that.
 */
#include "analyzer_worker.h"

#include "app/common/availability.h"
#include "core/music/errors.h"
#include "core/music/pitch.h"
#include "core/music/scale.h"

#if TONVALE_APP_WITH_ANALYSIS
#include "core/analysis/analyze.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"
#endif

#include <QFile>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>

namespace tonvale {

namespace {

// Major triads get no suffix; any quality not listed is appended as its own text.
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

#if TONVALE_APP_WITH_ANALYSIS
// Takes the size from the view rather than a terminator, so the text needn't be null-terminated.
QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
#endif

// The name of a failure's kind, for the message shown to the user.
QString failure_kind(const std::exception& e)
{
#if TONVALE_APP_WITH_ANALYSIS
    // The first cast that matches decides the name, so a type checked earlier wins over any base
    // checked later.
    if (dynamic_cast<const analysis::DecodeError*>(&e))
        return QStringLiteral("DecodeError");
    if (dynamic_cast<const analysis::NoPitchedContentError*>(&e))
        return QStringLiteral("NoPitchedContentError");
    if (dynamic_cast<const analysis::AnalysisError*>(&e))
        return QStringLiteral("AnalysisError");
#endif
    if (dynamic_cast<const theory::TheoryError*>(&e))
        return QStringLiteral("TheoryError");
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("OutOfMemory");
    return QStringLiteral("Error");
}

}  // namespace

QStringList diatonic_chord_names(const QString& key, const QString& mode, bool with_theory)
{
    // Example without theory: key "E" gives "Emaj", "Em", whatever the mode.
    if (!with_theory)
        return {key + QStringLiteral("maj"), key + QStringLiteral("m")};

    const theory::Pitch tonic = theory::parse_pitch(key.toStdString());
    const theory::Mode scale =
        mode == QStringLiteral("Major") ? theory::Mode::Major : theory::Mode::NaturalMinor;
    QStringList names;
    for (int degree = 1; degree <= 7; ++degree) {
        const theory::DegreeTriad triad = theory::scale_degree_triad(tonic, scale, degree);
        // Respelling makes a root like E# in C# Major appear as F, hence "Fm" rather than "E#m".
        const theory::Pitch root = theory::respell_simplest(triad.root);
        names << QString::fromStdString(root.name()) + chord_suffix(triad.quality);
    }
    return names;
}

QString key_detail_text(double confidence, const QString& second_key, const QString& second_mode)
{
    // NaN or infinite confidence counts as 0. Example: 0.724 shows "72 %", and 0.25 shows "Low
    // confidence: 25 %". The test uses the unrounded value, so 0.299 shows "Low confidence: 30 %".
    const double clamped = std::isfinite(confidence) ? std::clamp(confidence, 0.0, 1.0) : 0.0;
    QString text = QStringLiteral("%1 %").arg(static_cast<int>(std::lround(clamped * 100.0)));
    if (clamped < LOW_KEY_CONFIDENCE)
        text = QStringLiteral("Low confidence: ") + text;
    // Example: 0.724 with runner-up A and Minor gives "72 % — or A Minor".
    if (!second_key.isEmpty())
        text += QStringLiteral(" — or %1 %2").arg(second_key, second_mode);
    return text;
}

AnalyzerWorker::AnalyzerWorker(const QString& filepath, QObject* parent)
    : QObject(parent), filepath(filepath), has_analysis_(HAS_ANALYSIS), has_theory_(HAS_THEORY)
{
}

QStringList AnalyzerWorker::_generate_diatonic_chords(const QString& key, const QString& mode) const
{
    return diatonic_chord_names(key, mode, has_theory_);
}

void AnalyzerWorker::run()
{
    // Checked before anything else, so a missing facility still ends the run with exactly one
    // error signal.
    if (!has_analysis_) {
        emit error(QStringLiteral("The audio-analysis facility is not installed."));
        return;
    }
    try {
        // finished is emitted only when _analyze returns normally; any throw goes to the error
        // branches instead.
        emit finished(_analyze());
    } catch (const std::exception& e) {
        // Example message: "Analysis error: DecodeError: " followed by the exception's own text.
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
    // The song's chords cover all of it; key and tempo keep to its opening.
    const analysis::AnalysisParts parts{.chords = true};
    const analysis::MonoAudio audio =
        analysis::load_audio_mono(QFile::encodeName(filepath).toStdString(),
                                  analysis::ANALYSIS_RATE, analysis::decode_seconds_for(parts));
    // Samples that are not numbers are only logged to stdout; the analysis still goes on.
    if (audio.nonfinite > 0)
        std::cout << "Analysis: " << audio.nonfinite
                  << " samples that are not numbers were analysed as silence" << std::endl;

    // The same analysis as the command line's, reporting its stages as it goes;
    // the recording's own chords come from the same decoded samples and beats.
    const analysis::FileAnalysis found = analysis::analyze_audio(
        audio.samples, audio.rate,
        [this](analysis::AnalysisStage stage) {
            // Only the Tempo and Key stages move the progress bar (to 20 and 50); other stages
            // report nothing. The run reports 5, 20, 50, 75 in order.
            if (stage == analysis::AnalysisStage::Tempo)
                emit progress(20, STEP_TEMPO);
            else if (stage == analysis::AnalysisStage::Key)
                emit progress(50, STEP_KEY);
        },
        {}, parts);

    emit progress(75, STEP_CHORDS);
    AnalysisResult result;
    // displayed_tempo turns the found tempo into the whole number shown.
    result.tempo = analysis::displayed_tempo(found.tempo);
    result.key = latin1(found.key);
    result.mode = latin1(found.mode);
    result.confidence = found.confidence;
    result.second_key = latin1(found.second_key);
    result.second_mode = latin1(found.second_mode);
    // Uses the theory flag copied at construction, so the chord names follow the same availability
    // as the rest of the run.
    result.chords = _generate_diatonic_chords(result.key, result.mode);
    // Each bar is copied with its start and end in seconds and its chord name.
    for (const analysis::BarChord& bar : found.chords.bars)
        result.song_bars.push_back({bar.start, bar.end, QString::fromStdString(bar.name)});
    return result;
}
#else
AnalysisResult AnalyzerWorker::_analyze()
{
    // Reached only when the flag says analysis exists but this build lacks it. run() turns the
    // exception into "Analysis error: Error: …".
    throw std::runtime_error("the audio-analysis facility is not part of this build");
}
#endif

}  // namespace tonvale
