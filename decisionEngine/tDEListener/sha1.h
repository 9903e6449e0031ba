// SHA-1 (FIPS 180-1) of our own, for the fingerprint of the engine's program
// file that each object-server connection prints. No shared state: callers
// serialise file reads themselves (SemSHA).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kNoFingerprint = 0xdeadbeef;

class Sha1 {
  public:
    Sha1();
    void update(const void* bytes, size_t count);
    // The five digest words in their standard order; ends the computation.
    void finish(uint32_t digest[5]);

  private:
    void block(const unsigned char* data);
    uint32_t h_[5];
    unsigned char buffer_[64];
    size_t buffered_ = 0;
    uint64_t totalBytes_ = 0;
};

// 0 with the digest of the whole file read in binary; -1 with five words of
// 0xdeadbeef when it cannot be opened or read.
int sha_file(const char* path, uint32_t digest[5]);
