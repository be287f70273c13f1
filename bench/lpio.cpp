// Times the LP reader and writer beside the MPS ones on the same models:
// the largest Netlib instances, each written as an MPS and as an LP file
// and read back, in MB/s of the file's text; then generated LPs of growing
// size (100k to 3M nonzeros), to show that the LP times grow linearly.
// Every time is the best of a few runs; files are plain (uncompressed).
// Usage: bench_lpio [netlib folder] [number of Netlib files] [runs]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchio.h"
#include "torvek_c.h"

namespace {

using namespace benchio;

struct Times {
  double mb = 0, read = 0, write = 0;
};

// Writes the model to path and reads it back, each the best of the runs.
Times both(TVKenv *env, TVKmodel *m, const std::string &path) {
  Times t;
  t.write = timewrite(m, path);
  t.mb = megabytes(path);
  TVKmodel *back = nullptr;
  t.read = timeread(env, path, &back);
  if (intattr(back, "NumNZs") != intattr(m, "NumNZs")) fail("nonzeros read back", 1, env);
  TVKfreemodel(back);
  fs::remove(path);
  return t;
}

void netlib(TVKenv *env, const std::string &dir, size_t count, const std::string &tmp) {
  std::printf("Netlib: MB of each file's text and MB/s of reading and writing it (best of %d runs)\n", runs);
  std::printf("%-10s %8s %8s | %7s %7s | %9s %9s | %9s %9s\n", "model", "rows", "nz", "MPS MB", "LP MB", "MPS read",
              "LP read", "MPS write", "LP write");
  Times mps, lp;
  for (const std::string &gz : largest(dir, count)) {
    std::string name = fs::path(gz).stem().stem().string();
    TVKmodel *m = nullptr;
    int rc = TVKreadmodel(env, gz.c_str(), &m);
    if (rc) fail("TVKreadmodel", rc, env);
    Times a = both(env, m, tmp + "/m.mps"), b = both(env, m, tmp + "/m.lp");
    std::printf("%-10s %8d %8d | %7.2f %7.2f | %9.1f %9.1f | %9.1f %9.1f\n", name.c_str(), intattr(m, "NumConstrs"),
                intattr(m, "NumNZs"), a.mb, b.mb, a.mb / a.read, b.mb / b.read, a.mb / a.write, b.mb / b.write);
    for (auto [sum, t] : {std::pair<Times *, Times>{&mps, a}, {&lp, b}}) {
      sum->mb += t.mb;
      sum->read += t.read;
      sum->write += t.write;
    }
    TVKfreemodel(m);
  }
  std::printf("%-10s %8s %8s | %7.2f %7.2f | %9.1f %9.1f | %9.1f %9.1f\n\n", "all", "", "", mps.mb, lp.mb,
              mps.mb / mps.read, lp.mb / lp.read, mps.mb / mps.write, lp.mb / lp.write);
}

void linearity(TVKenv *env, const std::string &tmp) {
  std::printf("Generated LPs (best of %d runs): seconds and ns per nonzero\n", runs);
  std::printf("%10s %8s | %9s %8s %9s %8s | %9s %9s\n", "nonzeros", "LP MB", "LP write", "ns/nz", "LP read", "ns/nz",
              "MPS write", "MPS read");
  for (int64_t nz : {100000, 1000000, 3000000}) {
    TVKmodel *m = generate(env, nz);
    int64_t real = intattr(m, "NumNZs");
    Times lp = both(env, m, tmp + "/g.lp"), mps = both(env, m, tmp + "/g.mps");
    std::printf("%10lld %8.2f | %9.4f %8.1f %9.4f %8.1f | %9.4f %9.4f\n", static_cast<long long>(real), lp.mb, lp.write,
                1e9 * lp.write / real, lp.read, 1e9 * lp.read / real, mps.write, mps.read);
    TVKfreemodel(m);
  }
}

}  // namespace

int main(int argc, char **argv) { return benchmain(argc, argv, netlib, linearity); }
