// What the file benchmarks share: timing of reads and writes (best of a
// few runs), file sizes, the largest Netlib files, a generated LP of a
// given number of nonzeros, and the reader of an optima table.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace benchio {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline int runs = 3;

// An optima table: "name value" per line, '#' lines and blank lines skipped.
inline std::map<std::string, double> readoptima(const std::string &file) {
  std::map<std::string, double> out;
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    double v;
    if (s >> name >> v) out[name] = v;
  }
  return out;
}

inline double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

inline double megabytes(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0.0;
}

inline void fail(const char *what, int rc, TVKenv *env) {
  std::fprintf(stderr, "%s failed with %d: %s\n", what, rc, env ? TVKgeterrormsg(env) : "");
  std::exit(1);
}

// Best time of the runs of a read; the model of the last run is kept.
inline double timeread(TVKenv *env, const std::string &path, TVKmodel **kept) {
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

inline double timewrite(TVKmodel *m, const std::string &path) {
  double best = 1e100;
  for (int r = 0; r < runs; r++) {
    Clock::time_point t0 = Clock::now();
    int rc = TVKwrite(m, path.c_str());
    best = std::min(best, seconds(t0, Clock::now()));
    if (rc) fail("TVKwrite", rc, TVKgetenv(m));
  }
  return best;
}

inline int intattr(TVKmodel *m, const char *name) {
  int v = 0;
  TVKgetintattr(m, name, &v);
  return v;
}

inline std::string findnetlib(int argc, char **argv) {
  if (argc > 1) return argv[1];
  for (const char *rel : {"../shared/data/netlib", "../../shared/data/netlib", "../../../shared/data/netlib"})
    if (fs::exists(std::string(rel) + "/afiro.mps.gz")) return rel;
  return "";
}

// The largest files of the folder, by compressed size.
inline std::vector<std::string> largest(const std::string &dir, size_t count) {
  std::vector<std::pair<uintmax_t, std::string>> files;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().string().ends_with(".mps.gz")) files.emplace_back(e.file_size(), e.path().string());
  std::sort(files.rbegin(), files.rend());
  std::vector<std::string> out;
  for (size_t k = 0; k < files.size() && k < count; k++) out.push_back(files[k].second);
  return out;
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

// The program of a file benchmark: arguments [netlib folder] [number of
// Netlib files] [runs]; the Netlib part on the largest files (when the
// folder is there), then the generated models, with a started silent
// environment and a temporary folder.
using NetlibPart = void (*)(TVKenv *env, const std::string &dir, size_t count, const std::string &tmp);
using GeneratedPart = void (*)(TVKenv *env, const std::string &tmp);
inline int benchmain(int argc, char **argv, NetlibPart netlib, GeneratedPart generated) {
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
  generated(env, tmp);
  fs::remove_all(tmp);
  TVKfreeenv(env);
  return 0;
}

}  // namespace benchio
