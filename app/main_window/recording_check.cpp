/*
 * Decides whether a path can be loaded as a recording and words the refusal. recording_problem
 * first requires a regular file. In builds with analysis it then decodes a quarter second at 8 kHz
 * and returns the decoder's exception text, or a note when no samples come back. An empty result
 * means the file is accepted.
 */
#include "recording_check.h"

#include "app/common/availability.h"
#include "core/io/regular_file.h"

#if TONVALE_APP_WITH_ANALYSIS
#include "core/io/audio_decoder.h"
#endif

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace tonvale {

QString recording_problem(const QString& path)
{
    // encodeName gives the local 8-bit file name that the file and decoder calls take.
    const std::string local = QFile::encodeName(path).toStdString();
    const std::string problem = theory::regular_file_problem(local);
    if (!problem.empty())
        return QString::fromStdString(problem);
#if TONVALE_APP_WITH_ANALYSIS
    // When HAS_ANALYSIS is false, the decode check is skipped and any regular file passes.
    if (!HAS_ANALYSIS)
        return {};
    try {
        // A low rate and a short stretch: enough to know the decoder reads the file.
        const auto audio = analysis::load_audio_mono(local, 8000, 0.25);
        if (audio.samples.empty())
            return QStringLiteral("it holds no audio");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
#endif
    return {};
}

QString refused_recording_message(const QString& path, const QString& reason)
{
    return QStringLiteral("'%1' is not an audio file this program can read:\n%2")
        .arg(QFileInfo(path).fileName(), reason);
}

}  // namespace tonvale
