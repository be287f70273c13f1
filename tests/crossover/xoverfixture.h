// Models for the crossover tests: an LP solved by the dual simplex, its
// optimal pair pushed slightly into the interior and handed back as PStart
// and DStart, and the optimality conditions of an answer computed from the
// model's own data through the C API.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace xover {

inline std::string netlibdir() {
  for (const char *rel : {"/netlib", "/../../../shared/data/netlib"}) {
    std::filesystem::path p = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel).lexically_normal();
    if (std::filesystem::exists(p / "optima.tsv")) return p.string();
  }
  return "";
}

// The model's data in the user's terms.
struct Data {
  int n = 0, m = 0, sense = 1;
  std::vector<double> obj, lb, ub, rhs;
  std::vector<char> rsense;
  std::vector<int> beg, ind;
  std::vector<double> val;
};

inline Data readdata(TVKmodel *h) {
  Data d;
  TVKgetintattr(h, "NumVars", &d.n);
  TVKgetintattr(h, "NumConstrs", &d.m);
  TVKgetintattr(h, "ModelSense", &d.sense);
  d.obj.resize(d.n);
  d.lb.resize(d.n);
  d.ub.resize(d.n);
  d.rhs.resize(d.m);
  d.rsense.resize(d.m);
  TVKgetdblattrarray(h, "Obj", 0, d.n, d.obj.data());
  TVKgetdblattrarray(h, "LB", 0, d.n, d.lb.data());
  TVKgetdblattrarray(h, "UB", 0, d.n, d.ub.data());
  TVKgetdblattrarray(h, "RHS", 0, d.m, d.rhs.data());
  TVKgetcharattrarray(h, "Sense", 0, d.m, d.rsense.data());
  int nz = 0;
  d.beg.resize(d.n + 1);
  TVKgetvars(h, &nz, nullptr, nullptr, nullptr, 0, d.n);
  d.ind.resize(nz);
  d.val.resize(nz);
  TVKgetvars(h, &nz, d.beg.data(), d.ind.data(), d.val.data(), 0, d.n);
  d.beg[d.n] = nz;
  return d;
}

// An answer read back from a solved model.
struct Answer {
  int status = 0;
  double obj = 0, iters = 0, work = 0;
  std::vector<double> x, pi, rc;
  std::vector<int> vbasis, cbasis;
};

inline Answer readanswer(TVKmodel *h, const Data &d, bool basis = true) {
  Answer a;
  TVKgetintattr(h, "Status", &a.status);
  TVKgetdblattr(h, "ObjVal", &a.obj);
  TVKgetdblattr(h, "IterCount", &a.iters);
  TVKgetdblattr(h, "Work", &a.work);
  a.x.resize(d.n);
  a.rc.resize(d.n);
  a.pi.resize(d.m);
  TVKgetdblattrarray(h, "X", 0, d.n, a.x.data());
  TVKgetdblattrarray(h, "RC", 0, d.n, a.rc.data());
  TVKgetdblattrarray(h, "Pi", 0, d.m, a.pi.data());
  if (basis) {
    a.vbasis.resize(d.n);
    a.cbasis.resize(d.m);
    TVKgetintattrarray(h, "VBasis", 0, d.n, a.vbasis.data());
    TVKgetintattrarray(h, "CBasis", 0, d.m, a.cbasis.data());
  }
  return a;
}

// Largest violations of the optimality conditions of an answer, from the
// model's data: primal bounds and rows, dual signs and c - A^T pi against
// the reported reduced costs, and complementarity of the basis statuses
// with the values (a basic variable has a zero reduced cost, a nonbasic
// one sits at its bound; a basic row has a zero dual, a nonbasic one is
// tight), with the basis size.
struct Kkt {
  double primal = 0, dual = 0, compl_ = 0;
  int basic = 0;
};

inline Kkt checkkkt(const Data &d, const Answer &a) {
  Kkt k;
  double s = d.sense == -1 ? -1.0 : 1.0;  // minimisation form: s * obj
  std::vector<double> act(d.m, 0.0), aty(d.n, 0.0);
  for (int j = 0; j < d.n; j++) {
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      act[d.ind[e]] += d.val[e] * a.x[j];
      aty[j] += d.val[e] * a.pi[d.ind[e]];
    }
  }
  auto rel = [](double v, double ref) { return v / (1 + std::fabs(ref)); };
  for (int j = 0; j < d.n; j++) {
    k.primal = std::max({k.primal, rel(d.lb[j] - a.x[j], d.lb[j]), rel(a.x[j] - d.ub[j], d.ub[j])});
    double rc = s * (d.obj[j] - aty[j]);  // reduced cost of the minimisation form
    k.dual = std::max(k.dual, rel(std::fabs(s * a.rc[j] - rc), d.obj[j]));
    int b = a.vbasis.empty() ? 1 : a.vbasis[j];
    bool atlb = d.lb[j] > -1e20 && std::fabs(a.x[j] - d.lb[j]) <= 1e-6 * (1 + std::fabs(d.lb[j]));
    bool atub = d.ub[j] < 1e20 && std::fabs(a.x[j] - d.ub[j]) <= 1e-6 * (1 + std::fabs(d.ub[j]));
    if (!atlb) k.dual = std::max(k.dual, rc);    // positive rc needs x at lb
    if (!atub) k.dual = std::max(k.dual, -rc);   // negative rc needs x at ub
    if (b == 0) {
      k.basic++;
      k.compl_ = std::max(k.compl_, std::fabs(rc));
    } else if (b == -1) {
      k.compl_ = std::max(k.compl_, rel(std::fabs(a.x[j] - d.lb[j]), d.lb[j]));
    } else if (b == -2) {
      k.compl_ = std::max(k.compl_, rel(std::fabs(a.x[j] - d.ub[j]), d.ub[j]));
    }
  }
  for (int i = 0; i < d.m; i++) {
    double r = act[i] - d.rhs[i];
    double y = s * a.pi[i];
    char c = d.rsense[i];
    if (c == '<') k.primal = std::max(k.primal, rel(r, d.rhs[i]));
    if (c == '>') k.primal = std::max(k.primal, rel(-r, d.rhs[i]));
    if (c == '=') k.primal = std::max(k.primal, rel(std::fabs(r), d.rhs[i]));
    bool tight = std::fabs(r) <= 1e-6 * (1 + std::fabs(d.rhs[i]));
    if (c == '<') k.dual = std::max(k.dual, y);
    if (c == '>') k.dual = std::max(k.dual, -y);
    if (!tight) k.dual = std::max(k.dual, std::fabs(y));
    int b = a.cbasis.empty() ? 1 : a.cbasis[i];
    if (b == 0) {
      k.basic++;
      k.compl_ = std::max(k.compl_, std::fabs(y));
    } else if (c != '=') {
      k.compl_ = std::max(k.compl_, rel(std::fabs(r), d.rhs[i]));
    }
  }
  return k;
}

// The optimal pair moved slightly into the interior: values at a bound by
// a small step inside their range, duals by a small relative amount and
// zero duals of tight rows by a small amount of their feasible sign.
inline void perturb(const Data &d, const Answer &a, double eps, std::vector<double> *x, std::vector<double> *pi) {
  *x = a.x;
  *pi = a.pi;
  double s = d.sense == -1 ? -1.0 : 1.0;
  for (int j = 0; j < d.n; j++) {
    double l = d.lb[j], u = d.ub[j], v = a.x[j];
    double range = (l > -1e20 && u < 1e20) ? u - l : 1e30;
    double step = std::min(eps * (1 + std::fabs(v)), 0.25 * range);
    if (l > -1e20 && v - l <= 1e-9 * (1 + std::fabs(l))) (*x)[j] = v + step;
    else if (u < 1e20 && u - v <= 1e-9 * (1 + std::fabs(u))) (*x)[j] = v - step;
  }
  for (int i = 0; i < d.m; i++) {
    double y = a.pi[i];
    if (y != 0) (*pi)[i] = y * (1 + eps);
    else if (d.rsense[i] == '<') (*pi)[i] = -s * eps;
    else if (d.rsense[i] == '>') (*pi)[i] = s * eps;
  }
}

// k copies of d (copy t has columns t n .. and rows t m ..) and one loose
// row sum_t x[link + t n] <= linkrhs that joins them.
inline Data kcopies(const Data &d, int k, int link = 0, double linkrhs = 1e6) {
  Data c;
  c.n = k * d.n;
  c.m = k * d.m + 1;
  c.sense = d.sense;
  for (int t = 0; t < k; t++) {
    c.obj.insert(c.obj.end(), d.obj.begin(), d.obj.end());
    c.lb.insert(c.lb.end(), d.lb.begin(), d.lb.end());
    c.ub.insert(c.ub.end(), d.ub.begin(), d.ub.end());
    c.rhs.insert(c.rhs.end(), d.rhs.begin(), d.rhs.end());
    c.rsense.insert(c.rsense.end(), d.rsense.begin(), d.rsense.end());
  }
  c.rhs.push_back(linkrhs);
  c.rsense.push_back('<');
  for (int t = 0; t < k; t++)
    for (int j = 0; j < d.n; j++) {
      c.beg.push_back(static_cast<int>(c.ind.size()));
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
        c.ind.push_back(d.ind[e] + t * d.m);
        c.val.push_back(d.val[e]);
      }
      if (j == link) {
        c.ind.push_back(k * d.m);
        c.val.push_back(1.0);
      }
    }
  c.beg.push_back(static_cast<int>(c.ind.size()));
  return c;
}

}  // namespace xover
