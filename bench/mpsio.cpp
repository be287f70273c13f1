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

#include "torvek_c.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int runs = 3;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double megabytes(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0.0;
}

void fail(const char *what, int rc, TVKenv *env) {
  std::fprintf(stderr, "%s failed with %d: %s\n", what, rc, env ? TVKgeterrormsg(env) : "");
  std::exit(1);
}

// Best time of the runs of a read; the model of the last run is kept.
double timeread(TVKenv *env, const std::string &path, TVKmodel **kept) {
  double best = 1e100;
  for (int r = 0; r < runs; r++) {
    TVKmodel *m = nullptr;
    Clock::time_point t0 = Clock::now();
    int rc = TVKreadmodel(env, path.c_str(), &m);
    best = std::min(best, seconds(t0, Clock::now()));
    if (rc) fail("TVKreadmodel", rc, env);
    if (r + 1 < runs || !kept)
      TVKfreemodel(m);
    else
      *kept = m;
  }
  return best;
}

double timewrite(TVKmodel *m, const std::string &path) {
  double best = 1e100;
  for (int r = 0; r < runs; r++) {
    Clock::time_point t0 = Clock::now();
    int rc = TVKwrite(m, path.c_str());
    best = std::min(best, seconds(t0, Clock::now()));
    if (rc) fail("TVKwrite", rc, TVKgetenv(m));
  }
  return best;
}

int intattr(TVKmodel *m, const char *name) {
  int v = 0;
  TVKgetintattr(m, name, &v);
  return v;
}

std::string findnetlib(int argc, char **argv) {
  if (argc > 1) return argv[1];
  for (const char *rel : {"../shared/data/netlib", "../../shared/data/netlib", "../../../shared/data/netlib"})
    if (fs::exists(std::string(rel) + "/afiro.mps.gz")) return rel;
  return "";
}

// The largest files of the folder, by compressed size.
std::vector<std::string> largest(const std::string &dir, size_t count) {
  std::vector<std::pair<uintmax_t, std::string>> files;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().string().ends_with(".mps.gz")) files.emplace_back(e.file_size(), e.path().string());
  std::sort(files.rbegin(), files.rend());
  std::vector<std::string> out;
  for (size_t k = 0; k < files.size() && k < count; k++) out.push_back(files[k].second);
  return out;
}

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

// Fixed-seed generator, so that every run builds the same model.
struct Lcg {
  uint64_t s = 2024;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
};

// An LP with nz nonzeros, 5 per column, on nz / 20 rows: names of the
// usual lengths, values of the usual digits, a few bound kinds.
TVKmodel *generate(TVKenv *env, int64_t nz) {
  const int per = 5;
  int n = static_cast<int>(nz / per), m = std::max(per, static_cast<int>(nz / 20));
  std::vector<int> beg(n), len(n, per), ind(static_cast<size_t>(n) * per);
  std::vector<double> val(ind.size()), obj(n), lb(n, 0.0), ub(n, 1e100), rhs(m);
  std::vector<char> sense(m);
  Lcg g;
  for (int j = 0; j < n; j++) {
    beg[j] = j * per;
    int r = static_cast<int>(g.next() % static_cast<uint32_t>(m - per + 1));
    for (int k = 0; k < per; k++) {
      ind[beg[j] + k] = r + k;
      val[beg[j] + k] = (static_cast<int>(g.next() % 2000) - 1000) / 64.0;
    }
    obj[j] = (g.next() % 1000) / 10.0;
    if (j % 7 == 0) ub[j] = 1 + g.next() % 100;
    if (j % 11 == 0) lb[j] = -1e100;
  }
  for (int i = 0; i < m; i++) {
    sense[i] = "<>="[i % 3];
    rhs[i] = (g.next() % 10000) / 8.0;
  }
  // Names "x%d" and "r%d" in one block each, 12 bytes a name.
  std::vector<char> cn(static_cast<size_t>(n) * 12), rn(static_cast<size_t>(m) * 12);
  std::vector<char *> cp(n), rp(m);
  for (int j = 0; j < n; j++) std::snprintf(cp[j] = &cn[static_cast<size_t>(j) * 12], 12, "x%d", j);
  for (int i = 0; i < m; i++) std::snprintf(rp[i] = &rn[static_cast<size_t>(i) * 12], 12, "r%d", i);
  TVKmodel *model = nullptr;
  int rc = TVKloadmodel(env, &model, "gen", n, m, 1, 0.0, obj.data(), sense.data(), rhs.data(), beg.data(),
                        len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, cp.data(), rp.data());
  if (rc) fail("TVKloadmodel", rc, env);
  return model;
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

int main(int argc, char **argv) {
  std::string dir = findnetlib(argc, argv);
  size_t count = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 8;
  if (argc > 3) runs = std::max(1, std::atoi(argv[3]));
  TVKenv *env = nullptr;
  int rc = TVKemptyenv(&env);
  if (rc) fail("TVKemptyenv", rc, nullptr);
  if ((rc = TVKsetintparam(env, "OutputFlag", 0)) || (rc = TVKstartenv(env))) fail("start", rc, env);
  char tmpl[] = "/tmp/tvkbenchXXXXXX";
  if (!mkdtemp(tmpl)) fail("mkdtemp", 1, nullptr);
  std::string tmp = tmpl;
  if (dir.empty() || !fs::is_directory(dir))
    std::printf("Netlib folder not found: give it as the first argument\n\n");
  else if (count > 0)
    netlib(env, dir, count, tmp);
  linearity(env, tmp);
  fs::remove_all(tmp);
  TVKfreeenv(env);
  return 0;
}
