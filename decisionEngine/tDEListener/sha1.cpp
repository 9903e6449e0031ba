// SHA-1 over 64-byte blocks with the standard padding and bit length.
#include "sha1.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

int noFingerprint(uint32_t digest[5]) {
    for (int i = 0; i < 5; ++i)
        digest[i] = kNoFingerprint;
    return -1;
}

} // namespace

Sha1::Sha1() : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::block(const unsigned char* data) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = (static_cast<uint32_t>(data[4 * t]) << 24) |
               (static_cast<uint32_t>(data[4 * t + 1]) << 16) |
               (static_cast<uint32_t>(data[4 * t + 2]) << 8) |
               static_cast<uint32_t>(data[4 * t + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
}

void Sha1::update(const void* bytes, size_t count) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    totalBytes_ += count;
    while (count > 0) {
        const size_t take = count < 64 - buffered_ ? count : 64 - buffered_;
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        count -= take;
        if (buffered_ == 64) {
            block(buffer_);
            buffered_ = 0;
        }
    }
}

void Sha1::finish(uint32_t digest[5]) {
    const uint64_t bits = totalBytes_ * 8;
    const unsigned char one = 0x80;
    update(&one, 1);
    const unsigned char zero = 0;
    while (buffered_ != 56)
        update(&zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(length, 8);
    std::memcpy(digest, h_, sizeof h_);
}

int sha_file(const char* path, uint32_t digest[5]) {
    FILE* file = std::fopen(path, "rbe");
    if (!file)
        return noFingerprint(digest);
    Sha1 sha;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        sha.update(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return noFingerprint(digest);
    sha.finish(digest);
    return 0;
}
