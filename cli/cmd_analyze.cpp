/*
 * Runs the analyze command, which estimates the tempo and key of audio files and prints one row
 * per file. parse_settings turns the arguments into Settings, and collect_audio_files expands the
 * given paths into a file list. analyse_one is then run for each file by OrderedJobs with s.jobs
 * workers, and emit prints each row and records failures in the exit status. InterruptGuard and
 * the decode stop check let Ctrl-C end the run; from the first decode cut short onwards no row is
 * printed, so the printed rows stay a prefix of the list. Exit status is 0, 1 after any failure, 2
 * for bad options and 130 when interrupted.
 */
#include "command.h"

#include "analyze_row.h"
#include "interrupt.h"
#include "library_scan.h"
#include "ordered_parallel.h"
#include "progress_line.h"
#include "tag_writer.h"

#include "core/analysis/analyze.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"
#include "core/music/key_notation.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

constexpr const char* USAGE =
    "usage: tonvale-cli analyze [OPTIONS] PATH...\n"
    "Estimates tempo and key of each recording (its first 90 seconds). A PATH that is a\n"
    "folder stands for the audio files below it, in sorted order. One line per file, in\n"
    "the order given, each as soon as it and those before it are done:\n"
    "  file,key,mode,tempo,seconds,confidence,second_key,second_mode\n"
    "seconds is the wall time of that file's analysis including decoding. A file that\n"
    "fails gets empty fields and its error on standard error; the exit status is then 1.\n"
    "Options:\n"
    "  -j, --jobs N         analyse N files at once (default: the number of cores)\n"
    "  --format csv|json    CSV lines with a header (default), or one JSON object a line\n"
    "  --notation standard|camelot|openkey\n"
    "                       how keys are written: A / 8A / 1m (default standard)\n"
    "  --write-tags         write key and tempo into each file's tags (TKEY/TBPM,\n"
    "                       KEY/BPM, tmpo/initialkey), through a copy that replaces\n"
    "                       the file; adds a tags column\n"
    "  --dry-run            show the tags --write-tags would write; change nothing\n"
    "  --touch              let a tag write update the file's modification time\n"
    "  --                   what follows is a PATH even if it begins with '-'\n"
    "On a terminal, progress is shown on standard error. Ctrl-C (or SIGTERM) stops\n"
    "within a second: files still being decoded are left out, files past decoding are\n"
    "finished and printed, and no file is left half-written (status 130).\n";

// Caps both the default job count and any -j value.
constexpr unsigned MAX_JOBS = 256;

struct Settings {
    unsigned jobs = 1;
    cli::RowFormat format = cli::RowFormat::Csv;
    theory::KeyNotation notation = theory::KeyNotation::Standard;
    bool tags = false;
    bool dry_run = false;
    bool touch = false;
    std::vector<std::string> paths;
};

unsigned default_jobs()
{
    // hardware_concurrency may report 0 when the count is unknown, which gives 1; a 512-core
    // machine gets 256.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, MAX_JOBS);
}

std::optional<unsigned> parse_jobs(const std::string& text)
{
    // At most four digits keeps stoul from throwing or overflowing, since the largest value is
    // 9999; the range check then refuses 0 and anything above 256, and "0008" is taken as 8.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value < 1 || value > MAX_JOBS)
        return std::nullopt;
    return value;
}

// Returns the settings, or nothing after writing the reason to err.
std::optional<Settings> parse_settings(const cli::Args& args, std::ostream& err)
{
    Settings s;
    s.jobs = default_jobs();
    auto fail = [&err](const std::string& why) -> std::optional<Settings> {
        err << "tonvale-cli analyze: " << why << "\n" << USAGE;
        return std::nullopt;
    };
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty argument, a bare "-" and everything after "--" are paths rather than options.
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            s.paths.push_back(a);
            continue;
        }
        // Accepts "--name=value" or "--name value", where the second form consumes the next
        // argument; an option given last with no value yields nothing, so the caller reports it.
        auto value_of = [&](const std::string& name) -> std::optional<std::string> {
            if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0)
                return a.substr(name.size() + 1);
            if (a == name && i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        if (a == "--") {
            options_done = true;
        } else if (a == "-j" || a == "--jobs" || a.rfind("--jobs=", 0) == 0 ||
                   (a.rfind("-j", 0) == 0 && a.size() > 2)) {
            // "-j4" takes the digits after -j directly; "-j 4", "--jobs 4" and "--jobs=4" go
            // through value_of.
            std::optional<std::string> text = a.rfind("-j", 0) == 0 && a.size() > 2
                                                  ? a.substr(2)
                                                  : value_of(a == "-j" ? "-j" : "--jobs");
            const auto jobs = text ? parse_jobs(*text) : std::nullopt;
            if (!jobs)
                return fail("-j needs a whole number from 1 to " + std::to_string(MAX_JOBS));
            s.jobs = *jobs;
        } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
            const auto text = value_of("--format");
            // A missing value compares unequal to both names and falls through to the error.
            if (text == "csv")
                s.format = cli::RowFormat::Csv;
            else if (text == "json")
                s.format = cli::RowFormat::Json;
            else
                return fail("--format takes csv or json");
        } else if (a == "--notation" || a.rfind("--notation=", 0) == 0) {
            const auto text = value_of("--notation");
            const auto notation = text ? theory::key_notation_from_name(*text) : std::nullopt;
            if (!notation)
                return fail("--notation takes standard, camelot or openkey");
            s.notation = *notation;
        } else if (a == "--write-tags") {
            s.tags = true;
        } else if (a == "--dry-run") {
            // A dry run implies tags, so the tags column appears, but tag_file only computes the
            // fields it would write.
            s.tags = true;
            s.dry_run = true;
        } else if (a == "--touch") {
            s.touch = true;
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    // Options alone, with no path, are refused.
    if (s.paths.empty())
        return fail("no file or folder given");
    return s;
}

// The runner-up and the confidence, where the analysis provides them.
template <class Result>
void take_second_opinion(const Result& result, cli::AnalyzeRow& row, theory::KeyNotation notation)
{
    // The requires-expressions let this compile for a result type that lacks these members; a
    // missing member leaves the row's field at its default.
    if constexpr (requires { result.confidence; })
        row.confidence = static_cast<double>(result.confidence);
    if constexpr (requires {
                      result.second_key;
                      result.second_mode;
                  }) {
        const std::string second_mode(result.second_mode);
        row.second_key = theory::key_in_notation(std::string(result.second_key),
                                                 second_mode == "Minor", notation);
        row.second_mode = second_mode;
    }
}

// No value means tags were not asked for; a default outcome marks a file whose analysis failed. A
// write error becomes a Failed outcome, so one bad file does not end the run.
std::optional<cli::TagOutcome> tag_file(const cli::AnalyzeRow& row, const std::string& tonic,
                                        const Settings& s)
{
    if (!s.tags)
        return std::nullopt;
    cli::TagOutcome outcome;
    if (!row.analysed)
        return outcome;  // skipped: nothing to write
    // Built from the raw tonic rather than row.key, which is already in the chosen notation.
    const cli::TagValues values{theory::key_tag_text(tonic, row.mode == "Minor", s.notation),
                                row.tempo};
    try {
        if (s.dry_run) {
            outcome.fields = cli::tag_fields_for(row.file, values);
            outcome.status = cli::TagOutcome::Status::WouldWrite;
        } else {
            // The flag passed is true unless --touch was given.
            outcome.fields = cli::write_tags_safely(row.file, values, {!s.touch});
            outcome.status = cli::TagOutcome::Status::Written;
        }
    } catch (const std::exception& e) {
        outcome.status = cli::TagOutcome::Status::Failed;
        outcome.error = e.what();
    }
    return outcome;
}

// stopped tells a decode cut short by Ctrl-C, whose row is not shown.
cli::AnalyzeRow analyse_one(const std::string& path, const Settings& s,
                            const analysis::AnalysisOptions& options, bool& stopped)
{
    cli::AnalyzeRow row;
    row.file = path;
    std::string tonic;
    const auto start = std::chrono::steady_clock::now();
    try {
        const analysis::FileAnalysis result = analysis::analyze_file(path, {}, options);
        tonic = std::string(result.key);
        row.mode = std::string(result.mode);
        row.key = theory::key_in_notation(tonic, row.mode == "Minor", s.notation);
        row.tempo = analysis::displayed_tempo(result.tempo);
        take_second_opinion(result, row, s.notation);
        row.nonfinite_samples = result.nonfinite_samples;
        row.analysed = true;
    } catch (const analysis::DecodeStopped& e) {
        stopped = true;
        row.error = e.what();
        return row;
    } catch (const std::exception& e) {
        row.error = e.what();
        // Mode may already be set when a later step such as key_in_notation throws; clearing it
        // keeps a failed row's fields empty.
        row.mode.clear();
    }
    // Also set for failed files, which therefore still report their time.
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    row.tags = tag_file(row, tonic, s);
    return row;
}

int analyze(const cli::Args& args, std::ostream& out, std::ostream& err)
{
    // Help is honoured only when no "--" is present, so a file named like a help flag after "--"
    // is analysed. No arguments send the usage to err with status 1, and help sends it to out with
    // status 0.
    if (args.empty() ||
        (cli::wants_help(args) && std::find(args.begin(), args.end(), "--") == args.end())) {
        (args.empty() ? err : out) << USAGE;
        return args.empty() ? 1 : 0;
    }
    const std::optional<Settings> settings = parse_settings(args, err);
    if (!settings)
        return 2;
    const Settings& s = *settings;

    std::optional<cli::ProgressDisplay> progress;
    bool scan_failed = false;
    // Clears the progress line first so a message never shares a line with it.
    auto report = [&](const std::string& message) {
        if (progress)
            progress->clear();
        err << "tonvale-cli analyze: " << message << '\n' << std::flush;
    };
    // Called once per scan problem; scan_failed turns the final status into 1 even if every file
    // found was analysed.
    const std::vector<std::string> files =
        cli::collect_audio_files(s.paths, [&](const std::string& message) {
            scan_failed = true;
            report(message);
        });
    if (files.empty()) {
        report("no audio file to analyse");
        return 1;
    }
    if (cli::is_terminal_stderr(err))
        progress.emplace(err, files.size());

    // The guard lives for the whole run, and the stop check is reset to nullptr below while the
    // guard still exists.
    const cli::InterruptGuard interrupt;
    // A decode under way stops within a fraction of a second, not at the file's end.
    analysis::set_decode_stop_check(&cli::InterruptGuard::requested);
    // The header goes out before any row, even if the run is then interrupted.
    out << cli::header_text(s.format, s.tags) << std::flush;
    int status = 0;
    bool output_lost = false;
    // current is written by worker threads and read by tick, so both sides lock this mutex.
    std::mutex current_mutex;
    std::string current;
    // A library keeps the cores busy one file per thread, so -j bounds the threads
    // the scan uses; a single file is faster with its stages spread over the cores.
    analysis::AnalysisOptions options;
    options.parallel_stages = files.size() == 1;
    // Uses char rather than vector<bool> so that workers can write different elements at the same
    // time without sharing the bits of one word.
    std::vector<char> stopped(files.size(), 0);
    bool cut = false;  // the rows shown stay a prefix of the files
    std::size_t shown = 0;
    cli::OrderedJobs<cli::AnalyzeRow> jobs;
    jobs.count = files.size();
    jobs.workers = s.jobs;
    jobs.should_stop = [] { return cli::InterruptGuard::requested(); };
    // Runs on worker threads; it touches only its own slot of stopped and the locked current.
    jobs.work = [&](std::size_t index) {
        {
            std::lock_guard lock(current_mutex);
            current = files[index];
        }
        bool cut_short = false;
        cli::AnalyzeRow row = analyse_one(files[index], s, options, cut_short);
        stopped[index] = cut_short;
        return row;
    };
    jobs.emit = [&](std::size_t index, cli::AnalyzeRow&& row) {
        // Once any stopped row is reached, cut stays true and every later row is dropped, even one
        // already finished. With five files and the third cut short, rows 1 and 2 are shown, shown
        // is 2 and the exit status is 130.
        cut = cut || stopped[index];
        if (cut)
            return;
        ++shown;
        if (row.nonfinite_samples > 0)
            report("warning: " + cli::printable(row.file) + ": " +
                   std::to_string(row.nonfinite_samples) +
                   " samples that are not numbers were analysed as silence");
        if (!row.error.empty()) {
            report(cli::printable(row.file) + ": " + cli::printable(row.error));
            status = 1;
        }
        if (row.tags && row.tags->status == cli::TagOutcome::Status::Failed) {
            report(cli::printable(row.file) +
                   ": tags not written: " + cli::printable(row.tags->error));
            status = 1;
        }
        if (progress)
            progress->clear();
        // One write per row, flushed at once: a stopped run never leaves half a line.
        out << cli::row_text(row, s.format, s.tags) << std::flush;
        // A failed write, such as to a closed pipe, requests an interrupt once, so the other
        // workers stop instead of analysing files whose rows cannot be printed.
        if (!out && !output_lost) {
            output_lost = true;
            cli::InterruptGuard::request();
        }
        if (progress) {
            progress->finished_one();
            progress->draw(true);
        }
    };
    // Shows whichever file a worker started most recently.
    jobs.tick = [&] {
        if (!progress)
            return;
        {
            std::lock_guard lock(current_mutex);
            progress->started(current);
        }
        progress->draw();
    };
    if (progress)
        progress->draw(true);
    cli::run_ordered(jobs);
    // Cleared before the guard goes out of scope.
    analysis::set_decode_stop_check(nullptr);
    if (progress)
        progress->clear();
    // Checked before the interrupted case because losing the output itself requested the
    // interrupt.
    if (output_lost) {
        err << "tonvale-cli analyze: cannot write the output; stopped after " << shown << " of "
            << files.size() << " files\n"
            << std::flush;
        return 1;
    }
    // Fewer rows are shown after a cut-short decode or when should_stop ended the jobs early.
    if (shown < files.size()) {
        err << "tonvale-cli analyze: interrupted after " << shown << " of " << files.size()
            << " files\n"
            << std::flush;
        return 130;
    }
    // A folder that could not be read is a file not analysed.
    return scan_failed ? 1 : status;
}

// Registered during static initialisation, which makes the command available to the dispatcher.
const cli::Registration registration{
    {"analyze", "estimate tempo and key of audio files and folders (CSV or JSON)", analyze}};

}  // namespace
