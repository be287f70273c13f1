// MIP instances with known optimal solutions, through the public calls
// only: the shared MIP set and Netlib LPs with every third column made
// integer, the optimal solutions the peer found for them (tests/data/mipsol),
// completed to full precision by the LP over the continuous columns, and
// the feasibility and objective of a point in a model read from its data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace tvktest {

// A folder of the shared data beside the source tree, or beside the folder
// of work trees the source tree stands in; "" when missing.
inline std::string shareddatafolder(const std::string &sub) {
  for (const char *rel : {"/", "/../../../shared/data/"}) {
    std::string d = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + sub).lexically_normal().string();
    if (std::filesystem::exists(d)) return d;
  }
  return "";
}

// The instance NAME of the shared MIP set, or for NAME_int the Netlib LP
// NAME with columns 0, 3, 6, ... integer; null when its file is missing.
inline TVKmodel *readmipinstance(TVKenv *env, const std::string &name) {
  bool netlib = name.size() > 4 && name.ends_with("_int");
  std::string folder = shareddatafolder(netlib ? "netlib" : "mip");
  std::string file = folder + "/" + (netlib ? name.substr(0, name.size() - 4) : name) + ".mps.gz";
  if (folder.empty() || !std::filesystem::exists(file)) return nullptr;
  TVKmodel *m = nullptr;
  if (TVKreadmodel(env, file.c_str(), &m)) return nullptr;
  TVKsetintparam(TVKgetenv(m), "OutputFlag", 0);
  if (netlib) {
    int n = 0;
    TVKgetintattr(m, "NumVars", &n);
    for (int j = 0; j < n; j += 3) TVKsetcharattrelement(m, "VType", j, 'I');
    TVKupdatemodel(m);
  }
  return m;
}

// The peer's optimal solution of an instance: its objective and the
// nonzero values by column name.
struct PeerSolution {
  bool found = false;
  double obj = 0;
  std::map<std::string, double> values;
};

inline PeerSolution readpeersolution(const std::string &name) {
  PeerSolution s;
  std::ifstream in(std::string(TVK_TEST_DATA) + "/mipsol/" + name + ".sol");
  std::string line;
  if (!std::getline(in, line)) return s;
  size_t at = line.find("objective value");
  if (at == std::string::npos) return s;
  s.obj = std::stod(line.substr(at + 15));
  std::string col;
  double v;
  while (in >> col >> v) s.values[col] = v;
  s.found = true;
  return s;
}

struct ModelData {
  int n = 0, m = 0, sense = 1;
  double objcon = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::string vtype, rsense;
  std::vector<int> beg, ind;
  std::vector<double> val;
};

inline ModelData modeldata(TVKmodel *h) {
  ModelData d;
  TVKgetintattr(h, "NumVars", &d.n);
  TVKgetintattr(h, "NumConstrs", &d.m);
  TVKgetintattr(h, "ModelSense", &d.sense);
  TVKgetdblattr(h, "ObjCon", &d.objcon);
  d.obj.resize(d.n);
  d.lb.resize(d.n);
  d.ub.resize(d.n);
  d.vtype.assign(static_cast<size_t>(d.n), 'C');
  d.rhs.resize(d.m);
  d.rsense.assign(static_cast<size_t>(d.m), '<');
  if (d.n > 0) {
    TVKgetdblattrarray(h, "Obj", 0, d.n, d.obj.data());
    TVKgetdblattrarray(h, "LB", 0, d.n, d.lb.data());
    TVKgetdblattrarray(h, "UB", 0, d.n, d.ub.data());
    TVKgetcharattrarray(h, "VType", 0, d.n, d.vtype.data());
  }
  if (d.m > 0) {
    TVKgetdblattrarray(h, "RHS", 0, d.m, d.rhs.data());
    TVKgetcharattrarray(h, "Sense", 0, d.m, d.rsense.data());
  }
  int nz = 0;
  TVKgetvars(h, &nz, nullptr, nullptr, nullptr, 0, d.n);
  d.beg.assign(static_cast<size_t>(d.n) + 1, 0);
  d.ind.assign(static_cast<size_t>(nz) + 1, 0);
  d.val.assign(static_cast<size_t>(nz) + 1, 0.0);
  if (d.n > 0) TVKgetvars(h, &nz, d.beg.data(), d.ind.data(), d.val.data(), 0, d.n);
  d.beg[d.n] = nz;
  return d;
}

inline double objectiveat(const ModelData &d, const std::vector<double> &x) {
  double z = d.objcon;
  for (int j = 0; j < d.n; j++) z += d.obj[j] * x[j];
  return z;
}

// The largest violation of a bound, a row or integrality by x, each
// relative to the size of what it measures.
inline double violation(const ModelData &d, const std::vector<double> &x) {
  double worst = 0;
  std::vector<double> act(d.m, 0.0), size(d.m, 1.0);
  for (int j = 0; j < d.n; j++) {
    double s = std::max(1.0, std::fabs(x[j]));
    worst = std::max({worst, (d.lb[j] - x[j]) / s, (x[j] - d.ub[j]) / s});
    if (d.vtype[j] != 'C') worst = std::max(worst, std::fabs(x[j] - std::round(x[j])));
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      act[d.ind[e]] += d.val[e] * x[j];
      size[d.ind[e]] = std::max(size[d.ind[e]], std::fabs(d.val[e] * x[j]));
    }
  }
  for (int i = 0; i < d.m; i++) {
    double s = std::max(size[i], std::fabs(d.rhs[i])), r = act[i] - d.rhs[i];
    double v = d.rsense[i] == '=' ? std::fabs(r) : d.rsense[i] == '<' ? r : -r;
    worst = std::max(worst, v / s);
  }
  return worst;
}

// The peer's solution as a full vector: integer columns at its (rounded)
// values, continuous ones from the LP that fixes the integer columns, so
// that no digit is lost to the peer's printing. Empty when that LP fails.
inline std::vector<double> completesolution(TVKmodel *h, const PeerSolution &s) {
  ModelData d = modeldata(h);
  TVKmodel *c = TVKcopymodel(h);
  if (!c) return {};
  TVKsetintparam(TVKgetenv(c), "OutputFlag", 0);
  TVKsetintparam(TVKgetenv(c), "Presolve", 0);
  for (int j = 0; j < d.n; j++) {
    char *name = nullptr;
    TVKgetstrattrelement(c, "VarName", j, &name);
    auto it = s.values.find(name ? name : "");
    double v = it == s.values.end() ? 0.0 : it->second;
    if (d.vtype[j] == 'C') continue;
    TVKsetdblattrelement(c, "LB", j, std::round(v));
    TVKsetdblattrelement(c, "UB", j, std::round(v));
    TVKsetcharattrelement(c, "VType", j, 'C');
  }
  std::vector<double> x(static_cast<size_t>(d.n), 0.0);
  int status = 0;
  if (TVKupdatemodel(c) || TVKoptimize(c) || TVKgetintattr(c, "Status", &status) || status != 2 ||
      (d.n > 0 && TVKgetdblattrarray(c, "X", 0, d.n, x.data())))
    x.clear();
  TVKfreemodel(c);
  return x;
}

}  // namespace tvktest

namespace tvktest {

// The optimum of a model whose columns all take few values (integer
// columns with finite bounds, fixed continuous ones), by enumeration; the
// first optimal point in enumeration order. infeasible when none.
struct Enumerated {
  bool enumerable = true;
  bool feasible = false;
  double obj = 0;
  std::vector<double> x;
};

inline Enumerated enumerate(const ModelData &d) {
  Enumerated e;
  std::vector<double> lo(d.n), hi(d.n);
  double combos = 1;
  for (int j = 0; j < d.n; j++) {
    bool fixed = d.ub[j] - d.lb[j] <= 1e-9;
    if (d.vtype[j] == 'C' && !fixed) e.enumerable = false;
    if (d.lb[j] <= -1e20 || d.ub[j] >= 1e20) e.enumerable = false;
    lo[j] = fixed ? d.lb[j] : std::ceil(d.lb[j] - 1e-9);
    hi[j] = fixed ? d.lb[j] : std::floor(d.ub[j] + 1e-9);
    combos *= std::max(1.0, hi[j] - lo[j] + 1);
  }
  if (!e.enumerable || combos > 2e6) {
    e.enumerable = false;
    return e;
  }
  std::vector<double> x(lo);
  double sense = d.sense == -1 ? -1.0 : 1.0;
  for (;;) {
    if (violation(d, x) <= 1e-9) {
      double z = objectiveat(d, x);
      if (!e.feasible || sense * z < sense * e.obj - 1e-9) {
        e.feasible = true;
        e.obj = z;
        e.x = x;
      }
    }
    int j = 0;
    while (j < d.n && x[j] >= hi[j]) x[j] = lo[j], j++;
    if (j == d.n) break;
    x[j] += 1;
  }
  return e;
}

}  // namespace tvktest
