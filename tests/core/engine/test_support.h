#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace enginetest {

// A fresh directory removed again at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tonvale-engine-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes interleaved float frames as a 16-bit WAV file (the format of most sample packs).
void write_wav(const std::string& path, const std::vector<float>& interleaved, int channels,
               int sample_rate);

std::vector<float> sine(double freq_hz, int sample_rate, size_t n, float amplitude = 0.5f);

// The frequency of a steady tone from its upward zero crossings.
double estimate_frequency(const std::vector<float>& x, int sample_rate);

// The file system's own listing order of a directory's file names.
std::vector<std::string> listing_order(const std::filesystem::path& dir);

}  // namespace enginetest
