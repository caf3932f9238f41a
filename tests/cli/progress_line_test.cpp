/*
 * Checks progress_text, which formats done/total, a rate, the time left and the current file into
 * a line no wider than the given column count, and is_terminal_stderr on a stream that is not
 * standard error.
 */
#include "progress_line.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLine, ShowsCountRateTimeLeftAndTheCurrentFile)
{
    cli::ProgressState state{12, 40, 6.0, "music/album/track.mp3"};
    // 12 files in 6.0 s give 2.0 files/s; the 28 left take 14 s, shown as 0:14.
    EXPECT_EQ(cli::progress_text(state, 100),
              "12/40  2.0 files/s  0:14 left  music/album/track.mp3");
}

TEST(ProgressLine, NoRateBeforeTheFirstFileIsDone)
{
    // With nothing done there is no rate, so both the rate and the time left are left out.
    EXPECT_EQ(cli::progress_text({0, 5, 0.7, "a.wav"}, 80), "0/5  a.wav");
}

TEST(ProgressLine, LongRunsShowHours)
{
    // 10000 files left at 1.0 files/s take 10000 s, which is 2 h 46 min 40 s.
    EXPECT_EQ(cli::progress_text({1, 10001, 1.0, ""}, 80), "1/10001  1.0 files/s  2:46:40 left");
}

TEST(ProgressLine, FitsTheWidthByCuttingTheFileNameFromTheFront)
{
    const std::string name = "/very/long/path/to/some/albüm/with/a/long/name/track 07.flac";
    for (std::size_t width : {20u, 40u, 60u}) {
        const std::string text = cli::progress_text({3, 9, 3.0, name}, width);
        std::size_t columns = 0;
        // Counts only bytes that are not UTF-8 continuation bytes, so the two-byte ü counts as one
        // column.
        for (unsigned char c : text)
            columns += (c & 0xC0) != 0x80;
        EXPECT_LE(columns, width) << text;
        EXPECT_EQ(text.rfind("3/9", 0), 0u) << text;
    }
    // At 60 columns the end of the path, the file's own name, must still fit.
    EXPECT_NE(cli::progress_text({3, 9, 3.0, name}, 60).find("track 07.flac"), std::string::npos);
}

TEST(ProgressLine, NotATerminalWhenTheStreamIsNotStandardError)
{
    std::ostringstream text;
    EXPECT_FALSE(cli::is_terminal_stderr(text));
}

}  // namespace
