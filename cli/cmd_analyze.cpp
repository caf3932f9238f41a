#include "command.h"

#include "theory/analysis/analyze.h"
#include "theory/analysis/errors.h"

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\n\r") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string seconds_text(double seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", seconds);
    return buf;
}

int analyze(const cli::Args& args, std::ostream& out, std::ostream& err)
{
    const cli::Args files = cli::operands(args);
    const bool asked = cli::wants_help(args);
    if (asked || files.empty()) {
        (asked ? out : err)
            << "usage: tonvale-cli analyze FILE...\n"
               "Estimates tempo and key of each recording (its first 90 seconds) and prints\n"
               "CSV lines file,key,mode,tempo,seconds; seconds is the wall time of that file's\n"
               "analysis including decoding. A file that fails gets empty fields and its error\n"
               "on standard error; the exit status is then 1.\n";
        return asked ? 0 : 1;
    }
    out << "file,key,mode,tempo,seconds\n" << std::flush;
    int status = 0;
    for (const std::string& path : files) {
        const auto start = std::chrono::steady_clock::now();
        try {
            const analysis::FileAnalysis result = analysis::analyze_file(path);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (result.nonfinite_samples > 0)
                err << "tonvale-cli analyze: warning: " << cli::printable(path) << ": "
                    << result.nonfinite_samples
                    << " samples that are not numbers were analysed as silence\n";
            out << csv_field(path) << ',' << result.key << ',' << result.mode << ','
                << analysis::displayed_tempo(result.tempo) << ',' << seconds_text(took.count()) << '\n'
                << std::flush;
        } catch (const std::exception& e) {
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            err << "tonvale-cli analyze: " << cli::printable(path) << ": "
                << cli::printable(e.what()) << '\n'
                << std::flush;
            out << csv_field(path) << ",,,," << seconds_text(took.count()) << '\n' << std::flush;
            status = 1;
        }
    }
    return status;
}

const cli::Registration registration{
    {"analyze", "estimate tempo and key of audio files (CSV)", analyze}};

}  // namespace
