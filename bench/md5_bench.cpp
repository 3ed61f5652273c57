// CMD5 and OpenSSL's MD5 over a short, a medium and a long message: throughputs. Each iteration
// digests the whole message with a fresh context, as the engine does. md5_ratio_probe compares
// the two in turns, which a run of one benchmark after the other cannot do on a busy machine.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Libraly/md5.h"

namespace {

std::vector<unsigned char> message(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

// One fetched implementation for the whole run, so OpenSSL does not look MD5 up per digest.
struct OpenSslMd5 {
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~OpenSslMd5() {
        EVP_MD_CTX_free(context);
        EVP_MD_free(md);
    }
    void digest(const unsigned char* data, size_t size, unsigned char* out) {
        unsigned int length = 0;
        if (!EVP_DigestInit_ex(context, md, nullptr) || !EVP_DigestUpdate(context, data, size) ||
            !EVP_DigestFinal_ex(context, out, &length)) {
            std::fprintf(stderr, "OpenSSL MD5 failed\n");
            std::abort();
        }
    }
};

void cmd5(benchmark::State& state) {
    const auto data = message(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        libraly::CMD5 md5;
        md5.Append(data.data(), data.size());
        benchmark::DoNotOptimize(md5.digest());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void openssl(benchmark::State& state) {
    const auto data = message(static_cast<size_t>(state.range(0)));
    OpenSslMd5 md5;
    unsigned char out[16];
    for (auto _ : state) {
        md5.digest(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Wall-clock time: a copy loop on the OpenMP team would not show in this thread's CPU time.
BENCHMARK(cmd5)->Name("CMD5")->Arg(64)->Arg(1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(openssl)->Name("OpenSSL_MD5")->Arg(64)->Arg(1024)->Arg(1 << 20)->UseRealTime();

// Both must agree before their speeds are worth comparing.
bool digestsAgree() {
    OpenSslMd5 reference;
    for (size_t size : {0, 1, 55, 56, 64, 1000, 1 << 20}) {
        const auto data = message(size);
        unsigned char expected[16];
        reference.digest(data.data(), size, expected);
        libraly::CMD5 md5;
        md5.Append(data.data(), size);
        if (std::memcmp(md5.digest(), expected, sizeof expected) != 0) {
            std::fprintf(stderr, "CMD5 and OpenSSL disagree at %zu bytes\n", size);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!digestsAgree()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
