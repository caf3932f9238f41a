#pragma once

// Qt-free, so the engine's own tests use it as the window tests do.
#include <concepts>
#include <string>
#include <vector>

namespace tonvale::test {

// ALSA's default PCM becomes a file, so whatever a stream sends to the device can be read
// back as mono 32-bit floats. The file is ALSA's whole configuration (HOME and
// ALSA_CONFIG_PATH point at it), which keeps slow plugin devices out; the null slave takes
// the samples as fast as they come.
void route_alsa_to_file(const std::string& home, const std::string& raw_path);

// Everything the device has written so far.
std::vector<float> read_raw_floats(const std::string& path);

// The same for paths in a string type of a library (QString), without depending on it.
template <class Text>
concept StdStringConvertible = requires(const Text& text)
{
    {
        text.toStdString()
        } -> std::convertible_to<std::string>;
};

template <StdStringConvertible Text>
void route_alsa_to_file(const Text& home, const Text& raw_path)
{
    route_alsa_to_file(home.toStdString(), raw_path.toStdString());
}

template <StdStringConvertible Text>
std::vector<float> read_raw_floats(const Text& path)
{
    return read_raw_floats(path.toStdString());
}

}  // namespace tonvale::test
