// Small models for the tests of the columns that a quadratic constraint
// defines: a working model built from columns with bounds, types and costs,
// dense linear rows, quadratic constraints, objective terms and a
// piecewise-linear cost, with readers of its quadratic constraints, of its
// type-16 records and of its objective's quadratic part.
#pragma once

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "prepfixture.h"
#include "presolve/redlog.h"

namespace qcdef {

using tvk::PresolveModel;
using Terms = std::vector<std::tuple<int, int, double>>;
using Lin = std::vector<std::pair<int, double>>;

constexpr double INF = 1e30;

struct Qc {
  Lin lin;
  Terms quad;
  char sense;
  double rhs;
};

inline Qc stored(const PresolveModel *pm, int k) {
  Qc q{{}, {}, pm->qcsense[k], pm->qcrhs[k]};
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) q.lin.emplace_back(pm->qclinind[p], pm->qclinval[p]);
  for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) q.quad.emplace_back(pm->qcqrow[p], pm->qcqcol[p], pm->qcqval[p]);
  return q;
}

// The value of the newest type-16 record of column j at point v; NaN when
// the log holds none.
inline double recorded(const PresolveModel *pm, int j, const std::vector<double> &v) {
  for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next) {
    if (r->type != tvk::RED_QUADDEF) continue;
    auto *d = static_cast<const tvk::RedQuadDef *>(r->payload);
    if (d->col != j) continue;
    double s = d->constant;
    for (int k = 0; k < d->nlin; k++) s += d->linvals[k] * v[static_cast<size_t>(d->lincols[k])];
    for (int k = 0; k < d->nquad; k++)
      s += d->qval[k] * v[static_cast<size_t>(d->qrow[k])] * v[static_cast<size_t>(d->qcol[k])];
    return s;
  }
  return std::nan("");
}

inline int quaddefs(const PresolveModel *pm) {
  int n = 0;
  for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next) n += r->type == tvk::RED_QUADDEF;
  return n;
}

// The objective's quadratic part at v, as the working model holds it.
inline double qobjvalue(const PresolveModel *pm, const std::vector<double> &v) {
  if (!pm->qdiag) return 0.0;
  double s = 0.0;
  for (int j = 0; j < pm->ncols; j++) {
    double xj = v[static_cast<size_t>(j)];
    s += 0.5 * pm->qdiag[j] * xj * xj;
    for (int e = 0; e < pm->qcnt[j]; e++)
      s += 0.5 * pm->qval[pm->qbeg[j] + e] * xj * v[static_cast<size_t>(pm->qind[pm->qbeg[j] + e])];
  }
  return s;
}

struct ModelDef {
  std::vector<double> lb = {}, ub = {}, obj = {};
  std::string types = {};          // empty: all continuous
  // Dense rows of n + 2 entries: coefficients, sense (1 '<', -1 '>'), side.
  std::vector<std::vector<double>> rows = {};
  std::vector<Qc> qcs = {};
  Terms qobj = {};                 // as TVKaddqpterms takes them
  int pwlcol = -1;                 // column with a three-point piecewise-linear cost
};

// Columns x (0), y (1), z (2), w (3).
constexpr int X = 0, Y = 1, Z = 2, W = 3;
const Qc KEEP{{}, {{W, W, 1}}, '<', 16};

struct QcDefined : PrepTest {
  tvk::Env *penv = nullptr;

  PresolveModel *make(const ModelDef &s, int target = 1) {
    const int n = static_cast<int>(s.lb.size());
    int m = static_cast<int>(s.rows.size());
    // Without rows the model still needs one: it holds an extra column.
    std::vector<double> a, rhs, lb = s.lb, ub = s.ub, obj = s.obj;
    std::string sense;
    int cols = m == 0 ? n + 1 : n;
    if (m == 0) {
      a.assign(static_cast<size_t>(cols), 0.0);
      a.back() = 1;
      sense = "<";
      rhs = {5};
      lb.push_back(0);
      ub.push_back(10);
      m = 1;
    }
    for (const auto &r : s.rows) {
      a.insert(a.end(), r.begin(), r.begin() + n);
      sense += r[static_cast<size_t>(n)] > 0 ? '<' : '>';
      rhs.push_back(r[static_cast<size_t>(n) + 1]);
    }
    obj.resize(static_cast<size_t>(cols), 0.0);
    std::string t = s.types.empty() ? std::string(static_cast<size_t>(cols), 'C') : s.types;
    t.resize(static_cast<size_t>(cols), 'C');
    TVKmodel *h = load(m, cols, a, sense.c_str(), rhs, obj, lb, ub, t.c_str());
    // A last constraint on w alone: a model with one lone quadratic
    // constraint is taken apart by the build itself.
    std::vector<Qc> qcs = s.qcs;
    qcs.push_back(KEEP);
    for (const Qc &q : qcs) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (auto [j, v] : q.lin) li.push_back(j), lv.push_back(v);
      for (auto [i, j, v] : q.quad) qr.push_back(i), qc.push_back(j), qv.push_back(v);
      EXPECT_EQ(TVKaddqconstr(h, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                              qr.data(), qc.data(), qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    for (auto [i, j, v] : s.qobj) {
      int r = i, c = j;
      double q = v;
      EXPECT_EQ(TVKaddqpterms(h, 1, &r, &c, &q), 0);
    }
    if (s.pwlcol >= 0) {
      double px[] = {-10, 0, 10}, py[] = {5, 0, 1};
      EXPECT_EQ(TVKsetpwlobj(h, s.pwlcol, 3, px, py), 0);
    }
    EXPECT_EQ(TVKupdatemodel(h), 0);
    penv = E(h);
    penv->OptimalityTarget = target;
    PresolveModel *pm = build(h, 1);
    EXPECT_NE(pm, nullptr);
    if (pm) {
      EXPECT_EQ(pm->compressed, 0);
    }
    return pm;
  }
};

}  // namespace qcdef
