#include "checked_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace cli {

namespace {
constexpr size_t BLOCK = 1 << 16;
}

CheckedFdStream::CheckedFdStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

TagLib::FileName CheckedFdStream::name() const { return name_.c_str(); }

void CheckedFdStream::fail(const std::string& what, int code)
{
    if (error_.empty())
        error_ = what + ": " + (code == 0 ? "short write" : std::strerror(code));
}

bool CheckedFdStream::write_at(const char* data, size_t size, long offset)
{
    if (failed())
        return false;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail("cannot write the tags", n < 0 ? errno : 0);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool CheckedFdStream::read_at(char* data, size_t size, long offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd_, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail("cannot read the copy", n < 0 ? errno : 0);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

TagLib::ByteVector CheckedFdStream::readBlock(unsigned long length)
{
    const long size = this->length();
    if (length == 0 || position_ >= size)
        return {};
    const auto wanted = static_cast<unsigned long>(std::min<long>(
        static_cast<long>(std::min<unsigned long>(length, static_cast<unsigned long>(size))),
        size - position_));
    TagLib::ByteVector data(static_cast<unsigned int>(wanted));
    if (!read_at(data.data(), wanted, position_))
        return {};
    position_ += static_cast<long>(wanted);
    return data;
}

void CheckedFdStream::writeBlock(const TagLib::ByteVector& data)
{
    if (write_at(data.data(), data.size(), position_))
        position_ += static_cast<long>(data.size());
}

bool CheckedFdStream::move_tail(long from, long to)
{
    const long end = length();
    if (from == to || from >= end)
        return true;
    std::vector<char> buffer(BLOCK);
    const long count = end - from;
    if (to > from) {
        // Growing: copy from the end backwards so nothing is overwritten before it is read.
        for (long done = 0; done < count;) {
            const long chunk = std::min<long>(BLOCK, count - done);
            const long source = end - done - chunk;
            if (!read_at(buffer.data(), static_cast<size_t>(chunk), source) ||
                !write_at(buffer.data(), static_cast<size_t>(chunk), source + (to - from)))
                return false;
            done += chunk;
        }
    } else {
        for (long done = 0; done < count;) {
            const long chunk = std::min<long>(BLOCK, count - done);
            if (!read_at(buffer.data(), static_cast<size_t>(chunk), from + done) ||
                !write_at(buffer.data(), static_cast<size_t>(chunk), to + done))
                return false;
            done += chunk;
        }
    }
    return true;
}

void CheckedFdStream::insert(const TagLib::ByteVector& data, unsigned long start,
                             unsigned long replace)
{
    if (failed())
        return;
    const long at = static_cast<long>(start);
    const long old_end = length();
    const long tail_from = std::min(at + static_cast<long>(replace), std::max(old_end, at));
    const long tail_to = at + static_cast<long>(data.size());
    if (!move_tail(tail_from, tail_to))
        return;
    if (!write_at(data.data(), data.size(), at))
        return;
    if (tail_to < tail_from)
        truncate(old_end - (tail_from - tail_to));
    position_ = tail_to;
}

void CheckedFdStream::removeBlock(unsigned long start, unsigned long length)
{
    insert(TagLib::ByteVector(), start, length);
}

void CheckedFdStream::seek(long offset, Position p)
{
    switch (p) {
    case Beginning: position_ = offset; break;
    case Current: position_ += offset; break;
    case End: position_ = length() + offset; break;
    }
    position_ = std::max(0L, position_);
}

long CheckedFdStream::length()
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<long>(st.st_size);
}

void CheckedFdStream::truncate(long length)
{
    if (failed())
        return;
    while (::ftruncate(fd_, length) != 0) {
        if (errno != EINTR) {
            fail("cannot write the tags", errno);
            return;
        }
    }
}

}  // namespace cli
