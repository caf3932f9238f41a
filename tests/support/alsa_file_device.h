#pragma once

#include <QString>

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

inline void route_alsa_to_file(const QString& home, const QString& raw_path)
{
    route_alsa_to_file(home.toStdString(), raw_path.toStdString());
}

inline std::vector<float> read_raw_floats(const QString& path)
{
    return read_raw_floats(path.toStdString());
}

}  // namespace tonvale::test
