// A MIP record over a generated or hand-made model with its global bound
// set and one root node with side effects, the point of its LP relaxation
// (columns, then the row slacks b - a x), and readers of the cuts queued at
// the node; and a validity check of cuts against every mixed-integer point
// (the integer columns enumerated, the continuous part by an LP maximising
// the cut's activity).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip/mipgen.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/domain.h"
#include "node/node.h"
#include "nodefixture.h"

struct MirCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  int type, rank;
  double activity(const std::vector<double> &x) const {
    double s = 0;
    for (size_t k = 0; k < ind.size(); k++) s += val[k] * x[ind[k]];
    return s;
  }
};

struct MirTest : CutNodeTest {
  std::vector<double> x;  // columns, then row slacks

  // The record and node over gm; x at the LP optimum when solve is set
  // (else at the columns' lower bounds).
  void setup(const tvktest::GenMip &gm, bool solve = true) {
    newrecord(gm);
    if (HasFatalFailure()) return;
    ASSERT_EQ(tvk::newboundset(w, nullptr), 0);
    newnode(NODEONLY);
    std::vector<double> cols(g.lb);
    if (solve) {
      tvktest::GenMip rel = g;
      rel.vtype.assign(n, 'C');
      TVKmodel *lp = tvktest::loadgen(env, rel);
      ASSERT_NE(lp, nullptr);
      owned.push_back(lp);
      TVKenv *le = TVKgetenv(lp);
      ASSERT_EQ(TVKsetintparam(le, "OutputFlag", 0), 0);
      ASSERT_EQ(TVKsetintparam(le, "Presolve", 0), 0);
      ASSERT_EQ(TVKoptimize(lp), 0);
      int status = 0;
      ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
      ASSERT_EQ(status, 2);
      ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, cols.data()), 0);
    }
    setpoint(cols);
  }
  // The global bounds back to the model's own (the bound set propagates
  // its rows at creation); slacks [0, 1e30], of equality rows [0, 0].
  void modelbounds() {
    tvk::DomainStore *d = w->bounds->global;
    int n = g.cols();
    for (int j = 0; j < n; j++) {
      d->lb[j] = g.lb[j];
      d->ub[j] = g.ub[j];
    }
    for (size_t i = 0; i < g.rows.size(); i++) {
      d->lb[n + i] = 0;
      d->ub[n + i] = g.rows[i].sense == '=' ? 0 : 1e30;
    }
  }
  // The implications y = 0 => x <= 0 of every row x - u y <= 0 (x
  // continuous, y binary), as the MIP set-up records them.
  void addvubimpls() {
    for (const tvktest::GenRow &r : g.rows) {
      if (r.sense != '<' || r.rhs != 0 || r.ind.size() != 2) continue;
      for (int k = 0; k < 2; k++) {
        int xc = r.ind[k], yc = r.ind[1 - k];
        if (g.vtype[xc] == 'C' && g.vtype[yc] == 'B' && r.val[k] > 0 && r.val[1 - k] < 0) {
          ASSERT_EQ(tvk::addimplbd(w, yc, 0, xc, '<', 0.0), 0);
        }
      }
    }
  }
  // x from the column values, the slacks from the rows.
  void setpoint(const std::vector<double> &cols) {
    x = cols;
    x.resize(cols.size());
    for (const tvktest::GenRow &r : g.rows) x.push_back(slack(r, cols));
  }
  static double slack(const tvktest::GenRow &r, const std::vector<double> &cols) {
    double a = 0;
    for (size_t k = 0; k < r.ind.size(); k++) a += r.val[k] * cols[r.ind[k]];
    return r.rhs - a;
  }
  std::vector<MirCut> queued() const {
    std::vector<MirCut> out;
    const tvk::CutList &l = node->data->sideeffects->cuts;
    for (int k = 0; k < l.count; k++) {
      const tvk::CutRec *c = l.cuts[k];
      EXPECT_EQ(c->sense, '<');
      // The queue keeps cuts normalised: the row as given is the stored
      // row times its scale.
      MirCut m{std::vector<int32_t>(c->indices, c->indices + c->nnz),
               std::vector<double>(c->coefs, c->coefs + c->nnz), c->rhs * c->scale, c->type, c->origin};
      for (double &v : m.val) v *= c->scale;
      out.push_back(m);
    }
    return out;
  }
  // The same for a pure integer g: every point of the box that meets the
  // rows.
  int checkpure(const std::vector<MirCut> &cuts) {
    int n = g.cols(), points = 0;
    std::vector<double> p(g.lb);
    for (;;) {
      if (tvktest::violation(g, p).row <= 1e-9) {
        points++;
        for (const MirCut &c : cuts)
          EXPECT_LE(c.activity(p), c.rhs + 1e-6 * (1 + std::fabs(c.rhs)))
              << "an integer point violates a cut of type " << c.type;
      }
      int j = 0;
      for (; j < n; j++) {
        if (p[j] < g.ub[j]) {
          p[j] += 1;
          break;
        }
        p[j] = g.lb[j];
      }
      if (j == n) break;
    }
    return points;
  }
  // Every cut holds at every mixed-integer point of g: the integer columns
  // run over their bounds, and for each integer point that the continuous
  // columns can complete, an LP over them maximises the cut's activity.
  // Returns the number of integer points checked.
  int checkvalid(const std::vector<MirCut> &cuts) {
    int n = g.cols();
    std::vector<int> ints;
    for (int j = 0; j < n; j++)
      if (g.vtype[j] != 'C') ints.push_back(j);
    if (static_cast<int>(ints.size()) == n) return checkpure(cuts);
    tvktest::GenMip rel = g;
    rel.vtype.assign(n, 'C');
    rel.sense = -1;
    TVKmodel *lp = tvktest::loadgen(env, rel);
    EXPECT_NE(lp, nullptr);
    if (!lp) return 0;
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
    TVKsetintparam(TVKgetenv(lp), "Presolve", 0);
    std::vector<double> p(g.lb);
    int points = 0;
    for (;;) {
      for (int j : ints) {
        TVKsetdblattrelement(lp, "LB", j, p[j]);
        TVKsetdblattrelement(lp, "UB", j, p[j]);
      }
      for (const MirCut &c : cuts) {
        std::vector<double> obj(n, 0.0);
        for (size_t k = 0; k < c.ind.size(); k++) obj[c.ind[k]] += c.val[k];
        TVKsetdblattrarray(lp, "Obj", 0, n, obj.data());
        int status = 0;
        EXPECT_EQ(TVKoptimize(lp), 0);
        TVKgetintattr(lp, "Status", &status);
        if (status == 3 || status == 4) break;  // no completion of this integer point
        EXPECT_EQ(status, 2);
        double v = 0;
        TVKgetdblattr(lp, "ObjVal", &v);
        EXPECT_LE(v, c.rhs + 1e-6 * (1 + std::fabs(c.rhs))) << "a mixed-integer point violates a cut of type "
                                                            << c.type;
        if (&c == &cuts.front()) points++;
      }
      size_t k = 0;
      for (; k < ints.size(); k++) {
        int j = ints[k];
        if (p[j] < g.ub[j]) {
          p[j] += 1;
          break;
        }
        p[j] = g.lb[j];
      }
      if (k == ints.size()) break;
    }
    TVKfreemodel(lp);
    return points;
  }
};
