// Models built through the model calls for the round-trip tests of the
// model file formats: every element a format holds, each kind in a case
// of its own, and the kinds together.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/qconstr.h"
#include "torvek_c.h"

namespace tvktest {

constexpr double INF = 1e100;

// ---- Building -------------------------------------------------------------------------------

// A linear part as the add calls take it.
struct Terms {
  std::vector<int> ind;
  std::vector<double> val;
  explicit Terms(const std::vector<std::pair<int, double>> &t) {
    for (auto [j, v] : t) ind.push_back(j), val.push_back(v);
  }
  int n() const { return static_cast<int>(ind.size()); }
};

// Adds elements to a model and names them: short names keep to the 8
// characters of the fixed layout, long names pass them.
struct Builder {
  TVKmodel *m;
  bool longnames;
  int nvars = 0;
  // For the LP format, which holds no bilinear constraint (the same
  // constraint stands as a quadratic one) and reads indicators before the
  // other general constraints.
  bool lp = false;

  std::string nm(const std::string &s) const { return longnames ? s + "_with_a_long_tail" : s; }
  int var(double obj, double lb, double ub, char type, const char *name) {
    EXPECT_EQ(TVKaddvar(m, 0, nullptr, nullptr, obj, lb, ub, type, nm(name).c_str()), 0) << name;
    return nvars++;
  }
  void row(const std::vector<std::pair<int, double>> &t, char sense, double rhs, const char *name) {
    Terms l(t);
    EXPECT_EQ(TVKaddconstr(m, l.n(), l.ind.data(), l.val.data(), sense, rhs, nm(name).c_str()), 0) << name;
  }
  void range(const std::vector<std::pair<int, double>> &t, double lo, double up, const char *name) {
    Terms l(t);
    EXPECT_EQ(TVKaddrangeconstr(m, l.n(), l.ind.data(), l.val.data(), lo, up, nm(name).c_str()), 0) << name;
  }
  void update() { ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgeterrormsg(TVKgetenv(m)); }
  void set(const char *attr, double v) { EXPECT_EQ(TVKsetdblattr(m, attr, v), 0) << attr; }
  void set(const char *attr, int v) { EXPECT_EQ(TVKsetintattr(m, attr, v), 0) << attr; }
  // coef x1 x2 + the linear terms, sense rhs.
  void bilinear(const std::vector<std::pair<int, double>> &t, int x1, int x2, char sense, double coef, double rhs,
                const char *name) {
    Terms l(t);
    if (lp) {
      double v = coef;
      EXPECT_EQ(TVKaddqconstr(m, l.n(), l.ind.data(), l.val.data(), 1, &x1, &x2, &v, sense, rhs, nm(name).c_str()), 0)
          << name;
      return;
    }
    tvk::Model *model = reinterpret_cast<tvk::Model *>(m);
    EXPECT_EQ(tvk::addconstrinternal(model->env, model, l.n(), l.n() ? l.ind.data() : nullptr,
                                     l.n() ? l.val.data() : nullptr, x1, x2, sense, coef, rhs, nm(name).c_str(), 0),
              0)
        << name;
  }
};

inline void emptymodel(Builder &) {}

// Minimisation over rows of the three senses, a '>' row with negative
// entries, an objective constant, a column without entries, values that
// need all 17 digits, and rows named OBJ and OBJ_1.
inline void linearmin(Builder &b) {
  int x = b.var(1, 0, INF, 'C', "x");
  int y = b.var(1.0 / 3, -INF, 4, 'C', "y");
  int z = b.var(-2.5, 0, 10, 'C', "z");
  b.var(0, 0, INF, 'C', "w");
  int v = b.var(7e-12, -2, 3, 'C', "v");
  b.row({{x, 1}, {y, 2}}, '<', 4, "lim");
  b.row({{x, -1}, {y, -0.1}, {v, 3}}, '>', -1.75, "need");
  b.row({{x, 1}, {z, 1}}, '=', 3, "cap");
  b.row({{x, 1}, {v, 1e-3}}, '<', 0, "zero");
  // Rows named as the objective row would be: the objective takes
  // another name.
  b.row({{z, 2}}, '>', 0.1, "OBJ");
  b.row({{y, 1}}, '<', 2, "OBJ_1");
  b.update();
  b.set("ObjCon", 5.5);
}

// Maximisation with two-sided rows: ranges become equality rows with a
// range column; a range without finite upper value is a '>' row.
inline void linearmaxranges(Builder &b) {
  b.set("ModelSense", -1);
  int x = b.var(3, 0, 8, 'C', "x");
  int y = b.var(-2, -5, INF, 'C', "y");
  int z = b.var(0.25, 0, INF, 'C', "z");
  b.range({{x, 1}, {y, 1}}, 1, 5, "rg1");
  b.range({{y, 2}, {z, -1}}, -2, -2, "rg2");
  b.range({{x, 1}, {z, 1}}, 2, INF, "rg3");
  b.row({{x, -1}, {z, -2}}, '>', -9, "ge");
  b.update();
  b.set("ObjCon", -3.0);
}

// Every bound class the writer tells apart, with integer runs opened and
// closed between the columns.
inline void bounds(Builder &b) {
  struct Col {
    const char *name;
    char type;
    double lb, ub;
  } cols[] = {
      {"free", 'C', -INF, INF},   {"fixed", 'C', 2.5, 2.5}, {"lower", 'C', -3, INF},    {"upper", 'C', 0, 6},
      {"miup", 'C', -INF, 6},     {"negup", 'C', 0, -5},    {"minegup", 'C', -INF, -5}, {"i0inf", 'I', 0, INF},
      {"i2to7", 'I', 2, 7},       {"im3inf", 'I', -3, INF}, {"imiup", 'I', -INF, 4},    {"ifree", 'I', -INF, INF},
      {"i01", 'I', 0, 1},         {"ineg", 'I', 0, -2},     {"ifix", 'I', 3, 3},        {"c1", 'C', 1, 2},
      {"bin", 'B', 0, 1},         {"bfix1", 'B', 1, 1},     {"bfix0", 'B', 0, 0},       {"sc05", 'S', 0, 5},
      {"sc25", 'S', 2, 5},        {"scinf", 'S', 0, INF},   {"scfix", 'S', 3, 3},       {"si08", 'N', 0, 8},
      {"si1inf", 'N', 1, INF},    {"sifix", 'N', 4, 4},     {"c2", 'C', 0, INF},        {"scminf", 'S', -INF, 5},
      {"scfree", 'S', -INF, INF}, {"siminf", 'N', -INF, 3}, {"sineg", 'N', -2, 6},
      // Zero lower bounds of either sign below a negative upper bound.
      {"scnegup", 'S', 0, -3},    {"sinegup", 'N', -0.0, -1}, {"scmz", 'S', -0.0, -2.5},  {"cmzneg", 'C', -0.0, -4},
      {"simzinf", 'N', -0.0, INF}, {"scmz4", 'S', -0.0, 4},   {"scupmz", 'S', 0, -0.0},   {"scmzmz", 'S', -0.0, -0.0},
  };
  int k = 0;
  for (const Col &c : cols) b.var(0.5 * k++, c.lb, c.ub, c.type, c.name);
  b.row({{0, 1}, {7, 2}, {16, 1}, {19, 1}, {23, -1}}, '<', 10, "r");
  b.update();
}

// Objective terms 0.5 x^2 + 3 x y - 1.25 y^2 + z^2 (added in pieces, one
// pair given in both orders), minimised or maximised.
inline void quadobj(Builder &b, int sense) {
  b.set("ModelSense", sense);
  int x = b.var(1, 0, INF, 'C', "x");
  int y = b.var(-1, -INF, INF, 'C', "y");
  int z = b.var(0, 0, 4, 'C', "z");
  int qr[] = {x, x, y, y, z}, qc[] = {x, y, x, y, z};
  double qv[] = {0.5, 1, 2, -1.25, 1};
  EXPECT_EQ(TVKaddqpterms(b.m, 5, qr, qc, qv), 0);
  b.row({{x, 1}, {y, 1}, {z, 1}}, '>', 1, "r");
  b.update();
  b.set("ObjCon", 2.0);
}
inline void quadmin(Builder &b) { quadobj(b, 1); }
inline void quadmax(Builder &b) { quadobj(b, -1); }

// Quadratic constraints of every sense and bilinear constraints (through
// the internal builder the MPS reader uses; quadratic ones for LP), between
// linear rows.
inline void quadcons(Builder &b) {
  int x = b.var(1, 0, INF, 'C', "x");
  int y = b.var(1, -2, 3, 'C', "y");
  int z = b.var(0, 0, INF, 'C', "z");
  b.row({{x, 1}, {y, 1}}, '<', 10, "lin1");
  auto qc = [&](std::vector<std::pair<int, double>> lin, std::vector<std::tuple<int, int, double>> q, char s,
                double rhs, const char *name) {
    Terms l(lin);
    std::vector<int> qr, qcol;
    std::vector<double> qv;
    for (auto [i, j, v] : q) qr.push_back(i), qcol.push_back(j), qv.push_back(v);
    EXPECT_EQ(TVKaddqconstr(b.m, l.n(), l.ind.data(), l.val.data(), static_cast<int>(qv.size()), qr.data(), qcol.data(),
                            qv.data(), s, rhs, b.nm(name).c_str()),
              0)
        << name;
  };
  qc({{x, 1}, {y, 2}}, {{x, x, 3}, {x, y, 4}, {z, z, 0.5}}, '<', 5, "qlt");
  qc({}, {{y, y, 1}, {z, x, -2}}, '>', -1, "qgt");
  qc({{z, -1}}, {{x, y, 1.5}}, '=', 0, "qeq");
  b.bilinear({{z, 1}}, x, y, '=', 2, 1, "bil1");
  b.bilinear({}, y, z, '>', -0.5, 0.25, "bil2");
  b.row({{z, 1}}, '>', 1, "lin2");
  b.update();
}

inline void sos(Builder &b) {
  for (const char *n : {"a", "b", "c", "d", "e", "f", "g"}) b.var(1, 0, 10, 'C', n);
  // Type 1, type 2, one over columns out of order, and one without members.
  int types[] = {1, 2, 1, 2};
  int beg[] = {0, 3, 7, 10};
  int ind[] = {0, 1, 2, 3, 4, 5, 6, 6, 0, 3};
  double wt[] = {1, 2, 3, 0.5, 1.5, 2.25, 4, -1, 2, 10};
  EXPECT_EQ(TVKaddsos(b.m, 4, 10, types, beg, ind, wt), 0);
  b.row({{0, 1}, {6, 1}}, '<', 4, "r");
  b.update();
}

inline void indicators(Builder &b) {
  int x = b.var(1, 0, 10, 'C', "x");
  int y = b.var(2, -INF, 5, 'C', "y");
  int b1 = b.var(0, 0, 1, 'B', "b1");
  int b2 = b.var(0, 0, 1, 'B', "b2");
  b.row({{x, 1}, {y, 1}}, '<', 8, "plain");
  auto ind = [&](const char *name, int bin, int val, std::vector<std::pair<int, double>> t, char s, double rhs) {
    Terms l(t);
    EXPECT_EQ(TVKaddgenconstrIndicator(b.m, b.nm(name).c_str(), bin, val, l.n(), l.ind.data(), l.val.data(), s, rhs), 0)
        << name;
  };
  ind("ilt", b1, 1, {{x, 1}, {y, 2}}, '<', 4);
  ind("igt", b2, 0, {{x, 1}, {y, -1}}, '>', -1);
  ind("ieq", b1, 0, {{x, 3}}, '=', 0);
  b.update();
}

// Piecewise-linear objectives: a convex one, one with a jump, a one-piece
// term over the bounds (a linear cost with an intercept), one on a free
// variable and one infinite up to its second point; next to a linear
// objective coefficient.
inline void pwlobj(Builder &b, int sense) {
  b.set("ModelSense", sense);
  int x = b.var(0, 0, 3, 'C', "x");
  int y = b.var(0, 0, 2, 'C', "y");
  int z = b.var(0, 0, 4, 'C', "z");
  int f = b.var(0, -INF, INF, 'C', "f");
  int l = b.var(1.5, 0, 1, 'C', "l");
  int g = b.var(0, 0, 3, 'C', "g");
  b.update();
  auto pts = [&](int j, std::vector<double> px, std::vector<double> py) {
    EXPECT_EQ(TVKsetpwlobj(b.m, j, static_cast<int>(px.size()), px.data(), py.data()), 0) << j;
  };
  pts(x, {0, 1, 3}, {0, 2.0 * sense, 3.0 * sense});
  pts(y, {0, 1, 1, 2}, {0, 5, 2, 2});
  pts(z, {0, 4}, {1, 9});
  pts(f, {-1, 0, 2}, {5.0 * sense, 0, 4.0 * sense});
  pts(g, {0, 1, 3}, {1e30 * sense, 2.0 * sense, 1.0 * sense});
  b.row({{x, 1}, {y, 1}, {z, 1}, {f, 1}, {l, 1}}, '<', 6, "r");
  b.update();
  b.set("ObjCon", 0.5);
}
inline void pwlmin(Builder &b) { pwlobj(b, 1); }
inline void pwlmax(Builder &b) { pwlobj(b, -1); }

// Every general-constraint kind the writer writes (indicators aside), with
// and without constants and options.
inline void genconstrs(Builder &b) {
  int a = b.var(0, -10, 10, 'C', "a");
  int c = b.var(0, 0, 5, 'C', "c");
  int r = b.var(1, -INF, INF, 'C', "r");
  int p = b.var(0, 0, 1, 'B', "p");
  int q = b.var(0, 0, 1, 'B', "q");
  int s = b.var(0, 0, 1, 'B', "s");
  int pos = b.var(0, 0.5, 10, 'C', "pos");
  // A column whose name reads as the constant of a MAX item line.
  EXPECT_EQ(TVKaddvar(b.m, 0, nullptr, nullptr, 0, 0, 1, 'C', "1.5"), 0);
  int two[] = {a, c}, bins[] = {q, s};
  auto ok = [](int rc, const char *what) { EXPECT_EQ(rc, 0) << what; };
  TVKmodel *m = b.m;
  ok(TVKaddgenconstrMax(m, b.nm("mx").c_str(), r, 2, two, 1.5), "max");
  ok(TVKaddgenconstrMax(m, b.nm("mxnc").c_str(), r, 2, two, -INF), "max without constant");
  ok(TVKaddgenconstrMax(m, b.nm("mxc").c_str(), r, 0, nullptr, 5), "max of a constant");
  ok(TVKaddgenconstrMin(m, b.nm("mn").c_str(), r, 1, &a, 4), "min");
  ok(TVKaddgenconstrMin(m, b.nm("mnnc").c_str(), r, 2, two, INF), "min without constant");
  ok(TVKaddgenconstrAbs(m, b.nm("ab").c_str(), r, a), "abs");
  ok(TVKaddgenconstrAnd(m, b.nm("an").c_str(), p, 2, bins), "and");
  ok(TVKaddgenconstrOr(m, b.nm("or").c_str(), p, 2, bins), "or");
  const char *norms[] = {"n0", "n1", "n2", "ninf"};
  double which[] = {0, 1, 2, INF};
  for (int k = 0; k < 4; k++) ok(TVKaddgenconstrNorm(m, b.nm(norms[k]).c_str(), r, 2, two, which[k]), norms[k]);
  // r = 2 a + sin(c), as a tree with parents before children.
  int op[] = {TVK_OPCODE_PLUS,     TVK_OPCODE_MULTIPLY, TVK_OPCODE_CONSTANT,
              TVK_OPCODE_VARIABLE, TVK_OPCODE_SIN,      TVK_OPCODE_VARIABLE};
  double data[] = {-1, -1, 2, static_cast<double>(a), -1, static_cast<double>(c)};
  int parent[] = {-1, 0, 1, 1, 0, 4};
  ok(TVKaddgenconstrNL(m, b.nm("nl").c_str(), r, 6, op, data, parent), "nl");
  double px[] = {-10, 0, 0, 10}, py[] = {1, 2, 3, -0.5};
  ok(TVKaddgenconstrPWL(m, b.nm("pw").c_str(), a, c, 4, px, py), "pwl");
  double poly[] = {1, 0, -3.5, 0.125};
  ok(TVKaddgenconstrPoly(m, b.nm("po").c_str(), a, r, 4, poly, "FuncPieces=3 FuncPieceError=0.5"), "poly");
  double zeros[] = {0, 0};
  ok(TVKaddgenconstrPoly(m, b.nm("pz").c_str(), a, r, 2, zeros, nullptr), "poly of zeros");
  ok(TVKaddgenconstrExp(m, b.nm("ex").c_str(), a, r, "FuncNonlinear=1"), "exp");
  ok(TVKaddgenconstrExpA(m, b.nm("ea").c_str(), a, r, 2.5, "FuncPieces=2 FuncPieceLength=0.1"), "expa");
  ok(TVKaddgenconstrLog(m, b.nm("lg").c_str(), pos, r, nullptr), "log");
  ok(TVKaddgenconstrLogA(m, b.nm("la").c_str(), pos, r, 10, "FuncPieceRatio=0.25"), "loga");
  ok(TVKaddgenconstrPow(m, b.nm("pw2").c_str(), pos, r, 0.5, "FuncNonlinear=0"), "pow");
  ok(TVKaddgenconstrSin(m, b.nm("si").c_str(), a, r, nullptr), "sin");
  ok(TVKaddgenconstrCos(m, b.nm("co").c_str(), a, r, nullptr), "cos");
  ok(TVKaddgenconstrTan(m, b.nm("ta").c_str(), c, r, nullptr), "tan");
  ok(TVKaddgenconstrLogistic(m, b.nm("lo").c_str(), a, r, "FuncPieces=-1"), "logistic");
  b.row({{a, 1}, {c, 1}}, '<', 7, "r");
  b.update();
}

// Lazy levels in the order of the writer's groups (ordinary rows first).
inline void lazy(Builder &b) {
  int x = b.var(1, 0, 10, 'C', "x");
  int y = b.var(1, 0, 10, 'C', "y");
  const char *names[] = {"r0", "r1", "l1", "l2a", "l2b", "l3", "cut"};
  for (int i = 0; i < 7; i++) b.row({{x, 1.0 + i}, {y, 1}}, i % 2 ? '>' : '<', i, names[i]);
  b.update();
  int lz[] = {0, 0, 1, 2, 2, 3, -1};
  EXPECT_EQ(TVKsetintattrarray(b.m, "Lazy", 0, 7, lz), 0);
  b.update();
}

// Scenarios changing objective coefficients, right-hand sides and bounds
// of every kind the writer distinguishes, and one changing nothing; a row
// named OBJ moves the objective row's name in the scenarios too.
inline void scenarios(Builder &b, int sense) {
  b.set("ModelSense", sense);
  int x = b.var(1, 0, 10, 'C', "x");
  int y = b.var(2, -5, 5, 'C', "y");
  int z = b.var(-1, 0, INF, 'C', "z");
  b.row({{x, 1}, {y, 1}}, '<', 4, "OBJ");
  b.row({{y, 1}, {z, 1}}, '>', 1, "r2");
  b.update();
  TVKmodel *m = b.m;
  TVKenv *e = TVKgetenv(m);
  b.set("NumScenarios", 3);
  auto list = [&](const char *attr, std::vector<int> ind, std::vector<double> val) {
    EXPECT_EQ(TVKsetdblattrlist(m, attr, static_cast<int>(ind.size()), ind.data(), val.data()), 0) << attr;
  };
  EXPECT_EQ(TVKsetintparam(e, "ScenarioNumber", 0), 0);
  EXPECT_EQ(TVKsetstrattr(m, "ScenNName", b.nm("first").c_str()), 0);
  list("ScenNObj", {x, z}, {3, 0});
  list("ScenNRHS", {1}, {-2.5});
  list("ScenNLB", {x, y}, {1, -INF});
  list("ScenNUB", {x, z}, {1, 7});
  EXPECT_EQ(TVKsetintparam(e, "ScenarioNumber", 1), 0);
  EXPECT_EQ(TVKsetstrattr(m, "ScenNName", b.nm("empty").c_str()), 0);
  EXPECT_EQ(TVKsetintparam(e, "ScenarioNumber", 2), 0);
  EXPECT_EQ(TVKsetstrattr(m, "ScenNName", b.nm("third").c_str()), 0);
  list("ScenNRHS", {0, 1}, {6, 0});
  list("ScenNLB", {y, z}, {-INF, 2});
  list("ScenNUB", {y, x}, {INF, INF});
  EXPECT_EQ(TVKsetintparam(e, "ScenarioNumber", 0), 0);
  b.update();
}
inline void scenmin(Builder &b) { scenarios(b, 1); }
inline void scenmax(Builder &b) { scenarios(b, -1); }

// Several objectives with their priorities, weights, tolerances, constants
// and names; one objective without coefficients.
inline void multiobj(Builder &b, int sense) {
  b.set("ModelSense", sense);
  int x = b.var(1, 0, 10, 'C', "x");
  int y = b.var(0, -5, 5, 'I', "y");
  int z = b.var(0, 0, INF, 'C', "z");
  b.row({{x, 1}, {y, 1}, {z, 1}}, '<', 8, "r");
  b.update();
  TVKmodel *m = b.m;
  TVKenv *e = TVKgetenv(m);
  b.set("NumObj", 3);
  struct Obj {
    const char *name;
    std::vector<std::pair<int, double>> terms;
    int priority;
    double weight, abstol, reltol, con;
  } objs[] = {
      {"cost", {{x, 1}, {y, -2.5}}, 2, 1, 0.5, 0.01, 3},
      {"time", {{z, 1.0 / 3}}, 1, -0.75, 1e-6, 0, -1.5},
      {"none", {}, 1, 2, 0, 0.1, 0},
  };
  for (int o = 0; o < 3; o++) {
    const Obj &ob = objs[o];
    EXPECT_EQ(TVKsetintparam(e, "ObjNumber", o), 0);
    Terms t(ob.terms);
    if (t.n() > 0) {
      EXPECT_EQ(TVKsetdblattrlist(m, "ObjN", t.n(), t.ind.data(), t.val.data()), 0) << o;
    }
    b.set("ObjNPriority", ob.priority);
    b.set("ObjNWeight", ob.weight);
    b.set("ObjNAbsTol", ob.abstol);
    b.set("ObjNRelTol", ob.reltol);
    b.set("ObjNCon", ob.con);
    EXPECT_EQ(TVKsetstrattr(m, "ObjNName", b.nm(ob.name).c_str()), 0) << o;
  }
  EXPECT_EQ(TVKsetintparam(e, "ObjNumber", 0), 0);
  b.update();
}
inline void multimin(Builder &b) { multiobj(b, 1); }
inline void multimax(Builder &b) { multiobj(b, -1); }

// The kinds together, where they meet: a maximisation with a range row,
// lazy rows, a quadratic objective and constraint, a bilinear constraint,
// an SOS, an indicator, a piecewise-linear term and a general constraint.
inline void mixed(Builder &b) {
  b.set("ModelSense", -1);
  int x = b.var(1, 0, 10, 'C', "x");
  int y = b.var(-1, -3, 3, 'I', "y");
  int z = b.var(0, 0, 4, 'C', "z");
  int u = b.var(0, 0, 1, 'B', "u");
  int s = b.var(2, 0, 6, 'S', "s");
  b.update();
  b.row({{x, 1}, {y, 1}}, '<', 9, "base");
  b.range({{x, 1}, {z, 1}}, 1, 3, "band");
  b.row({{y, 2}, {s, -1}}, '>', -4, "lazyrow");
  int qr[] = {x}, qc[] = {z};
  double qv[] = {-1};
  EXPECT_EQ(TVKaddqpterms(b.m, 1, qr, qc, qv), 0);
  int ql[] = {y};
  double qlv[] = {1};
  int qqr[] = {x}, qqc[] = {x};
  double qqv[] = {2};
  EXPECT_EQ(TVKaddqconstr(b.m, 1, ql, qlv, 1, qqr, qqc, qqv, '<', 30, b.nm("quad").c_str()), 0);
  b.bilinear({}, x, y, '<', 1, 5, "bil");
  int sind[] = {x, z, s}, sbeg[] = {0}, stype[] = {2};
  double swt[] = {1, 2, 3};
  EXPECT_EQ(TVKaddsos(b.m, 1, 3, stype, sbeg, sind, swt), 0);
  double px[] = {0, 2, 4}, py[] = {0, -1, -5};
  EXPECT_EQ(TVKsetpwlobj(b.m, z, 3, px, py), 0);
  // An MPS file holds indicators in a section after the other general
  // constraints, an LP file in the constraints before them: each is read
  // back in its file's order.
  int ops[] = {y, z};
  int ii[] = {x, z};
  double iv[] = {1, -1};
  auto indicator = [&] { EXPECT_EQ(TVKaddgenconstrIndicator(b.m, b.nm("ind").c_str(), u, 1, 2, ii, iv, '>', 0.5), 0); };
  if (b.lp) indicator();
  EXPECT_EQ(TVKaddgenconstrMax(b.m, b.nm("mx").c_str(), x, 2, ops, 0), 0);
  if (!b.lp) indicator();
  b.update();
  int lz[] = {0, 0, 2};
  EXPECT_EQ(TVKsetintattrarray(b.m, "Lazy", 0, 3, lz), 0);
  b.update();
}

struct Case {
  const char *name;
  void (*build)(Builder &);
};
inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

inline const Case cases[] = {
    {"Empty", emptymodel},
    {"LinearMin", linearmin},
    {"LinearMaxRanges", linearmaxranges},
    {"Bounds", bounds},
    {"QuadMin", quadmin},
    {"QuadMax", quadmax},
    {"QuadConstrs", quadcons},
    {"Sos", sos},
    {"Indicators", indicators},
    {"PwlMin", pwlmin},
    {"PwlMax", pwlmax},
    {"GenConstrs", genconstrs},
    {"Lazy", lazy},
    {"ScenariosMin", scenmin},
    {"ScenariosMax", scenmax},
    {"Mixed", mixed},
    {"MultiObjMin", multimin},
    {"MultiObjMax", multimax},
};

inline const Case &casenamed(const char *name) {
  for (const Case &c : cases)
    if (std::strcmp(c.name, name) == 0) return c;
  return cases[0];
}

// A way of writing the cases: the file name (its type and compression),
// whether names are long, and whether the file keeps them.
struct Variant {
  const char *name;
  const char *file;
  bool longnames;
  bool names;
};
inline void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

}  // namespace tvktest
