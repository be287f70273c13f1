// What the MIP benchmarks share: the instance set (generated MIPs with
// fixed seeds and the GLPK examples converted to LP format by glpsol, or a
// folder with an optima.tsv and its published values), whether CBC is
// there to compare with, and how an answer is classified.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "../tests/mip/mipgen.h"
#include "benchlp.h"
#include "torvek_c.h"

namespace benchmip {

using namespace tvktest;

// CBC on the path, unless TVK_BENCH_NOCBC asks to leave it out.
inline bool havecbc() {
  if (std::getenv("TVK_BENCH_NOCBC")) return false;
  return std::system("command -v cbc > /dev/null 2>&1") == 0;
}

// The generated set at sizes where a plain search needs some nodes.
inline std::vector<GenMip> generated() {
  std::vector<GenMip> set;
  for (uint64_t s = 1; s <= 3; s++) {
    set.push_back(genknapsack(40, 1, s));
    set.push_back(genknapsack(30, 5, s));
    set.push_back(gensetcover(40, 80, false, s));
    set.push_back(gensetcover(30, 60, true, s));
    set.push_back(genfacility(10, 30, s));
    set.push_back(genlotsizing(20, s));
    set.push_back(genbinpacking(10, 6, s));
    set.push_back(gengeneral(15, 10, 10, s));
  }
  set.push_back(geninfeasible(14, 1));
  set.push_back(genunbounded(1));
  return set;
}

inline const char *const GLPK_EXAMPLES[] = {"bpp",    "color",   "fctp",  "gap",      "jssp",    "magic",
                                           "maxcut", "mfasp",   "mfvsp", "min01ks",  "misp",    "money",
                                           "mvcp",   "queens",  "sat",   "shiftcov", "shikaku", "sudoku",
                                           "todd",   "toto",    "trick", "tsp",      "zebra"};

// The instance files of a run and their published values ("infeasible"
// or a number; empty without a folder). With a folder, its optima.tsv
// lists the set; otherwise the generated MIPs and the GLPK examples are
// written into dir.
inline int collectfiles(TVKenv *env, const std::string &filter, const std::string &folder,
                        const std::filesystem::path &dir, std::vector<std::string> *files,
                        std::vector<std::string> *published) {
  if (!folder.empty()) {
    for (const auto &[name, value] : readoptimatext(folder)) {
      if (!filter.empty() && name.find(filter) == std::string::npos) continue;
      files->push_back(folder + "/" + name + ".mps.gz");
      published->push_back(value);
    }
    if (files->empty()) {
      std::fprintf(stderr, "no instances listed in %s/optima.tsv\n", folder.c_str());
      return 1;
    }
    return 0;
  }
  for (const GenMip &g : generated()) {
    if (!filter.empty() && g.name.find(filter) == std::string::npos) continue;
    TVKmodel *m = loadgen(env, g);
    std::string file = dir / (g.name + ".lp");
    if (m && TVKwrite(m, file.c_str()) == 0) files->push_back(file);
    if (m) TVKfreemodel(m);
  }
  const char *examples = "/usr/share/doc/glpk-utils/examples";
  if (std::system("command -v glpsol > /dev/null 2>&1") == 0 && std::filesystem::exists(examples)) {
    for (const char *name : GLPK_EXAMPLES) {
      if (!filter.empty() && std::string(name).find(filter) == std::string::npos) continue;
      std::string file = dir / (std::string(name) + ".lp");
      std::string cmd = "glpsol --check -m " + std::string(examples) + "/" + name + ".mod --wlp " + file +
                        " > /dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) files->push_back(file);
    }
  }
  return 0;
}

// The instance name of a file without folder and extensions.
inline std::string stemof(const std::string &file) {
  std::string stem = std::filesystem::path(file).stem().string();
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".mps") == 0) stem.resize(stem.size() - 4);
  return stem;
}

// Parameters from TVK_BENCH_PARAMS ("Name=value,Name=value"), for runs
// with single cut families switched on.
inline int applyparams(TVKenv *env) {
  const char *p = std::getenv("TVK_BENCH_PARAMS");
  if (!p) return 0;
  std::string s(p);
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find(',', at);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(at, end - at);
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      if (int rc = TVKsetparam(env, item.substr(0, eq).c_str(), item.substr(eq + 1).c_str())) return rc;
    }
    at = end + 1;
  }
  return 0;
}

// The start of a benchmark main: the arguments ([time limit, default 60]
// [name filter] [folder]), a scratch folder of its own under the temporary directory,
// an environment without output and the instance set. False on failure.
struct BenchStart {
  double limit = 60;
  std::string filter, folder;
  std::filesystem::path dir;
  TVKenv *env = nullptr;
  std::vector<std::string> files, published;
};
inline bool startbench(int argc, char **argv, const char *scratch, BenchStart *b) {
  b->limit = argc > 1 ? std::atof(argv[1]) : 60;
  b->filter = argc > 2 ? argv[2] : "";
  b->folder = argc > 3 ? argv[3] : "";
  // One folder per process: two runs at once neither share nor remove
  // each other's files.
  b->dir = std::filesystem::temp_directory_path() / (std::string(scratch) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(b->dir);
  if (TVKemptyenv(&b->env) || TVKsetintparam(b->env, "OutputFlag", 0) || TVKstartenv(b->env)) return false;
  return collectfiles(b->env, b->filter, b->folder, b->dir, &b->files, &b->published) == 0;
}

}  // namespace benchmip
