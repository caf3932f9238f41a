/*
 * Tests the regular-file guards: regular_file_problem returns an empty string or a reason,
 * is_regular_file_path reports whether that reason is empty, open_regular_file opens a file or
 * throws, and read_regular_file reads a whole file up to a byte limit. Each test works in its own
 * temporary directory, named from the process id and test name and removed in TearDown. The cases
 * cover FIFOs, devices, directories, missing paths, symlinks, the size limit, and FileDescriptor
 * move behaviour.
 */
#include "core/io/regular_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("tonvale_regular_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content)
    {
        const auto path = (dir_ / name).string();
        // The temporary ofstream is destroyed at the end of this statement, which flushes and
        // closes the file before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path dir_;
};

TEST_F(RegularFileTest, RefusesEverythingButRegularFilesWithTheirKind)
{
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Symlinks are followed, so the link to /dev/zero must be reported as a character device and
    // the link to plain.mid must be accepted.
    fs::create_symlink("/dev/zero", dir_ / "zero_link");
    fs::create_directory(dir_ / "sub");
    const std::string plain = write("plain.mid", "MThd");
    fs::create_symlink(plain, dir_ / "plain_link");

    struct Case {
        std::string path;
        std::string reason;  // empty: accepted
    };
    // A missing path reports the system error text rather than a file kind.
    const Case cases[] = {
        {plain, ""},
        {(dir_ / "plain_link").string(), ""},
        {fifo, "it is a FIFO, not a regular file"},
        {(dir_ / "zero_link").string(), "it is a character device, not a regular file"},
        {"/dev/null", "it is a character device, not a regular file"},
        {(dir_ / "sub").string(), "it is a directory, not a regular file"},
        {(dir_ / "missing").string(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(theory::regular_file_problem(c.path), c.reason);
        EXPECT_EQ(theory::is_regular_file_path(c.path), c.reason.empty());
        if (c.reason.empty()) {
            // An accepted path yields an open descriptor, which is never negative.
            EXPECT_GE(theory::open_regular_file(c.path).get(), 0);
        } else {
            // A FIFO without a writer would block a plain open for ever.
            try {
                theory::open_regular_file(c.path);
                ADD_FAILURE() << "accepted";
            } catch (const theory::FileAccessError& e) {
                // Refusals throw FileAccessError with the message "cannot read '<path>':
                // <reason>", using the same reason that regular_file_problem returns.
                EXPECT_EQ(std::string(e.what()), "cannot read '" + c.path + "': " + c.reason);
            }
        }
    }
}

TEST_F(RegularFileTest, ReadsWholeFilesUpToTheLimit)
{
    const std::string content(200000, 'x');
    const std::string path = write("big", content);
    // A limit equal to the file size is accepted, and an empty file reads as no bytes. One byte
    // less than the size is refused, and the message names the limit.
    const auto bytes = theory::read_regular_file(path, content.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    EXPECT_TRUE(theory::read_regular_file(write("empty", ""), 10).empty());

    try {
        theory::read_regular_file(path, content.size() - 1);
        ADD_FAILURE() << "accepted";
    } catch (const theory::FileAccessError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than the limit of 199999 bytes"),
                  std::string::npos)
            << e.what();
    }
    // regular_file_problem also takes the limit and reports an oversized file as a plain reason
    // instead of throwing.
    EXPECT_EQ(theory::regular_file_problem(path, 10), "it is larger than the limit of 10 bytes");
}

TEST_F(RegularFileTest, DescriptorClosesOnceWhenMoved)
{
    const std::string path = write("f", "abc");
    theory::FileDescriptor a = theory::open_regular_file(path);
    const int raw = a.get();
    // After the move, a holds -1, so only b owns the descriptor and it is closed once. The read
    // shows that the descriptor stayed open and still points at the start of the file.
    theory::FileDescriptor b(std::move(a));
    EXPECT_EQ(a.get(), -1);
    EXPECT_EQ(b.get(), raw);
    char c = 0;
    EXPECT_EQ(::read(b.get(), &c, 1), 1);
    EXPECT_EQ(c, 'a');
}

}  // namespace
