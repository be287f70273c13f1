// A presolve working model with nonlinear records over columns x0 .. x3
// and result columns y0 .. y3, built into an expression DAG, with
// expression trees written as nested calls (N(OP_PLUS, {V(0), C(2)})).
#pragma once

#include <map>
#include <vector>

#include "../exprtree.h"
#include "model/genconstr.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlrecord.h"
#include "prepfixture.h"

namespace nldagtest {

using namespace tvk;

using namespace tvktest;  // expression trees

// Columns x0 .. x3 and result columns y0 .. y3 (4 .. 7).
constexpr int X = 4;
inline int Y(int k) { return X + k; }
inline int col(int id) { return -id - 2; }

struct NlDagFixture : PrepTest {
  TVKmodel *h = nullptr;
  PresolveModel *pm = nullptr;
  void make(double lo = -10, double hi = 10) {
    std::vector<double> lb(2 * X, lo), ub(2 * X, hi);
    for (int k = 0; k < X; k++) lb[Y(k)] = -100, ub[Y(k)] = 100;
    h = load(1, 2 * X, std::vector<double>(2 * X, 1.0), "<", {1e6}, {}, lb, ub);
  }
  void addexpr(int y, char sense, const Arrays &a) {
    NlConstrArgs args;
    args.n = static_cast<int>(a.op.size());
    args.opcode = a.op.data();
    args.data = a.data.data();
    args.parent = a.parent.data();
    ASSERT_EQ(queuenewnlconstr(M(h), nullptr, NLTYPE_EXPR, sense, y, -1, args), 0);
  }
  void add(int y, char sense, const T &t) {
    Arrays a;
    a.put(t, -1);
    addexpr(y, sense, a);
  }
  void addfunc(int y, int type, int x, double param = 0) {
    NlConstrArgs args;
    args.a = param;
    ASSERT_EQ(queuenewnlconstr(M(h), nullptr, type, '=', y, x, args), 0);
  }
  int build() {
    EXPECT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    return buildnldag(E(h), pm, nullptr);
  }
  const NlDag *dag() const { return pm->nldag; }
  const NlDagNode *node(int id) const { return dag()->nodes[id]; }
  // The node carrying result column y.
  const NlDagNode *rootof(int y) const {
    for (int r = 0; r < dag()->nroots; r++) {
      const NlDagNode *n = node(dag()->roots[r]);
      for (int k = 0; k < n->nout; k++)
        if (n->outvars[k] == y) return n;
    }
    return nullptr;
  }
  const NlDagNode *child(const NlDagNode *n, int slot) const {
    int c = n->children[slot];
    return c >= 0 ? node(c) : nullptr;
  }
};

}  // namespace nldagtest
