/*
 * Points ALSA's default device at a raw file for tests and reads that file back as floats.
 * route_alsa_to_file only writes a configuration file and sets environment variables, so it has to
 * run before any stream opens the device.
 */
#include "tests/support/alsa_file_device.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace tonvale::test {

void route_alsa_to_file(const std::string& home, const std::string& raw_path)
{
    const std::string asoundrc = home + "/.asoundrc";
    std::ofstream(asoundrc) << "pcm.!default {\n"
                               "    type file\n"
                               "    slave.pcm \"null\"\n"
                               "    file \""
                            << raw_path
                            << "\"\n"
                               "    format \"raw\"\n"
                               "}\n"
                               "pcm.null { type null }\n";
    // The final argument 1 overwrites any existing value, so the test's paths replace the user's.
    setenv("HOME", home.c_str(), 1);
    setenv("ALSA_CONFIG_PATH", asoundrc.c_str(), 1);
}

std::vector<float> read_raw_floats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The stream is opened at its end, so tellg gives the size. A missing file gives -1, which is
    // clamped to 0 and yields an empty vector. Trailing bytes short of a whole float are dropped.
    const auto bytes = static_cast<size_t>(std::max<std::streamoff>(0, in.tellg()));
    std::vector<float> samples(bytes / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

}  // namespace tonvale::test
