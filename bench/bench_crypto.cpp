// Throughput of AES-192-CBC decryption and SHA-256 over a firmware-sized buffer: the system's
// own code (automatic choice and portable code) next to OpenSSL in the same run. At the end the
// program prints each of our speeds as a fraction of OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/build_info.h"
#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/cpu_features.h"
#include "camlib/crypto/sha256.h"

using namespace camlib;

namespace {

// Every throughput figure uses this size, and the OpenSSL run with padding off needs it to be a
// whole number of 16-byte blocks.
constexpr size_t kBufferSize = 1 << 20;  // a typical firmware image

const std::vector<uint8_t>& input() {
  // The buffer is built once on first use and then shared by every benchmark; seed 1 makes the
  // bytes the same in every run.
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kBufferSize);
    std::mt19937 rng(1);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return data;
}

void setThroughput(benchmark::State& state) {
  // Processed bytes are iterations times the buffer size, and the library derives the
  // bytes_per_second counter from this.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferSize));
}

void aesDecryptOurs(benchmark::State& state, bool portable) {
  // The portable switch is global, so it is set back to false at the end; otherwise the benchmarks
  // that follow would also run portable code only.
  crypto::setPortableOnly(portable);
  std::vector<uint8_t> out(kBufferSize);
  for (auto _ : state) {
    DecryptImage(input().data(), kBufferSize, out.data());
    // DoNotOptimize and ClobberMemory keep the decrypted output from being treated as dead, so the
    // loop is not removed.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  crypto::setPortableOnly(false);
  setThroughput(state);
}

void aesDecryptOpenSsl(benchmark::State& state) {
  // The 16 extra bytes leave room for anything EVP_DecryptFinal_ex writes after the updated data.
  std::vector<uint8_t> out(kBufferSize + 16);
  uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int len = 0;
    // Initialised in every iteration so each pass starts the chain afresh; this setup cost falls
    // inside the timed loop.
    EVP_DecryptInit_ex(ctx, EVP_aes_192_cbc(), nullptr, kFirmwareKey, iv);
    // Padding is off because the buffer is a whole number of blocks and random data carries no
    // valid padding, so the final step writes nothing and does not fail.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, out.data(), &len, input().data(), static_cast<int>(kBufferSize));
    EVP_DecryptFinal_ex(ctx, out.data() + len, &len);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  setThroughput(state);
}

void sha256Ours(benchmark::State& state, bool portable) {
  crypto::setPortableOnly(portable);
  uint8_t digest[32];
  for (auto _ : state) {
    Sha256Digest(input().data(), static_cast<uint32_t>(kBufferSize), digest);
    benchmark::DoNotOptimize(digest);
  }
  crypto::setPortableOnly(false);
  setThroughput(state);
}

void sha256OpenSsl(benchmark::State& state) {
  uint8_t digest[32];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(input().data(), kBufferSize, digest, &len, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  setThroughput(state);
}

// Keeps the throughput of every benchmark (the median when repeated) to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Passes the runs to the console reporter first so the usual table still prints. It then keeps
  // bytes_per_second from plain runs and from the median aggregate, and ignores runs that failed
  // or lack the counter. A later run under the same key replaces an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end() || run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        speed_[run.run_name.function_name + "/" + run.run_name.args] = it->second.value;
      }
    }
  }

  void printRatios() const {
    std::printf("\nSpeed as a fraction of OpenSSL's (1 MiB buffer):\n");
    for (const char* op : {"aes192_cbc_decrypt", "sha256"}) {
      double reference = speedOf(std::string(op) + "/openssl");
      for (const char* ours : {"tarnwick", "tarnwick_portable"}) {
        double speed = speedOf(std::string(op) + "/" + ours);
        // A pair is skipped when either benchmark is missing, filtered out or failed; a ratio
        // above 1 means our code is faster.
        if (reference <= 0 || speed <= 0) continue;
        std::printf("  %-20s %-18s %8.1f MB/s vs %8.1f MB/s  ratio %.2f\n", op, ours, speed / 1e6,
                    reference / 1e6, speed / reference);
      }
    }
    std::printf("  processor instructions in use: AES %s, SHA %s\n",
                crypto::useAesInstructions() ? "yes" : "no",
                crypto::useShaInstructions() ? "yes" : "no");
  }

 private:
  double speedOf(const std::string& name) const {
    // Keys are stored as function_name + "/" + args; these benchmarks have no arguments, so each
    // stored key ends in "/" and the lookup adds it.
    auto it = speed_.find(name + "/");
    return it == speed_.end() ? 0 : it->second;
  }
  std::map<std::string, double> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("aes192_cbc_decrypt/tarnwick", aesDecryptOurs, false);
  benchmark::RegisterBenchmark("aes192_cbc_decrypt/tarnwick_portable", aesDecryptOurs, true);
  benchmark::RegisterBenchmark("aes192_cbc_decrypt/openssl", aesDecryptOpenSsl);
  benchmark::RegisterBenchmark("sha256/tarnwick", sha256Ours, false);
  benchmark::RegisterBenchmark("sha256/tarnwick_portable", sha256Ours, true);
  benchmark::RegisterBenchmark("sha256/openssl", sha256OpenSsl);
  // Registration and the build context come before Initialize, which parses the benchmark flags;
  // an unrecognised argument ends the program with 1.
  benchinfo::addBuildContext();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Printed after every run, when speed_ holds all the figures.
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
