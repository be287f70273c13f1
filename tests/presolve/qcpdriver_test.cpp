// The QCP conversion driver on a model that is its own presolved model:
// objective forms, equality factoring, the cone form choice, chained
// rotated cones (checked on grids of feasible and infeasible points), the
// move of the objective into a constraint, and whole MIP solves whose
// presolved model has or has not a quadratic part left.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "derived/derived.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/qcpdriver.h"
#include "qformfixture.h"
#include "runtime/malloc.h"

namespace {

using tvktest::Col;

constexpr double INF = 1e30;

struct Term {
  int r, c;
  double v;
};

struct Qc {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<Term> terms;
  char sense;
  double rhs;
};

struct QcpDriver : tvktest::QFormModel {
  void qc(const Qc &c) {
    std::vector<int> qr, qcol;
    std::vector<double> qv;
    for (const Term &t : c.terms) qr.push_back(t.r), qcol.push_back(t.c), qv.push_back(t.v);
    ASSERT_EQ(TVKaddqconstr(mh, static_cast<int>(c.lind.size()), c.lind.data(), c.lval.data(),
                            static_cast<int>(qr.size()), qr.data(), qcol.data(), qv.data(), c.sense, c.rhs, nullptr),
              0);
  }
  // User-form objective terms.
  void qobj(const std::vector<Term> &terms) {
    for (const Term &t : terms) ASSERT_EQ(TVKaddqpterms(mh, 1, &t.r, &t.c, &t.v), 0);
  }
  void sos1(std::vector<int> ind) {
    int type = 1, beg = 0;
    std::vector<double> wt;
    for (size_t k = 0; k < ind.size(); k++) wt.push_back(static_cast<double>(k + 1));
    ASSERT_EQ(TVKaddsos(mh, 1, static_cast<int>(ind.size()), &type, &beg, ind.data(), wt.data()), 0);
  }
  // The model becomes its own presolved model with an identity record.
  void presolveidentity() {
    update();
    ASSERT_EQ(tvk::dupmodel(model, nullptr, &model->presolved), 0);
    auto *rec = tvk::envzalloc<tvk::PresolveRec>(model->env, 1);
    ASSERT_NE(rec, nullptr);
    const int n = pd()->numvars;
    rec->mapcols = rec->origcols = rec->precols = n;
    rec->nred = -1;
    rec->arena = tvk::arenanew(model->env, 4096);
    rec->colmap = tvk::envalloc<int32_t>(model->env, static_cast<size_t>(n));
    ASSERT_NE(rec->colmap, nullptr);
    for (int j = 0; j < n; j++) rec->colmap[j] = j;
    model->presolverec = rec;
  }
  tvk::Model *P() const { return model->presolved; }
  const tvk::ProblemData *ppd() const { return model->presolved->pdata; }
  tvk::Env *penv() const { return model->presolved->env; }
  int convert(int objform = -1) { return tvk::convertqcpmodel(model, 0, 0, objform, nullptr); }

  // Whether x satisfies every bound, linear row and quadratic constraint
  // of the presolved model within tol.
  bool feasible(const std::vector<double> &x, double tol = 1e-7) const {
    const tvk::ProblemData *p = ppd();
    for (int j = 0; j < p->numvars; j++)
      if (x[j] < p->lb[j] - tol || x[j] > p->ub[j] + tol) return false;
    const tvk::RowMatrix *rm = nullptr;
    EXPECT_EQ(tvk::getrowmatrix(P()->env, P()->pdata, &rm), 0);
    for (int r = 0; r < p->numconstrs; r++) {
      double a = 0.0;
      for (int64_t k = rm->rowbeg[r]; k < rm->rowend[r]; k++) a += rm->rowval[k] * x[rm->rowind[k]];
      char s = p->sense[r];
      if (s == '>' && p->gtmarker != 0) s = '<';
      if (!holds(s, a, p->rhs[r], tol)) return false;
    }
    for (int i = 0; i < p->numqconstrs; i++) {
      double a = 0.0;
      for (int k = p->qclbeg[i]; k < p->qclbeg[i + 1]; k++) a += p->qclval[k] * x[p->qclind[k]];
      for (int k = p->qcqbeg[i]; k < p->qcqbeg[i + 1]; k++) a += p->qcqval[k] * x[p->qcqrow[k]] * x[p->qcqcol[k]];
      if (!holds(p->qcsense[i], a, p->qcrhs[i], tol)) return false;
    }
    return true;
  }
  static bool holds(char s, double a, double rhs, double tol) {
    if (s == '<') return a <= rhs + tol;
    if (s == '>') return a >= rhs - tol;
    return std::fabs(a - rhs) <= tol;
  }
  double storedobj(const tvk::ProblemData *p, const std::vector<double> &x) const {
    double v = p->objcon;
    for (int j = 0; j < p->numvars; j++) v += p->obj[j] * x[j];
    for (int t = 0; t < p->numqnz; t++) v += 0.5 * p->qval[t] * x[p->qrow[t]] * x[p->qcol[t]];
    return v;
  }
  int qcterms(int i) const { return ppd()->qcqbeg[i + 1] - ppd()->qcqbeg[i]; }
  int qclin(int i) const { return ppd()->qclbeg[i + 1] - ppd()->qclbeg[i]; }
  int convert(int restart1, int restart2, int objform) {
    return tvk::convertqcpmodel(model, restart1, restart2, objform, nullptr);
  }
  int addedcols() const { return model->presolverec->qcpaddedcols; }

  // A linear row of P with exactly these entries (any order), sense and
  // right-hand side.
  bool hasrow(std::vector<std::pair<int, double>> want, char sense, double rhs) const {
    const tvk::ProblemData *p = ppd();
    const tvk::RowMatrix *rm = nullptr;
    EXPECT_EQ(tvk::getrowmatrix(P()->env, P()->pdata, &rm), 0);
    std::sort(want.begin(), want.end());
    for (int r = 0; r < p->numconstrs; r++) {
      std::vector<std::pair<int, double>> have;
      for (int64_t k = rm->rowbeg[r]; k < rm->rowend[r]; k++) have.push_back({rm->rowind[k], rm->rowval[k]});
      std::sort(have.begin(), have.end());
      char s = p->sense[r];
      if (s == '>' && p->gtmarker != 0) s = '<';
      bool same = have.size() == want.size() && s == sense && std::fabs(p->rhs[r] - rhs) < 1e-12;
      for (size_t e = 0; same && e < have.size(); e++)
        same = have[e].first == want[e].first && std::fabs(have[e].second - want[e].second) < 1e-12;
      if (same) return true;
    }
    return false;
  }

  // The quadratic constraints of P as plain data, to compare a model
  // before and after.
  struct QcData {
    std::vector<int> lind, qrow, qcol;
    std::vector<double> lval, qval;
    char sense;
    double rhs;
    bool operator==(const QcData &o) const {
      return lind == o.lind && qrow == o.qrow && qcol == o.qcol && lval == o.lval && qval == o.qval &&
             sense == o.sense && rhs == o.rhs;
    }
  };
  std::vector<QcData> qcdata() const {
    const tvk::ProblemData *p = ppd();
    std::vector<QcData> out;
    for (int i = 0; i < p->numqconstrs; i++) {
      QcData d{{}, {}, {}, {}, {}, p->qcsense[i], p->qcrhs[i]};
      for (int k = p->qclbeg[i]; k < p->qclbeg[i + 1]; k++)
        d.lind.push_back(p->qclind[k]), d.lval.push_back(p->qclval[k]);
      for (int k = p->qcqbeg[i]; k < p->qcqbeg[i + 1]; k++)
        d.qrow.push_back(p->qcqrow[k]), d.qcol.push_back(p->qcqcol[k]), d.qval.push_back(p->qcqval[k]);
      out.push_back(d);
    }
    return out;
  }

  // For a converted model without quadratic or bilinear parts: whether the
  // point x of the first x.size() columns extends to a point of P (those
  // columns fixed, the others free to choose). 1 yes, 0 no, -1 when the
  // solve ends otherwise.
  int extends(const std::vector<double> &x) const {
    TVKmodel *c = nullptr;
    EXPECT_EQ(TVKcopymodeltoenv(reinterpret_cast<TVKmodel *>(P()), h, &c), 0);
    if (!c) return -1;
    for (size_t j = 0; j < x.size(); j++) {
      const int k = static_cast<int>(j);
      EXPECT_EQ(TVKsetdblattrelement(c, "LB", k, x[j]), 0);
      EXPECT_EQ(TVKsetdblattrelement(c, "UB", k, x[j]), 0);
      EXPECT_EQ(TVKsetcharattrelement(c, "VType", k, 'C'), 0);
    }
    int status = 0;
    EXPECT_EQ(TVKoptimize(c), 0) << TVKgeterrormsg(h);
    EXPECT_EQ(TVKgetintattr(c, "Status", &status), 0);
    TVKfreemodel(c);
    return status == TVK_OPTIMAL ? 1 : status == TVK_INFEASIBLE ? 0 : -1;
  }
};

// ---- OptimalityTarget 1 -------------------------------------------------------------

// Switched square in the objective, a factorable equality and a long
// rotated cone: local optimality leaves all three and only rebuilds the
// rows; the default rewrites each of them. The driver's own columns (z of
// the split, t of the factoring) come first and are counted with the
// conversion's; the chain's columns come last, after the count.
TEST_F(QcpDriver, LocalTargetOnlyRebuildsRows) {
  for (int target : {1, -1}) {
    SCOPED_TRACE(target);
    TearDown();
    SetUp();
    // 0 b, 1 x (switched), 2..5 x1..x4, 6 y, 7 z, 8 f, 9..11 g1..g3, 12 v
    build({{0, 1, 'B'}, {0, 5, 'C'}, {-1, 1, 'C'}, {-1, 1, 'C'}, {-1, 1, 'C'}, {-1, 1, 'C'}, {0, 4, 'C'},
           {0, 4, 'C'}, {0, 1, 'B'}, {0, 2, 'C'}, {0, 2, 'C'}, {0, 2, 'C'}, {-9, 9, 'C'}});
    row({1, 0}, {1, -5}, '<', 0);
    qobj({{1, 1, 1.0}});
    qc({{}, {}, {{2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 7, -2}}, '<', 0});
    qc({{12}, {-1}, {{8, 9, 1}, {8, 10, 1}, {8, 11, 1}}, '=', 1});
    sos1({2, 3});  // keeps the cone conversion out of the comparison
    presolveidentity();
    penv()->OptimalityTarget = target;
    penv()->PreMIQCPForm = 2;
    const auto before = qcdata();
    ASSERT_EQ(convert(1), 0);
    ASSERT_NE(ppd()->rowmatrix, nullptr);
    EXPECT_NE(ppd()->rowmatrix->rowfirstbin, nullptr);  // rows sorted for the search
    const int n = 13;
    if (target == 1) {
      EXPECT_EQ(ppd()->numvars, n);
      EXPECT_TRUE(qcdata() == before);
      ASSERT_EQ(ppd()->numqnz, 1);
      EXPECT_EQ(ppd()->qval[0], 2.0);
      EXPECT_EQ(ppd()->numconstrs, 1);
      EXPECT_EQ(addedcols(), 0);
      continue;
    }
    const tvk::ProblemData *p = ppd();
    const int chain = 4, z = n, t = n + 1;
    EXPECT_EQ(addedcols(), p->numvars - n - chain);
    EXPECT_GE(addedcols(), 2);
    // The split: the square left the objective for 2x^2 - z <= 0.
    EXPECT_EQ(p->numqnz, 0);
    EXPECT_EQ(p->obj[z], 0.5);
    const QcData split{{z}, {1}, {1}, {-1.0}, {2.0}, '<', 0.0};
    const auto after = qcdata();
    EXPECT_EQ(std::count(after.begin(), after.end(), split), 1);
    // The factoring: t = g1 + g2 + g3 in [0, 6].
    EXPECT_EQ(p->lb[t], 0.0);
    EXPECT_EQ(p->ub[t], 6.0);
    EXPECT_TRUE(hasrow({{9, 1.0}, {10, 1.0}, {11, 1.0}, {t, -1.0}}, '=', 0.0));
    // The chain: y*t_k >= sqrt(5)*x_k^2 on the last four columns.
    const double sigma = std::sqrt(5.0);
    for (int k = 0; k < chain; k++) {
      const int tk = p->numvars - chain + k;
      const std::vector<int> rows = {6, 2 + k}, cols = {tk, 2 + k};
      bool found = false;
      for (const QcData &d : after)
        found = found || (d.qrow == rows && d.qcol == cols && d.lind.empty() && d.qval[0] == -1.0 &&
                          std::fabs(d.qval[1] - sigma) < 1e-12 && d.rhs == 0.0);
      EXPECT_TRUE(found) << k;
    }
    std::vector<std::pair<int, double>> chainrow = {{7, -2.0 * sigma}};
    for (int k = 0; k < chain; k++) chainrow.push_back({p->numvars - chain + k, 1.0});
    EXPECT_TRUE(hasrow(chainrow, '<', 0.0));
  }
}

// ---- Cone form choice ------------------------------------------------------------------

// A convex constraint x^2 + y^2 <= 4 on free columns becomes a cone on new
// columns with PreMIQCPForm 1, unless the model has an SOS constraint.
TEST_F(QcpDriver, SosBlocksConeConversion) {
  for (bool sos : {false, true}) {
    SCOPED_TRACE(sos);
    TearDown();
    SetUp();
    build({{-INF, INF, 'C'}, {-INF, INF, 'C'}, {0, 1, 'B'}, {0, 1, 'B'}});
    qc({{}, {}, {{0, 0, 1}, {1, 1, 1}}, '<', 4});
    if (sos) sos1({2, 3});
    presolveidentity();
    penv()->PreMIQCPForm = 1;
    ASSERT_EQ(convert(), 0);
    ASSERT_EQ(ppd()->numqconstrs, 1);
    if (sos) {
      EXPECT_EQ(ppd()->numvars, 4);
      EXPECT_DOUBLE_EQ(ppd()->qcrhs[0], 4.0);
      EXPECT_EQ(qcterms(0), 2);
    } else {
      EXPECT_GT(ppd()->numvars, 4);
      const int b = ppd()->qcqbeg[0];
      EXPECT_EQ(ppd()->qcqval[b], -1.0);  // the head of the cone
    }
  }
}

// The automatic rule with 10 quadratic constraints: 6 switched squares
// (2*6 >= 10) keep the others as they are; with 4 of them the free columns
// of the 6 general ones call for cones.
TEST_F(QcpDriver, AutomaticFormCountsSwitchedSquares) {
  struct Case {
    int switched;
    bool cones;
  };
  for (const Case &c : {Case{6, false}, Case{4, true}}) {
    SCOPED_TRACE(c.switched);
    TearDown();
    SetUp();
    const int general = 10 - c.switched;
    std::vector<Col> cols;
    for (int k = 0; k < c.switched; k++) {
      cols.push_back({0, 1, 'B'});
      cols.push_back({0, 5, 'C'});
      cols.push_back({0, INF, 'C'});
    }
    for (int k = 0; k < 3 * general; k++) cols.push_back({-INF, INF, 'C'});
    build(cols);
    for (int k = 0; k < c.switched; k++) {
      const int b = 3 * k, x = b + 1, y = b + 2;
      row({x, b}, {1, -5}, '<', 0);
      qc({{y}, {-1}, {{x, x, 1}}, '<', 0});
    }
    const int g0 = 3 * c.switched;
    for (int k = 0; k < general; k++) {
      const int a = g0 + 3 * k;
      qc({{}, {}, {{a, a, 1}, {a + 1, a + 1, 1}, {a + 2, a + 2, 1}}, '<', 1});
    }
    presolveidentity();
    const int n = ppd()->numvars;
    ASSERT_EQ(convert(), 0);
    if (!c.cones) {
      EXPECT_EQ(ppd()->numvars, n);
      int kept = 0;
      for (int i = 0; i < ppd()->numqconstrs; i++)
        if (qcterms(i) == 3 && ppd()->qcrhs[i] == 1.0) kept++;
      EXPECT_EQ(kept, general);
    } else {
      EXPECT_GT(ppd()->numvars, n);
    }
  }
}

// ---- Chained rotated cones -------------------------------------------------------

struct ChainCase {
  const char *what;
  int form;
  int squares;
  double rhs;
  double zlb;         // lower bound of z (the other factor)
  double q1;          // coefficient of the first square
  int submip;
  bool splits;
};

// x1..x_s in [-1, 1] (columns 0..s-1), y = s in [0, 2], z = s + 1 in
// [zlb, 2]; sum q_k*x_k^2 - 2*y*z <= rhs.
void buildchain(QcpDriver &d, const ChainCase &c) {
  std::vector<Col> cols(static_cast<size_t>(c.squares), Col{-1, 1, 'C'});
  cols.push_back({0, 2, 'C'});
  cols.push_back({c.zlb, 2, 'C'});
  d.build(cols);
  Qc q{{}, {}, {}, '<', c.rhs};
  for (int k = 0; k < c.squares; k++) q.terms.push_back({k, k, k == 0 ? c.q1 : 1.0});
  q.terms.push_back({c.squares, c.squares + 1, -2.0});
  d.qc(q);
  d.sos1({0, 1});  // no cone conversion before the split
}

// Whether the original constraint holds at (x, y, z).
bool chainorig(const ChainCase &c, const std::vector<double> &x, double y, double z) {
  double a = -2.0 * y * z;
  for (int k = 0; k < c.squares; k++) a += (k == 0 ? c.q1 : 1.0) * x[k] * x[k];
  return a <= c.rhs + 1e-9;
}

// The conversion keeps a product cone as it is, so every column past the
// count of the conversion is the chain's. A positive right-hand side, or
// a product whose factors may differ in sign, makes it no cone: the
// conversion rewrites it on columns of its own and the chain adds none.
TEST_F(QcpDriver, ChainsLongRotatedCones) {
  const ChainCase cases[] = {
      {"five squares, form 2", 2, 5, 0.0, 0.0, 1.0, 0, true},
      {"five squares, automatic form", -1, 5, 0.0, 0.0, 1.0, 0, true},
      {"four squares, automatic form", -1, 4, 0.0, 0.0, 1.0, 0, false},
      {"three squares, form 2", 2, 3, 0.0, 0.0, 1.0, 0, true},
      {"negative right-hand side", 2, 5, -1.0, 0.0, 1.0, 0, true},
      {"positive right-hand side", 2, 5, 1.0, 0.0, 1.0, 0, false},
      {"other factor may be negative", 2, 5, 0.0, -1.0, 1.0, 0, false},
      {"negative square", 2, 5, 0.0, 0.0, -1.0, 0, false},
      {"sub-MIP", 2, 5, 0.0, 0.0, 1.0, 1, false},
      {"form 0", 0, 5, 0.0, 0.0, 1.0, 0, false},
  };
  for (const ChainCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    buildchain(*this, c);
    presolveidentity();
    penv()->PreMIQCPForm = c.form;
    model->env->submiplevel = c.submip;
    const int rc = convert();
    model->env->submiplevel = 0;
    ASSERT_EQ(rc, 0);
    const int s = c.squares, n = s + 2;
    const bool extra = c.rhs < -1e-10;
    const int y = s, z = s + 1;
    const int chaincols = ppd()->numvars - n - addedcols();
    if (!c.splits) {
      EXPECT_EQ(chaincols, 0);
      if (addedcols() > 0) continue;  // rewritten by the conversion
      ASSERT_EQ(ppd()->numqconstrs, 1);
      EXPECT_EQ(qcterms(0), s + 1);
      continue;
    }
    const int added = s + (extra ? 1 : 0);
    EXPECT_EQ(addedcols(), 0);
    ASSERT_EQ(chaincols, added);
    ASSERT_EQ(ppd()->numvars, n + added);
    ASSERT_EQ(ppd()->numqconstrs, added);
    const double sigma = std::sqrt(static_cast<double>(s + 1));
    for (int k = 0; k < s; k++) {
      ASSERT_EQ(qcterms(k), 2);
      EXPECT_EQ(qclin(k), 0);
      const int b = ppd()->qcqbeg[k];
      // The product first, then the square.
      EXPECT_EQ(ppd()->qcqrow[b], y);
      EXPECT_EQ(ppd()->qcqcol[b], n + k);
      EXPECT_EQ(ppd()->qcqval[b], -1.0);
      EXPECT_EQ(ppd()->qcqrow[b + 1], k);
      EXPECT_EQ(ppd()->qcqcol[b + 1], k);
      EXPECT_NEAR(ppd()->qcqval[b + 1], sigma, 1e-12);
    }
    if (extra) {
      EXPECT_EQ(qcterms(s), 1);
      EXPECT_NEAR(ppd()->qcrhs[s], c.rhs * sigma, 1e-12);
    }
    ASSERT_EQ(ppd()->numconstrs, 1);
    const tvk::RowMatrix *rm = nullptr;
    ASSERT_EQ(tvk::getrowmatrix(P()->env, P()->pdata, &rm), 0);
    ASSERT_EQ(rm->rowend[0] - rm->rowbeg[0], added + 1);
    for (int64_t e = rm->rowbeg[0]; e < rm->rowend[0]; e++)
      EXPECT_NEAR(rm->rowval[e], rm->rowind[e] == z ? -2.0 * sigma : 1.0, 1e-12);
    // Grid: the new columns at the least values their cones allow (what is
    // best for the row); the original constraint holds exactly where the
    // converted model is feasible.
    const double xs[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
    const double ys[] = {0.0, 0.25, 1.0, 2.0};
    int feas = 0, infeas = 0;
    for (double xa : xs)
      for (double xb : xs)
        for (double yv : ys)
          for (double zv : ys) {
            std::vector<double> x(static_cast<size_t>(n + added), 0.0);
            for (int k = 0; k < s; k++) x[k] = k % 2 ? xb : xa;
            x[y] = yv;
            x[z] = zv;
            for (int k = 0; k < s; k++) x[n + k] = yv > 0 ? sigma * x[k] * x[k] / yv : 0.0;
            if (extra) x[n + s] = yv > 0 ? -sigma * c.rhs / yv : 0.0;
            const bool orig = chainorig(c, x, yv, zv);
            EXPECT_EQ(feasible(x), orig) << xa << " " << xb << " " << yv << " " << zv;
            (orig ? feas : infeas)++;
          }
    EXPECT_GT(feas, 0);
    EXPECT_GT(infeas, 0);
  }
}

// The chain is unsound when z may be negative: y = 0, x = 0, z = -1 meets
// the constraint, but the chain's row then reads 2*sqrt(6) <= -sum t.
TEST_F(QcpDriver, NegativeOtherFactorKeepsZeroProductPoints) {
  const ChainCase c{"z free", 2, 5, 0.0, -1.0, 1.0, 0, false};
  buildchain(*this, c);
  presolveidentity();
  penv()->PreMIQCPForm = 2;
  ASSERT_EQ(convert(), 0);
  std::vector<double> x(static_cast<size_t>(ppd()->numvars), 0.0);
  x[6] = -1.0;
  EXPECT_TRUE(chainorig(c, x, 0.0, -1.0));
  EXPECT_TRUE(feasible(x));
}

// ---- Objective forms -------------------------------------------------------------

// objform 1: the switched square x^2 leaves the objective for
// q*x^2 - z <= 0, z with stored objective 0.5 (user -0.5 when maximising);
// the squares of unswitched columns and a product stay. What stays is
// convex, so the conversion keeps it and z is the only new column.
TEST_F(QcpDriver, DiagonalSplitOfSwitchedSquares) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    TearDown();
    SetUp();
    // 0 b, 1 x switched, 2 u, 3 v, 4 w; a cone keeps the driver running.
    build({{0, 1, 'B', 1.0}, {0, 5, 'C'}, {0, 3, 'C'}, {-2, 2, 'C'}, {0, 1, 'C'}}, sense);
    row({1, 0}, {1, -5}, '<', 0);
    // Convex in the minimisation form: user coefficients times sense.
    qobj({{1, 1, 3.0 * sense}, {2, 2, 1.0 * sense}, {2, 3, 0.5 * sense}, {3, 3, 1.0 * sense}});
    qc({{4}, {-1}, {{3, 3, 1}}, '<', 0});
    presolveidentity();
    penv()->PreMIQCPForm = 0;
    const tvk::ProblemData *before = model->pdata;
    ASSERT_EQ(convert(1), 0);
    const tvk::ProblemData *p = ppd();
    ASSERT_EQ(p->numvars, 6);
    EXPECT_EQ(addedcols(), 1);
    const int zc = 5;
    EXPECT_DOUBLE_EQ(p->obj[zc], 0.5);
    double user = 0;
    ASSERT_EQ(TVKgetdblattrelement(reinterpret_cast<TVKmodel *>(P()), "Obj", zc, &user), 0);
    EXPECT_DOUBLE_EQ(user, 0.5 * sense);
    EXPECT_EQ(p->lb[zc], 0.0);
    EXPECT_EQ(p->ub[zc], INF);  // 1e100 is stored as infinite
    EXPECT_EQ(model->presolverec->reformulated, 1);
    ASSERT_EQ(p->numqnz, 3);
    ASSERT_EQ(p->numqconstrs, 2);
    const int i = 1;  // the new constraint
    ASSERT_EQ(qclin(i), 1);
    EXPECT_EQ(p->qclind[p->qclbeg[i]], zc);
    EXPECT_EQ(p->qclval[p->qclbeg[i]], -1.0);
    ASSERT_EQ(qcterms(i), 1);
    EXPECT_EQ(p->qcqrow[p->qcqbeg[i]], 1);
    EXPECT_DOUBLE_EQ(p->qcqval[p->qcqbeg[i]], 6.0);  // stored: 2 * 3
    // The objective of every point with z at its least value is unchanged.
    for (double xv : {0.0, 1.5, 5.0})
      for (double uv : {0.0, 2.0})
        for (double vv : {-2.0, 1.0}) {
          std::vector<double> x0 = {1.0, xv, uv, vv, 0.0};
          std::vector<double> x1 = x0;
          x1.push_back(6.0 * xv * xv);
          EXPECT_NEAR(storedobj(p, x1), storedobj(before, x0), 1e-9);
        }
  }
}

// objform 1 without any switched square changes nothing.
TEST_F(QcpDriver, DiagonalSplitNeedsASwitch) {
  build({{0, 1, 'B'}, {0, 5, 'C'}, {0, 1, 'C'}});
  qobj({{1, 1, 3.0}});
  qc({{2}, {-1}, {{1, 1, 1}}, '<', 0});
  presolveidentity();
  penv()->PreMIQCPForm = 0;
  ASSERT_EQ(convert(1), 0);
  EXPECT_EQ(ppd()->numvars, 3);
  EXPECT_EQ(ppd()->numqnz, 1);
  EXPECT_EQ(model->presolverec->reformulated, 0);
}

// ---- Equality factoring ------------------------------------------------------------

// x*y + x*z + x*w (+ c*x) - v = 3: t = y + z + w + c with bounds from those
// of y, z, w, and x*t - v = 3 beside the original. The driver adds t
// before the conversion adds any column, so t is the first new column.
// Where the converted model is linear, a grid of points of the original
// columns checks that exactly the points meeting the original equality
// extend to the converted model. At a restart (either flag set) nothing
// is factored.
TEST_F(QcpDriver, FactorsEqualitiesWithACommonBinary) {
  struct Case {
    const char *what;
    Col x;
    char other;  // type of y, z, w
    double cx;
    bool thirdhasx;
    int restart1, restart2;
    bool factors;
    double lo, hi;
  };
  const Case cases[] = {
      {"binary factor", {0, 1, 'B'}, 'C', 0.0, true, 0, 0, true, -1.0, 6.0},
      {"binary factor with linear term", {0, 1, 'B'}, 'C', 2.0, true, 0, 0, true, 1.0, 8.0},
      {"binary factor at a restart", {0, 1, 'B'}, 'C', 0.0, true, 1, 0, false, 0, 0},
      {"binary factor at an effort restart", {0, 1, 'B'}, 'C', 2.0, true, 0, 1, false, 0, 0},
      {"third product without x", {0, 1, 'B'}, 'C', 0.0, false, 0, 0, false, 0, 0},
      // Not linearisable: any common column is factored.
      {"integer factor of continuous columns", {0, 3, 'I'}, 'C', 0.0, true, 0, 0, true, -1.0, 6.0},
      // Linearisable through the binaries: only a binary common column.
      {"continuous factor of binaries", {0, 1, 'C'}, 'B', 0.0, true, 0, 0, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // 0 x, 1 y, 2 z, 3 w, 4 v
    const bool bins = c.other == 'B';
    if (bins)
      build({c.x, {0, 1, 'B'}, {0, 1, 'B'}, {0, 1, 'B'}, {-10, 10, 'C'}});
    else
      build({c.x, {0, 2, 'C'}, {-1, 1, 'C'}, {0, 3, 'C'}, {-10, 10, 'C'}});
    Qc q{{4}, {-1}, {{0, 1, 1}, {0, 2, 1}, {c.thirdhasx ? 0 : 1, 3, 1}}, '=', 3};
    if (c.cx != 0) q.lind.push_back(0), q.lval.push_back(c.cx);
    qc(q);
    presolveidentity();
    penv()->PreMIQCPForm = 0;
    ASSERT_EQ(convert(c.restart1, c.restart2, -1), 0);
    const tvk::ProblemData *p = ppd();
    const int n = 5;
    EXPECT_EQ(addedcols(), p->numvars - n);
    // The defining row of t, for any new column t.
    auto defines = [&](int t) { return hasrow({{1, 1.0}, {2, 1.0}, {3, 1.0}, {t, -1.0}}, '=', -c.cx); };
    if (c.factors) {
      ASSERT_GT(p->numvars, n);
      EXPECT_DOUBLE_EQ(p->lb[n], c.lo);
      EXPECT_DOUBLE_EQ(p->ub[n], c.hi);
      EXPECT_TRUE(defines(n));
    } else {
      for (int t = n; t < p->numvars; t++) EXPECT_FALSE(defines(t)) << t;
    }
    if (p->numqconstrs > 0 || p->numbilinear > 0) continue;
    const std::vector<double> xs = c.x.type == 'B' ? std::vector<double>{0, 1} : std::vector<double>{0, 0.5, 1};
    const std::vector<double> ys = bins ? std::vector<double>{0, 1} : std::vector<double>{0, 2};
    const std::vector<double> zs = bins ? std::vector<double>{0, 1} : std::vector<double>{-1, 0.5};
    const std::vector<double> ws = bins ? std::vector<double>{1} : std::vector<double>{0, 3};
    int checked = 0;
    for (double xv : xs)
      for (double yv : ys)
        for (double zv : zs)
          for (double wv : ws) {
            const double third = c.thirdhasx ? xv * wv : yv * wv;
            const double v = xv * yv + xv * zv + third + c.cx * xv - 3.0;
            if (v < -10 || v + 0.5 > 10) continue;
            EXPECT_EQ(extends({xv, yv, zv, wv, v}), 1) << xv << " " << yv << " " << zv << " " << wv;
            EXPECT_EQ(extends({xv, yv, zv, wv, v + 0.5}), 0) << xv << " " << yv << " " << zv << " " << wv;
            checked++;
          }
    EXPECT_GT(checked, 3);
  }
}

// ---- Restart flags ------------------------------------------------------------------

// (sum b)^2 + sum b^2 <= 4 over 150 binaries is convex and linearisable
// through 11175 product columns and as many rows; u^2 + v^2 <= 1 is not
// linearisable, so the products are linearised only within the limits of
// the effort level, which is the second restart flag: at level 0 below
// n + 10000 columns and m + 10000 rows (m linear rows), at level 1 below
// 100n + 10000 columns and 100m + 10000 rows, at level 2 without limit.
// The first flag does not change the limits.
TEST_F(QcpDriver, EffortLevelSetsLinearisationLimits) {
  struct Case {
    int rows, restart1, restart2;
    bool linearised;
  };
  const Case cases[] = {{0, 0, 0, false}, {0, 1, 0, false},  {0, 0, 1, false},  {0, 0, 2, true},
                        {20, 0, 0, false}, {20, 1, 0, false}, {20, 0, 1, true}, {20, 1, 2, true}};
  constexpr int NB = 150, pairs = NB * (NB - 1) / 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, flags " << c.restart1 << " " << c.restart2);
    TearDown();
    SetUp();
    std::vector<Col> cols(NB, Col{0, 1, 'B'});
    cols.push_back({-1, 1, 'C'});
    cols.push_back({-1, 1, 'C'});
    build(cols);
    for (int k = 0; k < c.rows; k++) row({k, k + 1}, {1, 1}, '<', 2);
    Qc big{{}, {}, {}, '<', 4};
    for (int i = 0; i < NB; i++)
      for (int j = i; j < NB; j++) big.terms.push_back({i, j, 2.0});
    qc(big);
    qc({{}, {}, {{NB, NB, 1}, {NB + 1, NB + 1, 1}}, '<', 1});
    presolveidentity();
    const int n = ppd()->numvars;
    ASSERT_EQ(convert(c.restart1, c.restart2, -1), 0);
    const tvk::ProblemData *p = ppd();
    if (c.linearised) {
      ASSERT_EQ(p->numqconstrs, 1);
      EXPECT_EQ(qcterms(0), 2);
      EXPECT_GE(p->numvars, n + pairs);
    } else {
      ASSERT_EQ(p->numqconstrs, 2);
      EXPECT_EQ(p->numvars, n);
    }
    EXPECT_EQ(addedcols(), p->numvars - n);
  }
}

// ---- Objective into a constraint ----------------------------------------------------

struct QobjCase {
  const char *what;
  std::vector<Col> cols;
  std::vector<Term> terms;  // user form
  int sense;
  double lo, hi;            // bounds of t (of the stored terms' sum)
};

TEST_F(QcpDriver, ObjectiveIntoConstraint) {
  const QobjCase cases[] = {
      // stored 2x^2 over [0, 2] in [0, 8]; stored 2*(x*y) with y in [-1, 3]: [-4, 12]
      {"square and product", {{0, 2, 'C'}, {-1, 3, 'C'}}, {{0, 0, 1.0}, {0, 1, 1.0}}, 1, -4.0, 20.0},
      {"maximised", {{0, 2, 'C'}, {-1, 3, 'C'}}, {{0, 0, -1.0}}, -1, 0.0, 8.0},
      {"free column", {{-INF, INF, 'C'}, {0, 1, 'C'}}, {{0, 0, 1.0}, {1, 1, 1.0}}, 1, 0.0, INF},
      {"concave free column", {{-INF, INF, 'C'}, {0, 1, 'C'}}, {{0, 0, -1.0}, {1, 1, 1.0}}, 1, -INF, 2.0},
      {"large bound", {{0, 1e5, 'C'}}, {{0, 0, 1.0}}, 1, 0.0, INF},
  };
  for (const QobjCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build(c.cols, c.sense);
    qobj(c.terms);
    presolveidentity();
    const tvk::ProblemData *before = model->pdata;
    const int n = ppd()->numvars;
    ASSERT_EQ(tvk::qobjtoconstr(P()), 0);
    const tvk::ProblemData *p = ppd();
    ASSERT_EQ(p->numvars, n + 1);
    EXPECT_EQ(p->numqnz, 0);
    EXPECT_EQ(p->obj[n], 0.5);
    EXPECT_EQ(p->lb[n], c.lo);
    EXPECT_EQ(p->ub[n], c.hi);
    ASSERT_EQ(p->numqconstrs, 1);
    EXPECT_EQ(qcterms(0), before->numqnz);
    // Objective values of points with t at the terms' sum are unchanged.
    const double grid[] = {-1.0, 0.0, 0.5, 2.0};
    for (double a : grid)
      for (double b : grid) {
        std::vector<double> x = {a, b};
        x.resize(static_cast<size_t>(n));
        double sum = 0.0;
        for (int k = 0; k < before->numqnz; k++) sum += before->qval[k] * x[before->qrow[k]] * x[before->qcol[k]];
        std::vector<double> y = x;
        y.push_back(sum);
        EXPECT_NEAR(storedobj(p, y), storedobj(before, x), 1e-12);
        double lhs = 0.0;
        for (int k = p->qcqbeg[0]; k < p->qcqbeg[1]; k++) lhs += p->qcqval[k] * y[p->qcqrow[k]] * y[p->qcqcol[k]];
        for (int k = p->qclbeg[0]; k < p->qclbeg[1]; k++) lhs += p->qclval[k] * y[p->qclind[k]];
        EXPECT_NEAR(lhs, 0.0, 1e-12);  // the constraint is tight there
      }
  }
}

}  // namespace

// ---- Whole MIP solves -----------------------------------------------------------------

namespace {

// max obj*x + q*x0*x1 subject to w*x <= 13 over binaries, with the
// columns in fixed[] fixed at 1 by their bounds.
constexpr int NK = 8;
struct Knapsack : tvktest::QuietEnv {
  TVKmodel *m = nullptr;
  const double obj[NK] = {5, 4, 3, 2, 6, 7, 8, 4}, w[NK] = {2, 3, 1, 2, 3, 4, 5, 3};
  double q = 2.0, cap = 13.0;
  void TearDown() override {
    if (m) TVKfreemodel(m);
    QuietEnv::TearDown();
  }
  void load(std::vector<int> fixed) {
    double lb[NK] = {}, ub[NK];
    int ind[NK];
    char types[NK + 1] = {};
    for (int j = 0; j < NK; j++) ub[j] = 1, ind[j] = j, types[j] = 'B';
    for (int j : fixed) lb[j] = 1;
    ASSERT_EQ(TVKnewmodel(env, &m, "knap", NK, const_cast<double *>(obj), lb, ub, types, nullptr), 0);
    ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
    ASSERT_EQ(TVKaddconstr(m, NK, ind, const_cast<double *>(w), '<', cap, nullptr), 0);
    int r = 0, c = 1;
    ASSERT_EQ(TVKaddqpterms(m, 1, &r, &c, &q), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
  }
  // The best objective over all feasible binary points.
  double bruteforce(std::vector<int> fixed) const {
    double best = -1e100;
    for (int s = 0; s < (1 << NK); s++) {
      double x[NK], load = 0, val = 0;
      for (int j = 0; j < NK; j++) x[j] = (s >> j) & 1;
      bool ok = true;
      for (int j : fixed) ok = ok && x[j] == 1;
      for (int j = 0; j < NK; j++) load += w[j] * x[j], val += obj[j] * x[j];
      if (!ok || load > cap) continue;
      best = std::max(best, val + q * x[0] * x[1]);
    }
    return best;
  }
};

// Column b is fixed: the product becomes linear in presolve and the search
// runs on a linear presolved model.
TEST_F(Knapsack, LinearAfterPresolveIsSolved) {
  load({1});
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  double val = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &val), 0);
  EXPECT_NEAR(val, bruteforce({1}), 1e-6);
}

// A convex objective on a continuous column is not linearised: it stays
// in the presolved model, and the search, which takes no quadratic parts,
// refuses the model with its reason.
TEST_F(Knapsack, ConvexContinuousObjectiveIsRefused) {
  double o[2] = {0, -1}, lb[2] = {0, 0}, ub[2] = {10, 1};
  char types[3] = "CB";
  ASSERT_EQ(TVKnewmodel(env, &m, "convex", 2, o, lb, ub, types, nullptr), 0);
  int ind[2] = {0, 1};
  double val[2] = {1, -10};
  ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '<', 0, nullptr), 0);
  val[1] = -1;
  ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '>', 0, nullptr), 0);
  int r = 0;
  double two = 2;
  ASSERT_EQ(TVKaddqpterms(m, 1, &r, &r, &two), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_EQ(TVKoptimize(m), 10024);
  EXPECT_NE(std::strstr(TVKgeterrormsg(env), "MIP models with quadratic or nonlinear parts"), nullptr)
      << TVKgeterrormsg(env);
}

// The product of two free binaries in the objective is not positive
// semi-definite: the conversion linearises it, and the search finds the
// brute-force optimum.
TEST_F(Knapsack, ProductOfBinariesIsLinearised) {
  load({});
  ASSERT_EQ(TVKoptimize(m), 0);
  double val = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &val), 0);
  EXPECT_NEAR(val, bruteforce({}), 1e-6);
}

}  // namespace
