// Times the MPS reader and writer: the largest Netlib instances read
// gzip-compressed and decompressed, and written plain and compressed, in
// MB/s of MPS text; then generated models of growing size (10k to 3M
// nonzeros), written and read back, to show that both times grow linearly.
// Every time is the best of a few runs.
// Usage: bench_mpsio [netlib folder] [number of Netlib files] [runs]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchio.h"
#include "torvek_c.h"

namespace {

using namespace benchio;

void netlib(TVKenv *env, const std::string &dir, size_t count, const std::string &tmp) {
  std::printf("Netlib (MB of MPS text, best of %d runs; MB/s of that text)\n", runs);
  std::printf("%-10s %8s %8s %8s | %9s %9s | %9s %9s\n", "model", "rows", "nz", "MB", "read gz", "read", "write",
              "write gz");
  double total = 0, tread = 0, treadgz = 0, twrite = 0, twritegz = 0;
  for (const std::string &gz : largest(dir, count)) {
    std::string name = fs::path(gz).stem().stem().string();
    std::string plain = tmp + "/" + name + ".mps", out = tmp + "/out.mps", outgz = tmp + "/out.mps.gz";
    std::string cmd = "gzip -dc '" + gz + "' > '" + plain + "'";
    if (std::system(cmd.c_str()) != 0) fail("gzip -dc", 1, nullptr);
    double mb = megabytes(plain);
    TVKmodel *m = nullptr;
    double rgz = timeread(env, gz, nullptr);
    double rd = timeread(env, plain, &m);
    double wr = timewrite(m, out);
    double wgz = timewrite(m, outgz);
    std::printf("%-10s %8d %8d %8.2f | %9.1f %9.1f | %9.1f %9.1f\n", name.c_str(), intattr(m, "NumConstrs"),
                intattr(m, "NumNZs"), mb, mb / rgz, mb / rd, megabytes(out) / wr, megabytes(out) / wgz);
    total += mb;
    treadgz += rgz;
    tread += rd;
    twrite += wr;
    twritegz += wgz;
    TVKfreemodel(m);
    fs::remove(plain);
    fs::remove(out);
    fs::remove(outgz);
  }
  std::printf("%-10s %8s %8s %8.2f | %9.1f %9.1f | %9.1f %9.1f\n\n", "all", "", "", total, total / treadgz,
              total / tread, total / twrite, total / twritegz);
}

void linearity(TVKenv *env, const std::string &tmp) {
  std::printf("Generated LPs, written and read back plain (best of %d runs)\n", runs);
  std::printf("%10s %8s %8s | %9s %10s | %9s %10s\n", "nonzeros", "MB", "", "write s", "ns/nz", "read s", "ns/nz");
  for (int64_t nz : {10000, 100000, 1000000, 3000000}) {
    TVKmodel *m = generate(env, nz);
    std::string path = tmp + "/gen.mps";
    double wr = timewrite(m, path);
    int64_t real = intattr(m, "NumNZs");
    TVKmodel *back = nullptr;
    double rd = timeread(env, path, &back);
    if (intattr(back, "NumNZs") != real) fail("read back nonzeros", 1, env);
    std::printf("%10lld %8.2f %8s | %9.4f %10.1f | %9.4f %10.1f\n", static_cast<long long>(real), megabytes(path), "",
                wr, 1e9 * wr / real, rd, 1e9 * rd / real);
    TVKfreemodel(back);
    TVKfreemodel(m);
    fs::remove(path);
  }
}

}  // namespace

int main(int argc, char **argv) { return benchmain(argc, argv, netlib, linearity); }
