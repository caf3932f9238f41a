#include "command.h"

#include "piano_widget/sound/effects.h"
#include "piano_widget/sound/piano_params.h"
#include "piano_widget/sound/render.h"
#include "piano_widget/sound/wav_io.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

const char* const USAGE =
    "usage: tonvale-cli render IN.wav OUT.wav [--params FILE.json] [--length-ms N]\n"
    "                          [--master-gain G] [--no-dither]\n"
    "Renders a sample through the piano's effect chain and writes a 32-bit float WAV at the\n"
    "input's rate. FILE.json is an object of piano parameters; missing keys take the\n"
    "chain's defaults. The master gain defaults to 0.9.\n";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

double parse_number(const std::string& option, const std::string& text)
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        throw UsageError(option + " needs a number, got '" + text + "'");
    return value;
}

sound::PianoParams read_params(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open parameter file " + path);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("invalid JSON in " + path + ": " + e.what());
    }
    if (!doc.is_object())
        throw std::runtime_error(path + " must hold a JSON object of piano parameters");
    sound::PianoParams params;
    for (const auto& [key, value] : doc.items()) {
        if (value.is_boolean())
            params[key] = value.get<bool>();
        else if (value.is_number_integer() && value.get<long long>() >= INT32_MIN &&
                 value.get<long long>() <= INT32_MAX)
            params[key] = static_cast<int>(value.get<long long>());
        else if (value.is_number())
            params[key] = value.get<double>();
        else if (value.is_string())
            params[key] = value.get<std::string>();
        else
            throw std::runtime_error("parameter '" + key +
                                     "' must be a boolean, a number or a text");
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
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--params")
            r.params_path = value();
        else if (a == "--length-ms")
            r.length_ms = parse_number(a, value());
        else if (a == "--master-gain")
            r.master_gain = parse_number(a, value());
        else if (a == "--no-dither")
            r.dither = false;
        else if (a.rfind("--", 0) == 0)
            throw UsageError("unknown option " + a);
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
        r = parse_args(args);
    } catch (const UsageError& e) {
        err << "tonvale-cli render: " << e.what() << '\n' << USAGE;
        return 2;
    }
    try {
        const sound::PianoParams params =
            r.params_path ? read_params(*r.params_path) : sound::default_piano_params();
        const sound::AudioData audio = sound::read_audio_file(r.in_path);
        const sound::Buffer mono = sound::to_mono(audio.interleaved, audio.channels);
        const sound::Buffer rendered =
            sound::render_chain(mono, audio.sample_rate, params, r.length_ms, r.master_gain,
                                r.dither ? sound::DEFAULT_DITHER_AMP : 0.0);
        sound::write_wav_float(r.out_path, rendered, audio.sample_rate);
        out << r.out_path << ": " << rendered.size() << " samples at " << audio.sample_rate
            << " Hz\n";
        return 0;
    } catch (const std::exception& e) {
        err << "tonvale-cli render: " << e.what() << '\n';
        return 1;
    }
}

const cli::Registration registration{
    {"render", "render a WAV sample through the piano's effect chain", run_render}};

}  // namespace
