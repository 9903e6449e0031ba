// The export file's output buffer (mzmlFileBuffer.h).
#include "mzmlFileBuffer.h"

#include <pwiz/utility/misc/SHA1Calculator.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view kEmptySourceFileList = "<sourceFileList count=\"0\">";
constexpr std::string_view kSourceFileListEnd = "</sourceFileList>";
constexpr std::string_view kFileDescriptionEnd = "</fileDescription>";
constexpr std::string_view kChecksumStart = "<fileChecksum>";
constexpr std::string_view kIndexListStart = "<indexList "; // not <indexListOffset>
constexpr std::string_view kIndexListEnd = "</indexList>";
constexpr std::string_view kIndexStart = "<index ";
constexpr std::string_view kIndexEnd = "</index>";
constexpr std::string_view kCountAttribute = "count=\"";
constexpr size_t kDigestChars = 40;
// A writer that never ends its file description is not held back forever.
constexpr size_t kMostHeld = 1 << 20;
constexpr size_t kPutArea = 1 << 16;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Removes the empty list before `end` in `text`, with its line when it
// stands on one of its own.
void dropEmptySourceFileList(std::string& text, size_t end) {
    const size_t open = text.find(kEmptySourceFileList);
    if (open == std::string::npos || open > end)
        return;
    size_t close = open + kEmptySourceFileList.size();
    while (close < text.size() && isBlank(text[close]))
        ++close;
    if (text.compare(close, kSourceFileListEnd.size(), kSourceFileListEnd) != 0)
        return; // a list with content: kept
    close += kSourceFileListEnd.size();
    size_t from = open;
    while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t'))
        --from;
    if (from == 0 || text[from - 1] == '\n') {
        while (close < text.size() && (text[close] == ' ' || text[close] == '\t'))
            ++close;
        if (close < text.size() && text[close] == '\r')
            ++close;
        if (close < text.size() && text[close] == '\n')
            ++close;
    } else {
        from = open;
    }
    text.erase(from, close - from);
}

// Removes from the index list at the start of `text` (up to `end`) every
// index without an offset, each with its line, and lowers the list's count.
void dropEmptyIndexes(std::string& text, size_t& end) {
    size_t dropped = 0;
    for (size_t at = text.find(kIndexStart); at != std::string::npos && at < end;
         at = text.find(kIndexStart, at)) {
        const size_t tagEnd = text.find('>', at);
        if (tagEnd == std::string::npos || tagEnd >= end)
            break;
        size_t close = tagEnd + 1;
        while (close < end && isBlank(text[close]))
            ++close;
        if (text.compare(close, kIndexEnd.size(), kIndexEnd) != 0) {
            at = tagEnd;
            continue; // an index with offsets: kept
        }
        close += kIndexEnd.size();
        size_t from = at;
        while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t'))
            --from;
        if (close < end && text[close] == '\r')
            ++close;
        if (close < end && text[close] == '\n')
            ++close;
        text.erase(from, close - from);
        end -= close - from;
        at = from;
        ++dropped;
    }
    if (dropped == 0)
        return;
    const size_t count = text.find(kCountAttribute);
    if (count == std::string::npos || count >= end)
        return;
    const size_t digits = count + kCountAttribute.size();
    size_t stop = digits;
    while (stop < end && std::isdigit(static_cast<unsigned char>(text[stop])))
        ++stop;
    if (stop == digits)
        return;
    const unsigned long listed = std::stoul(text.substr(digits, stop - digits));
    const std::string kept = std::to_string(listed > dropped ? listed - dropped : 0);
    text.replace(digits, stop - digits, kept);
    end = end - (stop - digits) + kept.size();
}

} // namespace

struct MzMLFileBuffer::Hash {
    pwiz::util::SHA1Calculator sha1;
};

MzMLFileBuffer::MzMLFileBuffer(const std::string& path)
    : file_(path, std::ios::binary | std::ios::trunc), hash_(std::make_unique<Hash>()),
      putArea_(std::make_unique<char[]>(kPutArea)) {
    setp(putArea_.get(), putArea_.get() + kPutArea);
}

MzMLFileBuffer::~MzMLFileBuffer() = default;

void MzMLFileBuffer::emit(size_t n, bool hashed) {
    if (n == 0)
        return;
    if (hashed)
        hash_->sha1.update(reinterpret_cast<const unsigned char*>(held_.data()), n);
    if (!file_.write(held_.data(), static_cast<std::streamsize>(n)))
        failed_ = true;
    written_ += n;
    held_.erase(0, n);
}

void MzMLFileBuffer::process(bool atEnd) {
    for (;;) {
        switch (phase_) {
        case Phase::Header: {
            const size_t end = held_.find(kFileDescriptionEnd);
            if (end == std::string::npos && !atEnd && held_.size() < kMostHeld)
                return;
            dropEmptySourceFileList(held_, end == std::string::npos ? held_.size() : end);
            phase_ = Phase::Body;
            break;
        }
        case Phase::Body: {
            const size_t list = indexListSeen_ ? std::string::npos : held_.find(kIndexListStart);
            const size_t at = held_.find(kChecksumStart);
            if (list != std::string::npos && (at == std::string::npos || list < at)) {
                emit(list, true);
                phase_ = Phase::IndexList;
                break;
            }
            if (at != std::string::npos) {
                emit(at + kChecksumStart.size(), true);
                phase_ = Phase::Checksum;
                break;
            }
            // The start of a tag may be split over two writes.
            const size_t keep = atEnd ? 0 : kChecksumStart.size() - 1;
            if (held_.size() > keep)
                emit(held_.size() - keep, true);
            return;
        }
        case Phase::IndexList: {
            // Held whole (a few lines a list) until its end tag.
            size_t end = held_.find(kIndexListEnd);
            if (end == std::string::npos && !atEnd && held_.size() < kMostHeld)
                return;
            if (end == std::string::npos)
                end = held_.size();
            dropEmptyIndexes(held_, end);
            emit(std::min(held_.size(), end + kIndexListEnd.size()), true);
            indexListSeen_ = true;
            phase_ = Phase::Body;
            break;
        }
        case Phase::Checksum: {
            if (held_.size() < kDigestChars && !atEnd)
                return;
            const bool digest =
                held_.size() >= kDigestChars &&
                std::all_of(held_.begin(), held_.begin() + kDigestChars,
                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            if (digest) {
                hash_->sha1.close();
                held_.replace(0, kDigestChars, hash_->sha1.hash());
                emit(kDigestChars, false);
            } else {
                failed_ = true; // not the writer's digest: the checksum cannot be made right
            }
            phase_ = Phase::Tail;
            break;
        }
        case Phase::Tail:
            emit(held_.size(), false);
            return;
        }
    }
}

void MzMLFileBuffer::take(const char* s, size_t n) {
    held_.append(s, n);
    process(false);
}

void MzMLFileBuffer::takePutArea() {
    take(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(putArea_.get(), putArea_.get() + kPutArea);
}

MzMLFileBuffer::int_type MzMLFileBuffer::overflow(int_type c) {
    takePutArea();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize MzMLFileBuffer::xsputn(const char* s, std::streamsize n) {
    if (n <= 0)
        return 0;
    if (epptr() - pptr() >= n) {
        std::copy(s, s + n, pptr());
        pbump(static_cast<int>(n));
    } else {
        takePutArea();
        take(s, static_cast<size_t>(n));
    }
    return n;
}

MzMLFileBuffer::pos_type MzMLFileBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which) {
    if (off != 0 || dir != std::ios_base::cur || !(which & std::ios_base::out))
        return pos_type(off_type(-1));
    // What the writer gave is taken first, so that a dropped list no longer counts.
    takePutArea();
    return pos_type(static_cast<off_type>(written_ + held_.size()));
}

int MzMLFileBuffer::sync() {
    takePutArea();
    return failed_ || !file_.flush() ? -1 : 0;
}

bool MzMLFileBuffer::finish() {
    takePutArea();
    process(true);
    file_.close();
    return !failed_ && !file_.fail() && phase_ != Phase::Checksum;
}
