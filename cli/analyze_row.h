#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// What --write-tags did (or, with --dry-run, would do) to one file.
struct TagOutcome {
    enum class Status { Written, WouldWrite, Failed, Skipped };
    Status status = Status::Skipped;
    std::vector<std::pair<std::string, std::string>> fields;  // tag field name, value
    std::string error;
};

// One line of `analyze` output. Fields of a file that could not be analysed stay
// empty; its error says why.
struct AnalyzeRow {
    std::string file;
    bool analysed = false;
    std::string key;  // in the chosen notation
    std::string mode;
    long tempo = 0;
    double seconds = 0.0;  // wall time of the file's analysis, decoding included
    std::optional<double> confidence;
    std::string second_key;  // in the chosen notation
    std::string second_mode;
    std::string error;
    std::size_t nonfinite_samples = 0;  // NaN or infinite samples, analysed as silence
    std::optional<TagOutcome> tags;     // only when tags were asked for
};

enum class RowFormat { Csv, Json };

// The CSV header line (with its newline); JSON rows have none.
std::string header_text(RowFormat format, bool with_tags);

// One row with its newline: a CSV line, or one JSON object on one line.
std::string row_text(const AnalyzeRow& row, RowFormat format, bool with_tags);

}  // namespace cli
