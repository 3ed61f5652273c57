// CMD5 against OpenSSL's MD5 at 64 bytes, 1 KiB and 1 MiB, as ratios of speed: quiet, then with
// one busy loop (a spinning thread) beside. The two digests run in short batches, in turns, so a
// burst of load elsewhere falls on both; each round keeps each side's best of three batches, and
// the figure is the median of the rounds' ratios.
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Libraly/md5.h"
#include "bench/probe_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 101;

struct Size {
    size_t bytes;
    const char* label;
    int batch;  // digests per timed batch: tens of microseconds for the short ones
};
constexpr Size kSizes[] = {{64, "64 B", 256}, {1024, "1 KiB", 32}, {1 << 20, "1 MiB", 1}};

std::vector<unsigned char> message(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

class OpenSslMd5 {
  public:
    OpenSslMd5() : md_(EVP_MD_fetch(nullptr, "MD5", nullptr)), context_(EVP_MD_CTX_new()) {}
    ~OpenSslMd5() {
        EVP_MD_CTX_free(context_);
        EVP_MD_free(md_);
    }
    OpenSslMd5(const OpenSslMd5&) = delete;
    OpenSslMd5& operator=(const OpenSslMd5&) = delete;
    void digest(const unsigned char* data, size_t size, unsigned char* out) {
        unsigned int length = 0;
        if (!EVP_DigestInit_ex(context_, md_, nullptr) || !EVP_DigestUpdate(context_, data, size) ||
            !EVP_DigestFinal_ex(context_, out, &length)) {
            throw std::runtime_error("OpenSSL MD5 failed");
        }
    }

  private:
    EVP_MD* md_;
    EVP_MD_CTX* context_;
};

// A thread that spins for as long as it lives: another job on the machine.
class BusyLoop {
  public:
    explicit BusyLoop(bool on) {
        if (on)
            spinner_ = std::thread([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyLoop() {
        stop_.store(true);
        if (spinner_.joinable()) spinner_.join();
    }
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread spinner_;
};

template <typename Digest>
double batchSeconds(int batch, Digest digest) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) digest();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median over the rounds of (OpenSSL time / CMD5 time): above 1 when CMD5 is faster.
double speedRatio(const Size& size, OpenSslMd5& reference) {
    const auto data = message(size.bytes);
    unsigned char out[16];
    auto cmd5 = [&] {
        libraly::CMD5 md5;
        md5.Append(data.data(), data.size());
        std::memcpy(out, md5.digest(), sizeof out);
        asm volatile("" ::: "memory");
    };
    auto openssl = [&] {
        reference.digest(data.data(), data.size(), out);
        asm volatile("" ::: "memory");
    };
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double ours = 1e300, theirs = 1e300;
        for (int turn = 0; turn < 3; ++turn) {
            if ((round + turn) % 2 == 0) {
                ours = std::min(ours, batchSeconds(size.batch, cmd5));
                theirs = std::min(theirs, batchSeconds(size.batch, openssl));
            } else {
                theirs = std::min(theirs, batchSeconds(size.batch, openssl));
                ours = std::min(ours, batchSeconds(size.batch, cmd5));
            }
        }
        ratios.push_back(theirs / ours);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

int run() {
    OpenSslMd5 reference;
    for (bool busy : {false, true}) {
        BusyLoop loop(busy);
        for (const Size& size : kSizes) {
            const double ratio = speedRatio(size, reference);
            probe::report(std::string("CMD5 / OpenSSL MD5, ") + size.label +
                              (busy ? ", busy loop beside" : ""),
                          probe::format(ratio < 0.1 ? "%.2gx" : "%.2fx", ratio), ">= 0.9x",
                          probe::verdict(ratio >= 0.9));
        }
    }
    return 0;
}

}  // namespace

int main() {
    return probe::runProbe("md5_ratio_probe", run);
}
