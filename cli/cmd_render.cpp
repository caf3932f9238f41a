/*
 * Runs the render command, which passes a mono WAV through the piano effect chain. parse_args
 * reads the options, and read_params loads the defaults or a JSON object whose values are checked
 * against the defaults' kinds. The input is read within RENDER_READ_LIMITS, rendered with
 * render_chain and written as float WAV at the input's rate. The output target is checked before
 * any work and again just before writing, and a non-finite result is never written. Exit status is
 * 2 for usage errors and 1 for any other failure.
 */
#include "command.h"
#include "safe_output.h"

#include "core/sound/effects.h"
#include "core/sound/piano_params.h"
#include "core/sound/render.h"
#include "core/sound/wav_io.h"

#include <nlohmann/json.hpp>

#include "core/io/regular_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

const char* const USAGE =
    "usage: tonvale-cli render [OPTIONS] [--] IN.wav OUT.wav\n"
    "options: --params FILE.json, --length-ms N, --master-gain G, --no-dither\n"
    "Renders a sample through the piano's effect chain and writes a 32-bit float WAV at the\n"
    "input's rate. FILE.json is an object of piano parameters; missing keys take the\n"
    "chain's defaults. The master gain defaults to 0.9. Only the first 10 minutes of the\n"
    "input, and at most 4800000 samples (100 s at 48 kHz), are rendered. OUT.wav is\n"
    "replaced only once the new file is complete, and only when it is a regular file the user\n"
    "may write (never a link, device or FIFO). \"--\" ends the options.\n";

// Separates argument mistakes, which exit with 2 and the usage text, from runtime failures, which
// exit with 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// from_chars must consume the whole text, so "1.5x" is refused; "inf" and "nan" parse but fail the
// isfinite check.
double parse_number(const std::string& option, const std::string& text)
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        throw UsageError(option + " needs a number, got '" + cli::printable(text) + "'");
    return value;
}

// A params file is a handful of settings; anything near this is not one.
constexpr std::uintmax_t MAX_PARAMS_BYTES = 1024 * 1024;

// Every type not listed, including all the number types, is reported as a number.
std::string json_kind(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a text";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "a list";
    case nlohmann::json::value_t::null: return "null";
    default: return "a number";
    }
}

// A known key must hold the kind of value its default has (a flag true or false, a number
// finite, a text a string); a wrong kind was silently ignored before, which hid typos.
sound::ParamValue checked_param(const std::string& key, const nlohmann::json& value,
                                const sound::ParamValue* like)
{
    // Always throws; the return type only lets it stand in return expressions.
    auto refuse = [&](const std::string& wanted) -> sound::ParamValue {
        throw std::runtime_error("parameter \"" + key + "\" must be " + wanted + ", not " +
                                 json_kind(value) + " (" + value.dump(-1, ' ', true) + ")");
    };
    if (value.is_number()) {
        if (!std::isfinite(value.get<double>()))
            refuse("a finite number");
        // A number is accepted for either an int or a double default.
        if (like && !std::holds_alternative<int>(*like) && !std::holds_alternative<double>(*like))
            refuse(std::holds_alternative<bool>(*like) ? "true or false" : "a text");
        // An integer value within the int32 range becomes an int, and anything else a double: 3
        // gives int 3, 3.0 gives a double, and 5000000000 gives a double.
        if (value.is_number_integer() && value.get<double>() >= INT32_MIN &&
            value.get<double>() <= INT32_MAX)
            return static_cast<int>(value.get<double>());
        return value.get<double>();
    }
    if (value.is_boolean()) {
        if (like && !std::holds_alternative<bool>(*like))
            refuse(std::holds_alternative<std::string>(*like) ? "a text" : "a number");
        return value.get<bool>();
    }
    if (value.is_string()) {
        if (like && !std::holds_alternative<std::string>(*like))
            refuse(std::holds_alternative<bool>(*like) ? "true or false" : "a number");
        return value.get<std::string>();
    }
    // Null, objects and lists reach here and are always refused.
    return refuse(like ? (std::holds_alternative<bool>(*like)          ? "true or false"
                          : std::holds_alternative<std::string>(*like) ? "a text"
                                                                       : "a number")
                       : "a boolean, a number or a text");
}

sound::PianoParams read_params(const std::string& path, std::ostream& err)
{
    std::vector<std::uint8_t> bytes;
    try {
        // MAX_PARAMS_BYTES bounds the read, so an oversized file is refused rather than loaded.
        bytes = theory::read_regular_file(path, MAX_PARAMS_BYTES);
    } catch (const theory::FileAccessError& e) {
        throw std::runtime_error(std::string("parameter file: ") + e.what());
    }
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("invalid JSON in " + path + ": " + e.what());
    }
    if (!doc.is_object())
        throw std::runtime_error(path + " must hold a JSON object of piano parameters");
    const sound::PianoParams defaults = sound::default_piano_params();
    sound::PianoParams params;
    // Unknown keys only draw a warning, yet they are still type-checked and kept; params holds
    // just the keys present in the file.
    for (const auto& [key, value] : doc.items()) {
        const auto known = defaults.find(key);
        if (known == defaults.end())
            err << "tonvale-cli render: warning: unknown parameter \"" << cli::printable(key)
                << "\" in " << cli::printable(path) << '\n';
        params[key] = checked_param(key, value, known == defaults.end() ? nullptr : &known->second);
    }
    return params;
}

struct RenderArgs {
    std::string in_path;
    std::string out_path;
    std::optional<std::string> params_path;
    std::optional<double> length_ms;
    double master_gain = 0.9;
    bool dither = true;
};

RenderArgs parse_args(const cli::Args& args)
{
    RenderArgs r;
    std::vector<std::string> positional;
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_ended) {
            positional.push_back(a);
            continue;
        }
        // Consumes the next argument as the option's value, throwing when the option comes last.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--")
            options_ended = true;
        else if (a == "--params")
            r.params_path = value();
        else if (a == "--length-ms") {
            r.length_ms = parse_number(a, value());
            // args[i] is now the value, since value() advanced i.
            if (*r.length_ms < 0.0)
                throw UsageError("--length-ms must not be negative, got " +
                                 cli::printable(args[i]));
        } else if (a == "--master-gain")
            r.master_gain = parse_number(a, value());
        else if (a == "--no-dither")
            r.dither = false;
        else if (a.rfind("--", 0) == 0)
            throw UsageError("unknown option " + cli::printable(a));
        else
            positional.push_back(a);
    }
    if (positional.size() != 2)
        throw UsageError("expected IN.wav and OUT.wav");
    r.in_path = positional[0];
    r.out_path = positional[1];
    return r;
}

int run_render(const cli::Args& args, std::ostream& out, std::ostream& err)
{
    if (cli::wants_help(args)) {
        out << USAGE;
        return 0;
    }
    RenderArgs r;
    try {
        // Only UsageError gives status 2; the defaults stay in r when parsing fails.
        r = parse_args(args);
    } catch (const UsageError& e) {
        err << "tonvale-cli render: " << e.what() << '\n' << USAGE;
        return 2;
    }
    const auto check_output = [&] {
        if (const std::string problem = cli::output_target_problem(r.out_path); !problem.empty())
            throw std::runtime_error("will not write " + r.out_path + ": " + problem);
    };
    try {
        // Checked before the costly read and render, and again after them, so a target that
        // changed in the meantime is still caught.
        check_output();
        const sound::PianoParams params =
            r.params_path ? read_params(*r.params_path, err) : sound::default_piano_params();
        const sound::MonoFile input =
            sound::read_mono_audio_file(r.in_path, sound::RENDER_READ_LIMITS);
        if (input.nonfinite > 0)
            err << "tonvale-cli render: warning: " << input.nonfinite
                << " input samples that are not numbers were read as silence\n";
        if (input.truncated)
            err << "tonvale-cli render: warning: only the first " << input.samples.size()
                << " samples of the input are rendered (the limit is "
                << sound::RENDER_READ_LIMITS.max_seconds << " s and "
                << sound::RENDER_READ_LIMITS.max_samples << " samples)\n";
        const sound::Buffer rendered =
            sound::render_chain(input.samples, input.sample_rate, params, r.length_ms,
                                r.master_gain, r.dither ? sound::DEFAULT_DITHER_AMP : 0.0);
        // A non-finite sample stops the run before the output file is touched.
        if (!std::all_of(rendered.begin(), rendered.end(),
                         [](float v) { return std::isfinite(v); }))
            throw std::runtime_error("the rendered sound is not finite (a master gain or a "
                                     "parameter out of range?); nothing was written");
        check_output();
        sound::write_wav_float_replacing(r.out_path, rendered, input.sample_rate);
        // Reports the path, the sample count and the rate on out once the write has succeeded.
        out << cli::printable(r.out_path) << ": " << rendered.size() << " samples at "
            << input.sample_rate << " Hz\n";
        return 0;
    } catch (const std::exception& e) {
        err << "tonvale-cli render: " << cli::printable(e.what()) << '\n';
        return 1;
    }
}

const cli::Registration registration{
    {"render", "render a WAV sample through the piano's effect chain", run_render}};

}  // namespace
