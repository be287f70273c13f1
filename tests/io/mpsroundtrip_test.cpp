// Models built through the model calls, written as MPS files (free layout
// with long names, fixed layout with short names, gzip-compressed, and REW
// with default names), read back and compared element by element.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../runtime/failalloc.h"
#include "samemodel.h"
#include "env/env.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "torvek_c.h"

namespace {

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
};

void emptymodel(Builder &) {}

// Minimisation over rows of the three senses, a '>' row with negative
// entries, an objective constant, a column without entries, values that
// need all 17 digits, and rows named OBJ and OBJ_1.
void linearmin(Builder &b) {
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
void linearmaxranges(Builder &b) {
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
void bounds(Builder &b) {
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
void quadobj(Builder &b, int sense) {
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
void quadmin(Builder &b) { quadobj(b, 1); }
void quadmax(Builder &b) { quadobj(b, -1); }

// Quadratic constraints of every sense and bilinear constraints (through
// the internal builder the MPS reader uses), between linear rows.
void quadcons(Builder &b) {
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
  tvk::Model *model = reinterpret_cast<tvk::Model *>(b.m);
  int bl[] = {z};
  double bv[] = {1};
  EXPECT_EQ(tvk::addconstrinternal(model->env, model, 1, bl, bv, x, y, '=', 2, 1, b.nm("bil1").c_str(), 0), 0);
  EXPECT_EQ(
      tvk::addconstrinternal(model->env, model, 0, nullptr, nullptr, y, z, '>', -0.5, 0.25, b.nm("bil2").c_str(), 0),
      0);
  b.row({{z, 1}}, '>', 1, "lin2");
  b.update();
}

void sos(Builder &b) {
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

void indicators(Builder &b) {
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
void pwlobj(Builder &b, int sense) {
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
void pwlmin(Builder &b) { pwlobj(b, 1); }
void pwlmax(Builder &b) { pwlobj(b, -1); }

// Every general-constraint kind the writer writes (indicators aside), with
// and without constants and options.
void genconstrs(Builder &b) {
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
void lazy(Builder &b) {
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
void scenarios(Builder &b, int sense) {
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
void scenmin(Builder &b) { scenarios(b, 1); }
void scenmax(Builder &b) { scenarios(b, -1); }

// Several objectives with their priorities, weights, tolerances, constants
// and names; one objective without coefficients.
void multiobj(Builder &b, int sense) {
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
void multimin(Builder &b) { multiobj(b, 1); }
void multimax(Builder &b) { multiobj(b, -1); }

// The kinds together, where they meet: a maximisation with a range row,
// lazy rows, a quadratic objective and constraint, a bilinear constraint,
// an SOS, an indicator, a piecewise-linear term and a general constraint.
void mixed(Builder &b) {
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
  tvk::Model *model = reinterpret_cast<tvk::Model *>(b.m);
  EXPECT_EQ(tvk::addconstrinternal(model->env, model, 0, nullptr, nullptr, x, y, '<', 1, 5, b.nm("bil").c_str(), 0), 0);
  int sind[] = {x, z, s}, sbeg[] = {0}, stype[] = {2};
  double swt[] = {1, 2, 3};
  EXPECT_EQ(TVKaddsos(b.m, 1, 3, stype, sbeg, sind, swt), 0);
  double px[] = {0, 2, 4}, py[] = {0, -1, -5};
  EXPECT_EQ(TVKsetpwlobj(b.m, z, 3, px, py), 0);
  // The file holds indicators in a section after the other general
  // constraints, so they are read back after them.
  int ops[] = {y, z};
  EXPECT_EQ(TVKaddgenconstrMax(b.m, b.nm("mx").c_str(), x, 2, ops, 0), 0);
  int ii[] = {x, z};
  double iv[] = {1, -1};
  EXPECT_EQ(TVKaddgenconstrIndicator(b.m, b.nm("ind").c_str(), u, 1, 2, ii, iv, '>', 0.5), 0);
  b.update();
  int lz[] = {0, 0, 2};
  EXPECT_EQ(TVKsetintattrarray(b.m, "Lazy", 0, 3, lz), 0);
  b.update();
}

struct Case {
  const char *name;
  void (*build)(Builder &);
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Case cases[] = {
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

const Case &casenamed(const char *name) {
  for (const Case &c : cases)
    if (std::strcmp(c.name, name) == 0) return c;
  return cases[0];
}

// ---- Variants ---------------------------------------------------------------------------------

struct Variant {
  const char *name;
  const char *file;
  bool longnames;
  bool names;  // the file keeps the names
};
void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

const Variant variants[] = {
    {"Free", "m.mps", true, true},
    {"Fixed", "m.mps", false, true},
    {"Gzip", "m.mps.gz", true, true},
    {"Rew", "m.rew", false, false},
};

// ---- Comparing --------------------------------------------------------------------------------

// Everything the model holds, element by element, and the fingerprint.
void samemodel(TVKmodel *ha, TVKmodel *hb, bool names) {
  for (const std::string &d : tvktest::modeldifferences(ha, hb, names)) ADD_FAILURE() << d;
}

// The written lines of the sections with fixed columns hold their fields
// there when every name is short.
void fixedcolumns(const std::string &text) {
  std::istringstream in(text);
  std::string line, section;
  auto field = [&](size_t from, size_t to) {
    std::string f = line.size() >= from ? line.substr(from - 1, to - from + 1) : "";
    size_t a = f.find_first_not_of(' '), b = f.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : f.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    if (line[0] != ' ') {
      section = line.substr(0, line.find(' '));
      continue;
    }
    std::istringstream tok(line);
    std::vector<std::string> t;
    for (std::string w; tok >> w;) t.push_back(w);
    if (section == "ROWS") {
      EXPECT_EQ(field(2, 3), t[0]) << line;
      EXPECT_EQ(field(5, 12), t[1]) << line;
    } else if ((section == "COLUMNS" && t[1] != "'MARKER'") || section == "RHS") {
      EXPECT_EQ(field(5, 12), t[0]) << line;
      EXPECT_EQ(field(15, 22), t[1]) << line;
      EXPECT_EQ(field(25, line.size()), t[2]) << line;
    } else if (section == "BOUNDS") {
      EXPECT_EQ(field(2, 3), t[0]) << line;
      EXPECT_EQ(field(5, 12), t[1]) << line;
      EXPECT_EQ(field(15, 22), t[2]) << line;
      if (t.size() > 3) {
        EXPECT_EQ(field(25, line.size()), t[3]) << line;
      }
    }
  }
}

std::string slurp(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- The round trip ------------------------------------------------------------------------------

// A started environment and a folder for the files of one test.
class EnvAndFolder : public ::testing::Test {
 protected:
  TVKenv *h = nullptr;
  std::string dir;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    char tmpl[] = "/tmp/tvkmpsrtXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    TVKfreeenv(h);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

class MpsRoundTrip : public EnvAndFolder, public ::testing::WithParamInterface<std::tuple<Case, Variant>> {};

TEST_P(MpsRoundTrip, ReadBackHoldsTheSameModel) {
  const auto &[c, v] = GetParam();
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, v.longnames ? "round_trip_model" : "rt", 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  Builder bld{a, v.longnames};
  c.build(bld);
  ASSERT_FALSE(HasFailure()) << "the model could not be built";
  std::string path = dir + "/" + v.file;
  int rc = TVKwrite(a, path.c_str());
  ASSERT_EQ(rc, 0) << TVKgeterrormsg(h) << " / " << TVKgeterrormsg(TVKgetenv(a));
  if (!v.longnames && v.names) fixedcolumns(slurp(path));
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h) << "\n" << slurp(path);
  samemodel(a, b, v.names);
  if (HasFailure() && !std::string(v.file).ends_with(".gz")) ADD_FAILURE() << "the file:\n" << slurp(path);
  TVKfreemodel(a);
  TVKfreemodel(b);
}

INSTANTIATE_TEST_SUITE_P(Models, MpsRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(variants)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Variant>> &info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

using ModelDifferences = EnvAndFolder;

// The comparison the round trips (and the round-trip fuzz target) rely on
// names each element that differs: one upper bound, one coefficient and
// one row name changed in a copy; names count only when asked for.
TEST_F(ModelDifferences, NameWhatDiffers) {
  TVKmodel *m[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; k++) {
    ASSERT_EQ(TVKnewmodel(h, &m[k], "d", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    Builder bld{m[k], false};
    int x = bld.var(1, 0, k ? 5 : 4, 'C', "x");
    int y = bld.var(2, 0, 1, 'I', "y");
    bld.row({{x, 1}, {y, k ? 3.0 : 2.0}}, '<', 4, k ? "r" : "s");
    bld.update();
  }
  std::vector<std::string> found = tvktest::modeldifferences(m[0], m[1], false);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], "ub: [4 1] vs [5 1]");
  EXPECT_EQ(found[1], "row 0: {0:1 1:2} vs {0:1 1:3}");
  EXPECT_EQ(found[2].rfind("Fingerprint: ", 0), 0u) << found[2];
  std::vector<std::string> named = tvktest::modeldifferences(m[0], m[1], true);
  EXPECT_NE(std::find(named.begin(), named.end(), "name of row 0: \"s\" vs \"r\""), named.end());
  EXPECT_TRUE(tvktest::modeldifferences(m[0], m[0], true).empty());
  TVKfreemodel(m[0]);
  TVKfreemodel(m[1]);
}

using MpsRoundTripNames = EnvAndFolder;

// The names of the ROWS section of a file.
std::vector<std::string> rownames(const std::string &text) {
  size_t from = text.find("ROWS\n"), to = text.find("COLUMNS\n");
  std::istringstream in(text.substr(from, to - from));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string type, name;
    if (line[0] == ' ' && fields >> type >> name) rows.push_back(name);
  }
  return rows;
}

// Names the writer cannot use are replaced by default names, which must
// not meet the names kept by other kinds of rows: a linear row name with a
// blank makes every linear row c0, c1, ..., so the indicator named c1 and
// the quadratic constraint named c0 are written with default names too,
// and then the bilinear constraint named qc0.
TEST_F(MpsRoundTripNames, DefaultNamesNeverMeetKeptNames) {
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, "names", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Builder bld{a, false};
  int x = bld.var(1, 0, 10, 'C', "x");
  int y = bld.var(2, 0, 10, 'C', "y");
  int u = bld.var(0, 0, 1, 'B', "u");
  bld.row({{x, 1}}, '<', 4, "has blank");
  bld.row({{x, 1}, {y, 1}}, '=', 3, "r2");
  Terms t({{y, 1}});
  EXPECT_EQ(TVKaddgenconstrIndicator(a, "c1", u, 1, t.n(), t.ind.data(), t.val.data(), '>', 1), 0);
  int qi[] = {x};
  double qv[] = {1};
  EXPECT_EQ(TVKaddqconstr(a, 0, nullptr, nullptr, 1, qi, qi, qv, '<', 9, "c0"), 0);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(a);
  EXPECT_EQ(tvk::addconstrinternal(model->env, model, 0, nullptr, nullptr, x, y, '<', 1, 5, "qc0", 0), 0);
  bld.update();
  std::string path = dir + "/m.mps";
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  EXPECT_EQ(rownames(slurp(path)), (std::vector<std::string>{"OBJ", "c0", "c1", "gen0", "qc0", "bilin0"}));
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h);
  samemodel(a, b, false);
  // The model keeps its own names.
  EXPECT_STREQ(model->pdata->constrnames[0], "has blank");
  EXPECT_STREQ(model->pdata->qconstrnames[0], "c0");
  EXPECT_STREQ(model->pdata->bilinnames[0], "qc0");
  EXPECT_STREQ(model->pdata->genconstrs[0]->name, "c1");
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// Objective rows take the objectives' names only where no constraint and
// no other objective has them: the first is named like the constraint,
// the third like the second, and the second as the first would be named
// without a name of its own.
TEST_F(MpsRoundTripNames, ObjectiveRowsNeverMeetOtherRows) {
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, "objs", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Builder bld{a, false};
  int x = bld.var(1, 0, 10, 'C', "x");
  int y = bld.var(2, 0, 10, 'C', "y");
  bld.row({{x, 1}, {y, 1}}, '<', 4, "r");
  bld.update();
  bld.set("NumObj", 3);
  const char *names[] = {"r", "OBJ0", "OBJ0"};
  for (int o = 0; o < 3; o++) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(a), "ObjNumber", o), 0);
    double v = o + 1.0;
    EXPECT_EQ(TVKsetdblattrlist(a, "ObjN", 1, o == 1 ? &y : &x, &v), 0);
    EXPECT_EQ(TVKsetstrattr(a, "ObjNName", names[o]), 0);
  }
  ASSERT_EQ(TVKsetintparam(TVKgetenv(a), "ObjNumber", 0), 0);
  bld.update();
  std::string path = dir + "/m.mps";
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  EXPECT_EQ(rownames(slurp(path)), (std::vector<std::string>{"OBJ0_1", "OBJ0", "OBJ2", "r"}));
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h);
  samemodel(a, b, false);
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// Names of the longest allowed length survive, and two of them that
// differ only in their last character stay two columns; an unnamed general
// constraint is written under its default name.
TEST_F(MpsRoundTripNames, LongestNamesAndUnnamedGeneralConstraints) {
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, "long", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Builder bld{a, false};
  std::string base(254, 'v');
  int x = bld.var(1, 0, 10, 'C', (base + "a").c_str());
  int y = bld.var(2, 0, 10, 'C', (base + "b").c_str());
  bld.row({{x, 1}, {y, 1}}, '<', 4, "r");
  EXPECT_EQ(TVKaddgenconstrAbs(a, nullptr, x, y), 0);
  bld.update();
  std::string path = dir + "/m.mps";
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(b, "NumVars", &n), 0);
  EXPECT_EQ(n, 2);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(b, "VarName", 1, &name), 0);
  EXPECT_EQ(std::string(name), base + "b");
  ASSERT_EQ(TVKgetstrattrelement(b, "GenConstrName", 0, &name), 0);
  EXPECT_STREQ(name, "GC0");
  samemodel(a, b, false);
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// Names may hold a carriage return, vertical tab or form feed where a
// field does not end a line; written at the end of a line it would be cut
// off as trailing white space. Such a kind (here the rows, then the
// columns) is written with default names and the model reads back whole.
TEST_F(MpsRoundTripNames, WhiteSpaceInNamesGivesDefaultNames) {
  std::string in = dir + "/in.mps", out = dir + "/out.mps";
  std::ofstream(in) << "NAME t\nROWS\n N obj\n L \r  more\n G a\fb\nCOLUMNS\n    x\v obj 1 a\fb 1\n"
                       "    y obj 2\nRHS\n    rhs a\fb 1\nSCENARIOS 1\n NAME s\n RHS\n    rhs a\fb 2\nENDATA\n";
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKreadmodel(h, in.c_str(), &a), 0) << TVKgeterrormsg(h);
  const tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(a)->pdata;
  ASSERT_EQ(pd->numconstrs, 2);
  EXPECT_STREQ(pd->constrnames[0], "\r  more");
  EXPECT_STREQ(pd->varnames[0], "x\v");
  // A trailing vertical tab that a host gives a scenario name would be cut
  // by the reader.
  ASSERT_EQ(TVKsetstrattr(a, "ScenNName", "s\v"), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  ASSERT_EQ(TVKwrite(a, out.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  ASSERT_EQ(TVKreadmodel(h, out.c_str(), &b), 0) << TVKgeterrormsg(h) << "\n" << slurp(out);
  samemodel(a, b, false);
  const tvk::ProblemData *back = reinterpret_cast<tvk::Model *>(b)->pdata;
  EXPECT_STREQ(back->constrnames[0], "c0");
  EXPECT_STREQ(back->constrnames[1], "c1");
  EXPECT_STREQ(back->varnames[0], "C0(1)");
  EXPECT_STREQ(back->varnames[1], "C1(0)");
  // A scenario is written under its index then.
  EXPECT_STREQ(pd->scennames[0], "s\v");
  EXPECT_STREQ(back->scennames[0], "0");
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// A file may bring column names longer than a host may give; two that
// share their first 255 characters would meet in a written file, so the
// columns are written under default names, and the log says why.
TEST_F(MpsRoundTripNames, OverlongColumnNamesFromAFileGiveDefaultNames) {
  std::string in = dir + "/in.mps", out = dir + "/out.mps";
  std::string stem(255, 'k');
  std::ofstream(in) << "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n    x obj 1\n    " << stem << "a obj 1 c1 1\n    "
                    << stem << "b obj 2 c1 1\nRHS\n    rhs c1 4\nENDATA\n";
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKreadmodel(h, in.c_str(), &a), 0) << TVKgeterrormsg(h);
  std::vector<std::string> logged;
  auto keep = [](char *msg, void *data) {
    static_cast<std::vector<std::string> *>(data)->emplace_back(msg);
    return 0;
  };
  ASSERT_EQ(TVKsetintparam(TVKgetenv(a), "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(a), "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(a, keep, &logged), 0);
  ASSERT_EQ(TVKwrite(a, out.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  EXPECT_EQ(logged, (std::vector<std::string>{"Warning: variable 1 has a name longer than 255 characters\n",
                                              "Warning: default variable names used to write mps file\n"}));
  ASSERT_EQ(TVKreadmodel(h, out.c_str(), &b), 0) << TVKgeterrormsg(h) << "\n" << slurp(out);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(b, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
  samemodel(a, b, false);
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// ---- Out of memory ----------------------------------------------------------------------------

int openfds() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

size_t entries(const std::string &dir) {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it) n++;
  return n;
}

// Every allocation of a write (plain and gzip-compressed) and of a
// compressed read fails in turn: the call reports it, holds no memory, no
// file or pipe stays open, no partial output is left, and the model writes
// the same file afterwards as before.
TEST(MpsOutOfMemory, WritesAndCompressedReadsFreeEverything) {
  char tmpl[] = "/tmp/tvkmpsoomXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  for (const char *which : {"Mixed", "GenConstrs", "ScenariosMax", "Bounds", "PwlMin", "MultiObjMax"}) {
    const Case &c = casenamed(which);
    for (const char *name : {"m.mps", "m.mps.gz"}) {
      SCOPED_TRACE(std::string(c.name) + " " + name);
      tvktest::FailEnv fe;
      TVKenv *h = reinterpret_cast<TVKenv *>(fe.env);
      ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
      ASSERT_EQ(TVKstartenv(h), 0);
      TVKmodel *m = nullptr;
      ASSERT_EQ(TVKnewmodel(h, &m, "oom", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      Builder bld{m, false};
      c.build(bld);
      ASSERT_FALSE(::testing::Test::HasFailure());
      std::string ref = dir + "/ref.mps", out = dir + "/" + name;
      // The first write builds what the model keeps for later writes.
      ASSERT_EQ(TVKwrite(m, ref.c_str()), 0);
      std::string want = slurp(ref);
      int live = fe.alloc.live, fds = openfds();
      size_t files = entries(dir);
      bool done = false;
      int failures = 0;
      for (int k = 0; !done && k < 100000; k++) {
        fe.alloc.remaining = k;
        int rc = TVKwrite(m, out.c_str());
        done = fe.alloc.remaining > 0;
        fe.alloc.remaining = -1;
        ASSERT_TRUE(rc == 0 || (!done && (rc == TVK_ERROR_OUT_OF_MEMORY || rc == TVK_ERROR_FILE_WRITE)))
            << "allocation " << k << ": " << rc;
        failures += rc != 0;
        EXPECT_EQ(fe.alloc.live, live) << "allocation " << k;
        EXPECT_EQ(openfds(), fds) << "allocation " << k;
        if (rc) {
          EXPECT_EQ(entries(dir), files) << "allocation " << k;
        }
        std::filesystem::remove(out);
      }
      EXPECT_TRUE(done);
      EXPECT_GE(failures, 5);
      ASSERT_EQ(TVKwrite(m, ref.c_str()), 0);
      EXPECT_EQ(slurp(ref), want);
      TVKfreemodel(m);
    }
  }
  // A compressed file read through the read entry.
  for (const char *which : {"Mixed", "GenConstrs", "ScenariosMax", "QuadConstrs", "MultiObjMin"}) {
    const Case &c = casenamed(which);
    SCOPED_TRACE(c.name);
    std::string gz = dir + "/r.mps.gz";
    {
      TVKenv *h = nullptr;
      ASSERT_EQ(TVKemptyenv(&h), 0);
      ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
      ASSERT_EQ(TVKstartenv(h), 0);
      TVKmodel *m = nullptr;
      ASSERT_EQ(TVKnewmodel(h, &m, "oom", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      Builder bld{m, false};
      c.build(bld);
      ASSERT_EQ(TVKwrite(m, gz.c_str()), 0);
      TVKfreemodel(m);
      TVKfreeenv(h);
    }
    tvktest::FailEnv fe;
    TVKenv *h = reinterpret_cast<TVKenv *>(fe.env);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(h, gz.c_str(), &m), 0);
    TVKfreemodel(m);
    int live = fe.alloc.live, fds = openfds();
    bool done = false;
    int failures = 0;
    for (int k = 0; !done && k < 100000; k++) {
      m = nullptr;
      fe.alloc.remaining = k;
      int rc = TVKreadmodel(h, gz.c_str(), &m);
      done = fe.alloc.remaining > 0;
      fe.alloc.remaining = -1;
      ASSERT_TRUE(rc == 0 || (!done && rc == TVK_ERROR_OUT_OF_MEMORY))
          << "allocation " << k << ": " << rc << " " << TVKgeterrormsg(h);
      if (rc) {
        EXPECT_STREQ(TVKgeterrormsg(h), "Out of memory") << "allocation " << k;
      }
      EXPECT_EQ(rc == 0, m != nullptr);
      failures += rc != 0;
      TVKfreemodel(m);
      EXPECT_EQ(fe.alloc.live, live) << "allocation " << k;
      EXPECT_EQ(openfds(), fds) << "allocation " << k;
    }
    EXPECT_TRUE(done);
    EXPECT_GT(failures, 40);
  }
  std::filesystem::remove_all(dir);
}

// A model call that refuses what the file holds: the read entry reports a
// failed read with that call's message.
using MpsReadEntry = EnvAndFolder;

TEST_F(MpsReadEntry, ModelCallFailuresKeepTheirCodeAndMessage) {
  std::string path = dir + "/m.mps";
  std::ofstream(path) << "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n    x obj 1 c1 1\nRHS\n    r c1 4\nBOUNDS\n"
                         " UP b x 4\nPWLOBJ\n    x 0 0\n    x 2 1\n    x 1 3\nENDATA\n";
  TVKmodel *m = nullptr;
  EXPECT_EQ(TVKreadmodel(h, path.c_str(), &m), TVK_ERROR_FILE_READ);
  EXPECT_EQ(m, nullptr);
  EXPECT_STREQ(TVKgeterrormsg(h), "x values for PWL objective of variable x aren't sorted");
}

}  // namespace
