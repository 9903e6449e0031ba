// The output buffer between the proteomics library's mzML writer and the
// export file. The writer always puts a source-file list into the file
// description, an empty one when the document names no source file (the
// export names its run file); the schema takes a list of at least one
// source file or none, so an empty list is dropped here. Dropping bytes
// changes the file's checksum: the buffer hashes the bytes as they reach
// the file and writes that SHA-1 after <fileChecksum> in place of the
// writer's. The writer's index offsets stay right, since it asks this
// buffer for its position, which is the position in the file (for a
// position asked before the end of the file description: as if the list
// were kept; the writer asks none there).
//
// The writer also puts an index of no offset into the index list for a
// list without entries (a run of no spectrum); the schema takes an index of
// at least one offset, so such an index is dropped from the list and its
// count. The offsets the file states lie before the list or are the list's
// own, so dropping inside it moves none of them.
//
// Everything up to the end of the file description is held (a few hundred
// bytes); after it, all but the last few bytes go to the file at once.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <streambuf>
#include <string>

class MzMLFileBuffer : public std::streambuf {
  public:
    explicit MzMLFileBuffer(const std::string& path);
    ~MzMLFileBuffer() override;
    MzMLFileBuffer(const MzMLFileBuffer&) = delete;
    MzMLFileBuffer& operator=(const MzMLFileBuffer&) = delete;

    bool isOpen() const { return file_.is_open(); }
    // Writes what is held and closes the file; false when a write failed or
    // an indexed document ended before its checksum was complete.
    bool finish();

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    int sync() override;

  private:
    enum class Phase { Header, Body, IndexList, Checksum, Tail };
    void take(const char* s, size_t n);
    void takePutArea();
    void process(bool atEnd);
    void emit(size_t n, bool hashed);

    struct Hash;
    std::ofstream file_;
    std::string held_;
    uint64_t written_ = 0; // bytes given to the file
    Phase phase_ = Phase::Header;
    bool indexListSeen_ = false;
    std::unique_ptr<Hash> hash_;
    std::unique_ptr<char[]> putArea_; // the writer's small writes gather here
    bool failed_ = false;
};
