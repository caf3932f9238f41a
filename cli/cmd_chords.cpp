/*
 * Runs the chords command: each file is analysed with chord recognition and written either as lab
 * lines or as one CSV line per bar. Output goes to out, with a "# path" heading when there are
 * several files, or into one file per input under --lab DIR, named after the input's stem.
 * writer_of refuses a second input that maps to the same output file. A failing file is reported
 * and the loop goes on, with exit status 1.
 */
#include "command.h"
#include "safe_output.h"

#include "core/analysis/analyze.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

namespace {

// Always three decimals, independent of the stream's formatting state: 1.23456 gives "1.235".
std::string time_text(double seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", seconds);
    return buf;
}

void write_lab(const analysis::SongChords& chords, std::ostream& out)
{
    for (const auto& seg : chords.segments)
        out << time_text(seg.start) << '\t' << time_text(seg.end) << '\t'
            << analysis::harte_label(seg.chord) << '\n';
}

void write_bars(const analysis::SongChords& chords, std::ostream& out)
{
    // Bars are numbered from 1.
    out << "bar,start,chord\n";
    for (std::size_t i = 0; i < chords.bars.size(); ++i)
        out << i + 1 << ',' << time_text(chords.bars[i].start) << ',' << chords.bars[i].name
            << '\n';
}

struct ChordsOptions {
    bool bars = false;
    std::string lab_dir;
    std::vector<std::string> files;
};

const char* const USAGE =
    "usage: tonvale-cli chords [--bars] [--lab DIR] FILE...\n"
    "Recognises the chords of each whole recording (up to 20 minutes) and prints them as\n"
    "lab lines start<TAB>end<TAB>label (seconds; labels such as C:maj, A:min, G:7, N).\n"
    "  --bars     one chord per bar instead, as CSV lines bar,start,chord\n"
    "  --lab DIR  write NAME.lab (or NAME.csv with --bars) into DIR, one per file; a\n"
    "             second file of the same NAME, or a NAME.lab that is a link, is refused\n"
    "A file that fails is reported on standard error, the others go on; the exit\n"
    "status is then 1.\n";

// False (with a message) for an unknown option or a --lab without its folder.
bool parse(const cli::Args& args, ChordsOptions& options, std::ostream& err)
{
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_ended) {
            options.files.push_back(a);
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "--bars") {
            options.bars = true;
        } else if (a == "--lab") {
            if (i + 1 >= args.size()) {
                err << "tonvale-cli chords: --lab needs a folder\n";
                return false;
            }
            options.lab_dir = args[++i];
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            err << "tonvale-cli chords: unknown option " << cli::printable(a) << '\n';
            return false;
        } else {
            options.files.push_back(a);
        }
    }
    return true;
}

// stem drops both the folder and the last extension: "/music/a.song.flac" with dir "out" and no
// --bars gives "out/a.song.lab".
std::filesystem::path output_path(const std::string& dir, const std::string& file, bool bars)
{
    return std::filesystem::path(dir) /
           (std::filesystem::path(file).stem().string() + (bars ? ".csv" : ".lab"));
}

int chords(const cli::Args& args, std::ostream& out, std::ostream& err)
{
    if (cli::wants_help(args)) {
        out << USAGE;
        return 0;
    }
    ChordsOptions options;
    if (!parse(args, options, err) || options.files.empty()) {
        err << USAGE;
        return 1;
    }
    if (!options.lab_dir.empty()) {
        std::error_code ec;
        // The error code is ignored because is_directory decides; this also accepts a folder that
        // already exists.
        std::filesystem::create_directories(options.lab_dir, ec);
        if (!std::filesystem::is_directory(options.lab_dir)) {
            err << "tonvale-cli chords: cannot create folder " << options.lab_dir << '\n';
            return 1;
        }
    }
    int status = 0;
    // Two inputs with the same name in different folders would write one output file;
    // the later ones are refused rather than replacing the first one's.
    std::map<std::filesystem::path, std::string> writer_of;
    for (const std::string& path : options.files) {
        try {
            if (!options.lab_dir.empty()) {
                const auto target = output_path(options.lab_dir, path, options.bars);
                // The name is claimed before analysis, so a duplicate skips the costly analysis.
                // The first input keeps its claim even if its own analysis then fails.
                const auto [first, fresh] = writer_of.emplace(target, path);
                if (!fresh)
                    throw std::runtime_error("its output " + target.string() +
                                             " is already written for " + first->second +
                                             "; not written");
            }
            const auto result = analysis::analyze_file(path, {.chords = true});
            if (options.lab_dir.empty()) {
                // Headings separate the outputs only when there is more than one file.
                if (options.files.size() > 1)
                    out << "# " << cli::printable(path) << '\n';
                options.bars ? write_bars(result.chords, out) : write_lab(result.chords, out);
                out << std::flush;
                continue;
            }
            const auto target = output_path(options.lab_dir, path, options.bars);
            // The whole text is built in memory first, so the file is replaced only after analysis
            // and formatting have succeeded.
            std::ostringstream text;
            options.bars ? write_bars(result.chords, text) : write_lab(result.chords, text);
            cli::write_text_replacing(target.string(), text.str());
        } catch (const std::exception& e) {
            err << "tonvale-cli chords: " << cli::printable(path) << ": "
                << cli::printable(e.what()) << '\n'
                << std::flush;
            status = 1;
        }
    }
    return status;
}

const cli::Registration registration{
    {"chords", "recognise the chords of audio files (lab lines or one chord per bar)", chords}};

}  // namespace
