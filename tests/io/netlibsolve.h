// Netlib instances solved through the optimize call and compared with
// their published optima (optima.tsv of the shared Netlib folder): the
// table of optima, one solve, and a run over a list of instances that
// prints a line per instance and a summary.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "optima.h"
#include "torvek_c.h"

namespace tvktest {

// The shared Netlib folder beside the source tree, or beside the folder of
// work trees the source tree stands in; "" when it is not there.
inline std::string netlibfolder() {
  for (const char *rel : {"/netlib", "/../../../shared/data/netlib"}) {
    std::string d = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel).lexically_normal().string();
    if (std::filesystem::exists(d + "/optima.tsv")) return d;
  }
  return "";
}

// The compressed file of one Netlib instance, or "" when it is not there.
inline std::string netlibfile(const std::string &name) {
  std::string folder = netlibfolder();
  if (folder.empty()) return "";
  std::string f = folder + "/" + name + ".mps.gz";
  return std::filesystem::exists(f) ? f : "";
}

// The instance names of the folder, sorted; with TVK_NETLIB_ONLY set (a
// comma-separated list of names), only those.
inline std::vector<std::string> netlibnames(const std::string &folder) {
  std::vector<std::string> names;
  const char *only = std::getenv("TVK_NETLIB_ONLY");
  std::string list = only ? "," + std::string(only) + "," : "";
  for (const auto &e : std::filesystem::directory_iterator(folder)) {
    std::string f = e.path().filename().string();
    if (!f.ends_with(".mps.gz")) continue;
    std::string name = f.substr(0, f.size() - 7);
    if (list.empty() || list.find("," + name + ",") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline double relerror(double value, double ref) { return std::fabs(value - ref) / std::max(1.0, std::fabs(ref)); }

// The outcome of one solve.
struct Solved {
  int rc = 0;
  int status = 0;
  double obj = 0;
  std::string msg;
};

// Optimises m with the given Method (-1: the default) and reads its status
// and objective value. TVK_NETLIB_TIMELIMIT, when set, is the TimeLimit in
// seconds of the solve.
inline Solved solvemodel(TVKmodel *m, int method = -1) {
  Solved s;
  if (method != -1 && (s.rc = TVKsetintparam(TVKgetenv(m), "Method", method))) return s;
  const char *limit = std::getenv("TVK_NETLIB_TIMELIMIT");
  if (limit && *limit && (s.rc = TVKsetdblparam(TVKgetenv(m), "TimeLimit", std::strtod(limit, nullptr)))) return s;
  s.rc = TVKoptimize(m);
  if (s.rc) {
    s.msg = TVKgetmerrormsg(m);
    return s;
  }
  TVKgetintattr(m, "Status", &s.status);
  if (s.status == 2) TVKgetdblattr(m, "ObjVal", &s.obj);
  return s;
}

// One instance of a run: what the check solved and the value it compares.
struct Checked {
  Solved solved;
  double reference = 0;  // the value the objective must match
  double published = 0;
  double seconds = 0;
  std::string note;
};

// Runs check(name, &result) for every name, prints a table and a summary
// line with the label, and fails the test for every instance that did not
// solve to its reference within tol (relative, at least 1 in the divisor).
// Returns the number of instances that matched.
inline int runnetlib(const char *label, const std::vector<std::string> &names, double tol,
                     const std::function<void(const std::string &, Checked *)> &check) {
  std::string folder = netlibfolder();
  std::map<std::string, double> optima = publishedoptima(folder);
  int matched = 0;
  double total = 0;
  std::printf("%-10s %6s %6s %22s %22s %10s %8s\n", "instance", "rc", "status", "objective", "reference", "rel.err",
              "seconds");
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    Checked c;
    EXPECT_TRUE(optima.count(name)) << "no published optimum";
    c.published = c.reference = optima[name];
    auto start = std::chrono::steady_clock::now();
    check(name, &c);
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += c.seconds;
    double err = relerror(c.solved.obj, c.reference);
    bool ok = c.solved.rc == 0 && c.solved.status == 2 && err <= tol;
    matched += ok;
    std::printf("%-10s %6d %6d %22.12g %22.12g %10.2e %8.2f %s\n", name.c_str(), c.solved.rc, c.solved.status,
                c.solved.obj, c.reference, err, c.seconds, c.note.c_str());
    std::fflush(stdout);
    EXPECT_EQ(c.solved.rc, 0) << c.solved.msg;
    EXPECT_EQ(c.solved.status, 2);
    EXPECT_LE(err, tol) << "objective " << c.solved.obj << ", reference " << c.reference;
  }
  std::printf("%s: %d of %zu instances within %.0e relative, %.1f s\n", label, matched, names.size(), tol, total);
  return matched;
}

}  // namespace tvktest
