#include "analyze_row.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string_view>

namespace cli {

namespace {

// A cell a spreadsheet would take for a formula (=, +, - or @ first, as in a file named
// "=1+1") begins with an apostrophe, which spreadsheets show as text, and is quoted.
std::string csv_field(const std::string& text)
{
    const bool formula =
        !text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
    if (!formula && text.find_first_of(",\"\n\r") == std::string::npos)
        return text;
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string fixed(double value, int decimals)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The same digits as the CSV columns.
double rounded(double value, double scale) { return std::round(value * scale) / scale; }

const char* status_name(TagOutcome::Status status)
{
    switch (status) {
    case TagOutcome::Status::Written: return "written";
    case TagOutcome::Status::WouldWrite: return "would write";
    case TagOutcome::Status::Failed: return "failed";
    case TagOutcome::Status::Skipped: break;
    }
    return "skipped";
}

std::string tags_csv_text(const TagOutcome& tags)
{
    std::string text = status_name(tags.status);
    if (tags.status == TagOutcome::Status::Failed)
        return text + ": " + tags.error;
    if (tags.fields.empty())
        return text;
    text += ':';
    for (const auto& [name, value] : tags.fields)
        text += ' ' + name + '=' + value;
    return text;
}

nlohmann::ordered_json tags_json(const TagOutcome& tags)
{
    nlohmann::ordered_json object;
    object["status"] = status_name(tags.status);
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    for (const auto& [name, value] : tags.fields)
        fields[name] = value;
    object["fields"] = fields;
    if (!tags.error.empty())
        object["error"] = tags.error;
    return object;
}

nlohmann::ordered_json text_or_null(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

std::string header_text(RowFormat format, bool with_tags)
{
    if (format == RowFormat::Json)
        return {};
    return std::string("file,key,mode,tempo,seconds,confidence,second_key,second_mode") +
           (with_tags ? ",tags" : "") + '\n';
}

std::string row_text(const AnalyzeRow& row, RowFormat format, bool with_tags)
{
    if (format == RowFormat::Json) {
        nlohmann::ordered_json object;
        object["file"] = row.file;
        object["key"] = text_or_null(row.key);
        object["mode"] = text_or_null(row.mode);
        object["tempo"] = row.analysed ? nlohmann::ordered_json(row.tempo) : nullptr;
        object["seconds"] = rounded(row.seconds, 1000.0);
        object["confidence"] =
            row.confidence ? nlohmann::ordered_json(rounded(*row.confidence, 100.0)) : nullptr;
        object["second_key"] = text_or_null(row.second_key);
        object["second_mode"] = text_or_null(row.second_mode);
        object["error"] = text_or_null(row.error);
        if (with_tags)
            object["tags"] = row.tags ? tags_json(*row.tags) : nlohmann::ordered_json(nullptr);
        // File names are bytes; a name that is not UTF-8 gets U+FFFD where it breaks.
        return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
    }
    std::string line = csv_field(row.file) + ',';
    if (row.analysed)
        line += csv_field(row.key) + ',' + csv_field(row.mode) + ',' + std::to_string(row.tempo);
    else
        line += ",,";
    line += ',' + fixed(row.seconds, 3) + ',';
    if (row.confidence)
        line += fixed(*row.confidence, 2);
    line += ',' + csv_field(row.second_key) + ',' + csv_field(row.second_mode);
    if (with_tags)
        line += ',' + (row.tags ? csv_field(tags_csv_text(*row.tags)) : std::string());
    return line + '\n';
}

}  // namespace cli
