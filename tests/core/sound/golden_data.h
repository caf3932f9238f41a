#pragma once

#include "core/sound/effects.h"
#include "core/sound/piano_params.h"

#include <nlohmann/json.hpp>

#include <string>

namespace sound_test {

// Folder of the copied golden data.
std::string data_dir();
nlohmann::json load_json(const std::string& relative_path);
// Raw little-endian 32-bit floats.
sound::Buffer read_f32(const std::string& relative_path);

// The manifest's input signals, regenerated from their formulas. Multichannel inputs are
// interleaved.
sound::Buffer make_input(const std::string& name);
int input_channels(const std::string& name);

sound::PianoParams params_from_json(const nlohmann::json& object);

}  // namespace sound_test
