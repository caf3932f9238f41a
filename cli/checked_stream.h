#pragma once

#include <taglib/tiostream.h>

#include <string>

namespace cli {

// TagLib's file access over an open descriptor, with every write checked. TagLib's own
// file stream ignores a short write (a full disk), so a save could report success over
// a cut file; here the first failed write or truncation is kept as the stream's error
// and every later write is skipped, so the caller can refuse the result.
class CheckedFdStream : public TagLib::IOStream {
public:
    CheckedFdStream(int fd, std::string name);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return position_; }
    long length() override;
    void truncate(long length) override;

    bool failed() const { return !error_.empty(); }
    // Empty while every write has succeeded.
    const std::string& error() const { return error_; }

private:
    bool write_at(const char* data, size_t size, long offset);
    bool read_at(char* data, size_t size, long offset);
    // Moves the bytes from `from` to the end so that they start at `to` instead.
    bool move_tail(long from, long to);
    void fail(const std::string& what, int code);

    int fd_;
    std::string name_;
    long position_ = 0;
    std::string error_;
};

}  // namespace cli
