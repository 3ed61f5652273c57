#include "Libraly/md5.h"

#include <bit>
#include <cstring>

namespace libraly {

namespace {

// RFC 1321 3.1: a single 1 bit, then zeros.
constexpr uint8_t kPadding[CMD5::kBlockSize] = {0x80};

constexpr char kHexDigits[] = "0123456789abcdef";

// The shortest copy worth waking the OpenMP team for, measured on the 2-CPU development machine
// (bench/copy_team_probe prints it on every bench run; wall-clock, best of 7). With the other CPU
// mostly free the team lost below 16 KiB (3.3 us against 19 ns at 64 bytes) and copied twice as
// fast from 64 KiB to 1 MiB; with other jobs on both CPUs it lost at every size up to 16 MiB.
// Every copy a digest makes is at most one 64-byte block, so digests never wake the team.
constexpr size_t kTeamCopyMin = 64 * 1024;

// The four auxiliary functions of RFC 1321 3.4, rewritten with the same results so that as few
// operations as possible wait for x, the value the previous step has just produced. In G the two
// halves have no bits in common, so adding them equals or-ing them.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) + (y & ~z);
}
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ (y ^ z);
}
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

template <uint32_t (*Round)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, int shift,
                 uint32_t constant) {
    // a + word + constant does not depend on b, so it is ready before the round function is.
    a = b + std::rotl(Round(b, c, d) + (a + word + constant), shift);
}

}  // namespace

CMD5::CMD5() : digestOut_{}, hex_{}, context_{}, saved_{}, finalized_(false) {
    reset();
}

void CMD5::reset() {
    context_.state[0] = 0x67452301;
    context_.state[1] = 0xefcdab89;
    context_.state[2] = 0x98badcfe;
    context_.state[3] = 0x10325476;
    context_.count[0] = 0;
    context_.count[1] = 0;
    finalized_ = false;
    hex_[0] = '\0';
}

void CMD5::copyBytes(uint8_t* destination, const uint8_t* source, size_t length) {
    if (length == 0) return;
    const auto to = reinterpret_cast<uintptr_t>(destination);
    const auto from = reinterpret_cast<uintptr_t>(source);
    if (to < from + length && from < to + length) {
        // Threads copying overlapping ranges would read bytes other threads are writing.
        std::memmove(destination, source, length);
        return;
    }
    // Even a region whose if clause is false enters the OpenMP runtime (about a microsecond on
    // this machine, several times a whole 64-byte digest), so short copies stay out of it.
    if (length < kTeamCopyMin) {
        std::memcpy(destination, source, length);
        return;
    }
    // Each index writes one byte of its own, so the result does not depend on the number of
    // threads.
#pragma omp parallel for schedule(static) if (length >= kTeamCopyMin)
    for (size_t i = 0; i < length; ++i) destination[i] = source[i];
}

void CMD5::Append(const void* data, size_t length) {
    if (finalized_) {
        // A digest was read mid-stream: carry on from the context as it was before the padding.
        context_ = saved_;
        finalized_ = false;
    }
    const auto* input = static_cast<const uint8_t*>(data);
    const size_t index = (context_.count[0] >> 3) & (kBlockSize - 1);

    const uint64_t bits = static_cast<uint64_t>(length) << 3;
    const uint32_t low = context_.count[0] + static_cast<uint32_t>(bits);
    context_.count[1] += static_cast<uint32_t>(bits >> 32) + (low < context_.count[0] ? 1 : 0);
    context_.count[0] = low;

    if (index + length < kBlockSize) {
        copyBytes(context_.buffer + index, input, length);
        return;
    }
    const size_t partLength = kBlockSize - index;
    copyBytes(context_.buffer + index, input, partLength);
    transform(context_.buffer);
    // Whole blocks are digested where they lie; only the ends pass through the buffer.
    size_t i = partLength;
    for (; i + kBlockSize <= length; i += kBlockSize) transform(input + i);
    copyBytes(context_.buffer, input + i, length - i);
}

void CMD5::finalize() {
    if (finalized_) return;
    saved_ = context_;

    uint8_t bits[8];
    encode(bits, context_.count, sizeof bits);
    // Pad to 56 bytes past a block boundary, leaving room for the 8-byte count.
    const size_t index = (context_.count[0] >> 3) & (kBlockSize - 1);
    const size_t padLength = index < 56 ? 56 - index : 120 - index;
    Append(kPadding, padLength);
    Append(bits, sizeof bits);

    encode(context_.digest, context_.state, kDigestSize);
    finalized_ = true;
}

const uint8_t* CMD5::digest() {
    if (!finalized_) finalize();
    std::memcpy(digestOut_, context_.digest, kDigestSize);
    return digestOut_;
}

const char* CMD5::hexDigest() {
    if (!finalized_) finalize();
    for (size_t i = 0; i < kDigestSize; ++i) {
        hex_[2 * i] = kHexDigits[context_.digest[i] >> 4];
        hex_[2 * i + 1] = kHexDigits[context_.digest[i] & 0x0f];
    }
    hex_[2 * kDigestSize] = '\0';
    return hex_;
}

void CMD5::encode(uint8_t* output, const uint32_t* input, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        output[j] = static_cast<uint8_t>(input[i]);
        output[j + 1] = static_cast<uint8_t>(input[i] >> 8);
        output[j + 2] = static_cast<uint8_t>(input[i] >> 16);
        output[j + 3] = static_cast<uint8_t>(input[i] >> 24);
    }
}

void CMD5::decode(uint32_t* output, const uint8_t* input, size_t length) {
    if constexpr (std::endian::native == std::endian::little) {
        // The words are already laid out in memory as they are on the wire.
        std::memcpy(output, input, length);
        return;
    }
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                    (static_cast<uint32_t>(input[j + 2]) << 16) |
                    (static_cast<uint32_t>(input[j + 3]) << 24);
    }
}

// RFC 1321 3.4: four rounds of sixteen steps with the sine-derived constants.
void CMD5::transform(const uint8_t* block) {
    uint32_t x[16];
    decode(x, block, kBlockSize);
    uint32_t a = context_.state[0], b = context_.state[1], c = context_.state[2],
             d = context_.state[3];

    step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
    step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
    step<F>(c, d, a, b, x[2], 17, 0x242070db);
    step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
    step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
    step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
    step<F>(c, d, a, b, x[6], 17, 0xa8304613);
    step<F>(b, c, d, a, x[7], 22, 0xfd469501);
    step<F>(a, b, c, d, x[8], 7, 0x698098d8);
    step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
    step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
    step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    step<F>(a, b, c, d, x[12], 7, 0x6b901122);
    step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    step<F>(c, d, a, b, x[14], 17, 0xa679438e);
    step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
    step<G>(d, a, b, c, x[6], 9, 0xc040b340);
    step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
    step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
    step<G>(d, a, b, c, x[10], 9, 0x02441453);
    step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
    step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
    step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
    step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
    step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
    step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
    step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
    step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
    step<H>(d, a, b, c, x[8], 11, 0x8771f681);
    step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
    step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
    step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
    step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
    step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
    step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
    step<H>(b, c, d, a, x[6], 23, 0x04881d05);
    step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
    step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
    step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

    step<I>(a, b, c, d, x[0], 6, 0xf4292244);
    step<I>(d, a, b, c, x[7], 10, 0x432aff97);
    step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
    step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
    step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
    step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
    step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
    step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
    step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    step<I>(c, d, a, b, x[6], 15, 0xa3014314);
    step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
    step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

    context_.state[0] += a;
    context_.state[1] += b;
    context_.state[2] += c;
    context_.state[3] += d;
}

std::string hexDigestOf(std::string_view bytes) {
    CMD5 md5;
    md5.Append(bytes.data(), bytes.size());
    return md5.hexDigest();
}

}  // namespace libraly
