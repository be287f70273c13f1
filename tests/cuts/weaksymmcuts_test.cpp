// Weak symmetry cuts: a model of like column pairs merges into a small
// knapsack whose root cuts, spread over the members, must hold at every
// feasible point, and none may be nearly parallel to the objective. The
// same model stated as a maximisation or with its rows as '>' rows gives
// the same cuts. The aggregated model carries the MIP model's name,
// constant and user-model link, and start values that are an optimal
// primal and dual pair of its LP when the relaxation's are. Models the
// separator must leave alone give nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "../mip/mipgen.h"
#include "nodefixture.h"
#include "cuts/weaksymmcuts.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

struct WeakSymmTest : CutNodeTest {
  TVKmodel *H() { return reinterpret_cast<TVKmodel *>(w->model); }
  std::vector<Cut> separate(const std::vector<double> &x, double work = 0) {
    clearqueue();
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    workcounteradd(&counter, work);
    int nc = 0;
    EXPECT_EQ(sepweaksymmcuts(node, w, x.data(), &nc, &counter), 0);
    EXPECT_GE(nc, node->data->sideeffects->cuts.count);
    return queued(-1);
  }
};

double cosine(const Cut &c, const std::vector<double> &obj) {
  double dot = 0, a2 = 0, c2 = 0;
  for (auto [j, v] : c.coef) dot += v * obj[j], a2 += v * v;
  for (double v : obj) c2 += v * v;
  return a2 * c2 < 1e-10 ? 0.0 : std::fabs(dot) / std::sqrt(a2 * c2);
}

// The same model as a maximisation of the negated objective, or with
// every row written as its negated '>' row.
GenMip twin(const GenMip &g, bool maximise, bool greater) {
  GenMip t = g;
  if (maximise) {
    t.sense = -1;
    for (double &c : t.obj) c = -c;
  }
  if (greater)
    for (tvktest::GenRow &r : t.rows) {
      if (r.sense == '=') continue;
      for (double &v : r.val) v = -v;
      r.rhs = -r.rhs;
      r.sense = r.sense == '<' ? '>' : '<';
    }
  return t;
}

// Three like pairs of binaries, x_i + y_i at most one through
// 2 x_i + 3 y_i <= 4, and with free set three like binaries z_i of their
// own: the merged row 2X + 3Y <= 12 over integers in [0, 3] (a class of
// three binaries becomes one integer column) has a fractional relaxation
// optimum that its root cuts remove. Without the z_i those cuts lie close
// to the objective; the z_i turn the objective away from them. Every cut
// queued holds at every feasible point, and the maximising and '>' forms
// of a model give its cuts.
TEST_F(WeakSymmTest, MergedKnapsackCutsHold) {
  int total = 0;
  for (bool free : {false, true})
    for (double cx : {-1.0, -0.5}) {
      GenMip base;
      base.name = std::string("pairs ") + (free ? "and free binaries " : "") + std::to_string(cx);
      for (int i = 0; i < 3; i++) base.addcol(cx, 0, 1, 'B');
      for (int i = 0; i < 3; i++) base.addcol(-3, 0, 1, 'B');
      if (free)
        for (int i = 0; i < 3; i++) base.addcol(-2, 0, 1, 'B');
      for (int i = 0; i < 3; i++) base.addrow({i, 3 + i}, {2, 3}, '<', 4);
      std::vector<Cut> first;
      for (int form = 0; form < 3; form++) {
        GenMip model = twin(base, form == 1, form == 2);
        SCOPED_TRACE(base.name + (form == 1 ? " as maximisation" : form == 2 ? " with '>' rows" : ""));
        make(model);
        std::vector<double> x = tvktest::relaxpoint(env, g, g.obj);
        ASSERT_FALSE(x.empty());
        std::vector<Cut> cuts = separate(x);
        if (!free) {
          EXPECT_TRUE(cuts.empty());
        }
        total += static_cast<int>(cuts.size());
        for (const Cut &c : cuts) {
          EXPECT_LT(cosine(c, g.obj), 0.9);
          EXPECT_GT(c.act(x), c.rhs + 1e-6);
          tvktest::eachfeasible(g, [&](const std::vector<double> &p) { EXPECT_LE(c.act(p), c.rhs + 1e-7); });
        }
        if (form == 0) {
          first = cuts;
          continue;
        }
        ASSERT_EQ(cuts.size(), first.size());
        for (size_t k = 0; k < cuts.size(); k++) {
          EXPECT_NEAR(cuts[k].rhs, first[k].rhs, 1e-9);
          EXPECT_EQ(cuts[k].coef, first[k].coef);
        }
      }
    }
  EXPECT_GE(total, 1);
}

// The LP relaxation of g: column values and row duals.
bool relaxduals(TVKenv *env, const GenMip &g, std::vector<double> *x, std::vector<double> *pi, double *obj) {
  GenMip rel = g;
  rel.vtype.assign(static_cast<size_t>(g.cols()), 'C');
  TVKmodel *lp = tvktest::loadgen(env, rel);
  if (!lp) return false;
  TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
  int status = 0;
  x->assign(static_cast<size_t>(g.cols()), 0.0);
  pi->assign(g.rows.size(), 0.0);
  bool ok = TVKoptimize(lp) == 0 && TVKgetintattr(lp, "Status", &status) == 0 && status == TVK_OPTIMAL &&
            TVKgetdblattrarray(lp, "X", 0, g.cols(), x->data()) == 0 &&
            TVKgetdblattrarray(lp, "Pi", 0, static_cast<int>(g.rows.size()), pi->data()) == 0 &&
            TVKgetdblattr(lp, "ObjVal", obj) == 0;
  TVKfreemodel(lp);
  return ok;
}

// Three like blocks of an integer x_i in [0, 1] and a continuous y_i in
// [0, 2] under x_i + y_i <= 2.5 and x_i - y_i >= -1, costs (-1, -3) with a
// constant 7: the aggregated model is X integer in [0, 3] and Y continuous
// in [0, 6] under X + Y <= 7.5 and -X + Y <= 3. Its start record is the
// class sums of the relaxation optimum and minus the class averages of
// its duals; since the classes are like, those are optimal for the
// aggregated LP: the point is feasible at the relaxation's value, and the
// Lagrangian bound of the row values reaches it. Every form of the model
// (maximisation, '>' rows) gives the same minimising aggregated model.
TEST_F(WeakSymmTest, AggregatedModelAndStart) {
  GenMip base;
  base.name = "blocks";
  for (int i = 0; i < 3; i++) base.addcol(-1, 0, 1, 'B');
  for (int i = 0; i < 3; i++) base.addcol(-3, 0, 2, 'C');
  for (int i = 0; i < 3; i++) base.addrow({i, 3 + i}, {1, 1}, '<', 2.5);
  for (int i = 0; i < 3; i++) base.addrow({i, 3 + i}, {1, -1}, '>', -1);
  for (int form = 0; form < 3; form++) {
    GenMip model = twin(base, form == 1, form == 2);
    SCOPED_TRACE(form);
    make(model);
    const double sense = form == 1 ? -1.0 : 1.0;
    ASSERT_EQ(TVKsetdblattr(H(), "ObjCon", 7.0 * sense), 0);
    ASSERT_EQ(TVKupdatemodel(H()), 0);
    std::vector<double> x, pi;
    double lpobj = 0;
    ASSERT_TRUE(relaxduals(env, g, &x, &pi, &lpobj));
    // The search's relaxation minimises: its value and duals are those of
    // the minimising form.
    lpobj = sense * lpobj + 7.0;
    for (double &p : pi) p *= sense;
    ASSERT_EQ(newnodelpresult(node), 0);
    node->data->lpresult->pi = pi.data();

    WorkCounter counter{};
    workcounterinit(&counter, 0);
    WeakSymmClasses C(E(w));
    int found = 0;
    ASSERT_EQ(weaksymmclasses(w, &C, &found, &counter), 0);
    ASSERT_EQ(found, 1);
    ASSERT_EQ(C.ncol, 2);
    ASSERT_EQ(C.nrow, 2);
    Model *agg = nullptr;
    int rc = buildweaksymmmodel(node, w, x.data(), C, &agg, &counter);
    node->data->lpresult->pi = nullptr;
    ASSERT_EQ(rc, 0);
    ASSERT_NE(agg, nullptr);
    struct Guard {
      Model *m;
      ~Guard() { freemodelinternal(&m); }
    } guard{agg};
    TVKmodel *a = reinterpret_cast<TVKmodel *>(agg);

    EXPECT_EQ(agg->usermodel, w->model->usermodel ? w->model->usermodel : w->model);
    char *name = nullptr, *mipname = nullptr;
    ASSERT_EQ(TVKgetstrattr(a, "ModelName", &name), 0);
    ASSERT_EQ(TVKgetstrattr(H(), "ModelName", &mipname), 0);
    EXPECT_STREQ(name, mipname);
    int msense = 0;
    double con = 0;
    ASSERT_EQ(TVKgetintattr(a, "ModelSense", &msense), 0);
    ASSERT_EQ(TVKgetdblattr(a, "ObjCon", &con), 0);
    EXPECT_EQ(msense, 1);
    EXPECT_DOUBLE_EQ(con, 7.0);
    char vtype[2];
    double lb[2], ub[2], obj[2], rhs[2];
    char rsense[2];
    ASSERT_EQ(TVKgetcharattrarray(a, "VType", 0, 2, vtype), 0);
    ASSERT_EQ(TVKgetdblattrarray(a, "LB", 0, 2, lb), 0);
    ASSERT_EQ(TVKgetdblattrarray(a, "UB", 0, 2, ub), 0);
    ASSERT_EQ(TVKgetdblattrarray(a, "Obj", 0, 2, obj), 0);
    ASSERT_EQ(TVKgetdblattrarray(a, "RHS", 0, 2, rhs), 0);
    ASSERT_EQ(TVKgetcharattrarray(a, "Sense", 0, 2, rsense), 0);
    // Class 0 holds the x_i (column 0 is the first member), class 1 the y_i.
    EXPECT_EQ(vtype[0], 'I');
    EXPECT_EQ(vtype[1], 'C');
    EXPECT_EQ(lb[0], 0);
    EXPECT_EQ(ub[0], 3);
    EXPECT_EQ(lb[1], 0);
    EXPECT_EQ(ub[1], 6);
    EXPECT_EQ(obj[0], -1);
    EXPECT_EQ(obj[1], -3);
    EXPECT_EQ(rsense[0], '<');
    EXPECT_EQ(rsense[1], '<');
    EXPECT_DOUBLE_EQ(rhs[0], 7.5);
    EXPECT_DOUBLE_EQ(rhs[1], 3);
    const double A[2][2] = {{1, 1}, {-1, 1}};

    ASSERT_EQ(agg->aggstartcols, 2);
    ASSERT_EQ(agg->aggstartrows, 2);
    const double *s = agg->aggstart;
    double val = 7.0;
    for (int k = 0; k < 2; k++) {
      EXPECT_GE(s[k], lb[k] - 1e-9);
      EXPECT_LE(s[k], ub[k] + 1e-9);
      val += obj[k] * s[k];
    }
    for (int r = 0; r < 2; r++) EXPECT_LE(A[r][0] * s[0] + A[r][1] * s[1], rhs[r] + 1e-9);
    EXPECT_NEAR(val, lpobj, 1e-7);
    // min over the box of c X + Y (A X - b), Y the start's row values.
    double lag = 7.0;
    for (int r = 0; r < 2; r++) {
      EXPECT_GE(s[2 + r], -1e-9);
      lag -= s[2 + r] * rhs[r];
    }
    for (int k = 0; k < 2; k++) {
      double d = obj[k] + s[2] * A[0][k] + s[3] * A[1][k];
      lag += d * (d >= 0 ? lb[k] : ub[k]);
    }
    EXPECT_NEAR(lag, lpobj, 1e-7);
  }
}

// Nothing for a model without like columns or rows, for the knapsack of
// like pairs (which gives cuts) with an SOS constraint or a quadratic
// constraint, nor when the refinement stops on an interrupt or the work
// limit, which is no error.
TEST_F(WeakSymmTest, NothingWithoutClassesOrWhenExcluded) {
  GenMip plain;
  plain.name = "no like columns";
  plain.addcol(-3, 0, 1, 'B');
  plain.addcol(-2, 0, 1, 'B');
  plain.addcol(-5, 0, 2, 'I');
  plain.addrow({0, 1, 2}, {2, 3, 4}, '<', 6);
  plain.addrow({0, 2}, {1, -1}, '<', 0);
  make(plain);
  std::vector<double> x = {0.5, 1, 1, 0, 0};
  EXPECT_TRUE(separate(x).empty());

  GenMip pairs;
  pairs.name = "pairs";
  for (int i = 0; i < 3; i++) pairs.addcol(-1, 0, 1, 'B');
  for (int i = 0; i < 3; i++) pairs.addcol(-3, 0, 1, 'B');
  for (int i = 0; i < 3; i++) pairs.addcol(-2, 0, 1, 'B');
  for (int i = 0; i < 3; i++) pairs.addrow({i, 3 + i}, {2, 3}, '<', 4);
  enum Case { NONE, SOS, QCONSTR, INTERRUPT, WORKLIMIT };
  for (Case c : {NONE, SOS, QCONSTR, INTERRUPT, WORKLIMIT}) {
    SCOPED_TRACE(c);
    make(pairs);
    std::vector<double> y = tvktest::relaxpoint(env, g, g.obj);
    ASSERT_FALSE(y.empty());
    int idx[] = {0, 1, 2};
    double wt[] = {1, 2, 3};
    int beg[] = {0}, type[] = {1};
    int qrow[] = {6}, qcol[] = {6};
    double qval[] = {1};
    double work = 0;
    switch (c) {
      case NONE:
        break;
      case SOS:
        ASSERT_EQ(TVKaddsos(H(), 1, 3, type, beg, idx, wt), 0);
        break;
      case QCONSTR:
        ASSERT_EQ(TVKaddqconstr(H(), 0, nullptr, nullptr, 1, qrow, qcol, qval, '<', 1.0, nullptr), 0);
        break;
      case INTERRUPT:
        TVKterminate(H());
        break;
      case WORKLIMIT:
        ASSERT_EQ(TVKsetdblparam(TVKgetenv(H()), "WorkLimit", 0.0), 0);
        work = 1.0;
        break;
    }
    ASSERT_EQ(TVKupdatemodel(H()), 0);
    std::vector<Cut> cuts = separate(y, work);
    if (c == NONE) EXPECT_FALSE(cuts.empty());
    else EXPECT_TRUE(cuts.empty());
  }
}

TEST(WeakSymmCosine, KeptBelowPointNine) {
  struct Case {
    double dot, a2, c2;
    int kept;
  } cases[] = {{1, 1, 1, 0}, {0.9, 1, 1, 0}, {0.8999, 1, 1, 1}, {-1, 1, 1, 0}, {5, 1e-6, 1e-5, 1}, {0, 4, 9, 1}};
  for (const Case &c : cases) EXPECT_EQ(weaksymmcutkept(c.dot, c.a2, c.c2), c.kept) << c.dot;
}

}  // namespace
