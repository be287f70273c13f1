// Random small LPs solved by the primal and by the dual simplex, with and
// without scaling: both must reach the same status, the same objective when
// optimal, and every answer must carry its own proof checked against the
// model data here (optimality conditions, a Farkas certificate for an
// infeasible LP, an improving ray plus a feasible point for an unbounded
// one). TVK_LPCROSS_SEEDS sets the number of models (default 5000),
// TVK_LPCROSS_FIRST the first seed (TVK_LPCROSS_LARGER: the number of
// models of up to 40 columns and rows) and TVK_LPCROSS_MAXFAIL the number of
// failing models after which the run stops (default 10); TVK_LPCROSS_WRITE
// names a model file each model is written to before it is solved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

constexpr double INF = 1e100;

struct RandomLp {
  int n = 0, m = 0, sense = 1;
  std::vector<double> obj, lb, ub, rhs;
  std::string rsense;
  std::vector<std::vector<std::pair<int, double>>> cols;

  std::string describe() const {
    std::ostringstream s;
    s.precision(17);
    s << (sense == 1 ? "min" : "max") << " n=" << n << " m=" << m << "\n";
    for (int j = 0; j < n; j++) {
      s << "  x" << j << " c=" << obj[j] << " [" << lb[j] << ", " << ub[j] << "]:";
      for (auto &e : cols[j]) s << " r" << e.first << "*" << e.second;
      s << "\n";
    }
    for (int i = 0; i < m; i++) s << "  r" << i << " " << rsense[i] << " " << rhs[i] << "\n";
    return s.str();
  }
};

// Coefficients either from a small integer set or spread over 1e-3..1e3.
double coefficient(std::mt19937_64 &g, bool spread) {
  std::uniform_int_distribution<int> pick(0, 5);
  static const double small[] = {-3, -2, -1, 1, 2, 3};
  if (!spread) return small[pick(g)];
  std::uniform_real_distribution<double> e(-3, 3);
  double v = std::round(std::pow(10.0, e(g)) * 1e3) / 1e3;
  if (v == 0) v = 1e-3;
  return pick(g) < 3 ? -v : v;
}

// Models of 2 to 10 columns and rows by default, of up to `most` with a
// larger `most` (the same seed then gives another model).
RandomLp makelp(unsigned long seed, int most = 10) {
  std::mt19937_64 g(seed);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  RandomLp lp;
  bool spread = uni(0, 2) == 0;
  lp.sense = uni(0, 3) == 0 ? -1 : 1;
  lp.n = uni(2, most);
  lp.m = uni(2, most);
  // A point the bounds hold, so that rows built around it are often feasible.
  std::vector<double> x0(lp.n);
  for (int j = 0; j < lp.n; j++) {
    double a = uni(-5, 5), w = uni(0, 6);
    x0[j] = a + (w ? uni(0, static_cast<int>(w)) : 0);
    switch (uni(0, 5)) {
      case 0: lp.lb.push_back(-INF), lp.ub.push_back(INF); break;
      case 1: lp.lb.push_back(a), lp.ub.push_back(a + w); break;
      case 2: lp.lb.push_back(a), lp.ub.push_back(INF); break;
      case 3: lp.lb.push_back(-INF), lp.ub.push_back(a + w); break;
      case 4: lp.lb.push_back(a), lp.ub.push_back(a), x0[j] = a; break;
      default: lp.lb.push_back(0), lp.ub.push_back(INF), x0[j] = std::max(0.0, x0[j]); break;
    }
    lp.obj.push_back(uni(0, 4) == 0 ? 0 : coefficient(g, spread));
  }
  lp.cols.resize(lp.n);
  std::vector<double> act(lp.m, 0.0);
  int dens = uni(30, 80);
  for (int j = 0; j < lp.n; j++)
    for (int i = 0; i < lp.m; i++)
      if (uni(0, 99) < dens) {
        double v = coefficient(g, spread);
        lp.cols[j].emplace_back(i, v);
        act[i] += v * x0[j];
      }
  bool shifted = uni(0, 3) == 0;
  for (int i = 0; i < lp.m; i++) {
    int k = uni(0, 5);
    char s = k < 2 ? '<' : k < 4 ? '>' : '=';
    double off = shifted ? uni(-8, 8) : (s == '<' ? uni(0, 3) : s == '>' ? -uni(0, 3) : 0);
    lp.rsense.push_back(s);
    lp.rhs.push_back(act[i] + off);
  }
  // A few ranged rows: an equality with a boxed slack column.
  int ranged = uni(0, 2);
  for (int r = 0; r < ranged && r < lp.m; r++) {
    int i = uni(0, lp.m - 1);
    if (lp.rsense[i] == '=') continue;
    double width = uni(1, 4);
    lp.rsense[i] = '=';
    lp.obj.push_back(0);
    lp.lb.push_back(0);
    lp.ub.push_back(width);
    lp.cols.push_back({{i, -1.0}});
    lp.n++;
  }
  return lp;
}

int envint(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct Outcome {
  int status = -1, iters = 0;
  double obj = 0;
  std::vector<double> x, pi, rc, farkas, ray;
  double proof = 0;
};

struct Solver {
  TVKenv *env = nullptr;
  bool written = false;
  Solver() {
    EXPECT_EQ(TVKemptyenv(&env), 0);
    EXPECT_EQ(TVKsetintparam(env, "OutputFlag", envint("TVK_LPCROSS_LOG", 0)), 0);
    EXPECT_EQ(TVKstartenv(env), 0);
  }
  ~Solver() { TVKfreeenv(env); }

  std::vector<double> array(TVKmodel *m, const char *name, int count) {
    std::vector<double> v(static_cast<size_t>(count), 0.0);
    if (count) {
      EXPECT_EQ(TVKgetdblattrarray(m, name, 0, count, v.data()), 0) << name;
    }
    return v;
  }

  Outcome solve(const RandomLp &lp, int method, int scale) {
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < lp.n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      len.push_back(static_cast<int>(lp.cols[j].size()));
      for (auto &e : lp.cols[j]) ind.push_back(e.first), val.push_back(e.second);
    }
    ind.push_back(0), val.push_back(0);
    std::vector<double> obj = lp.obj;
    TVKmodel *m = nullptr;
    Outcome o;
    EXPECT_EQ(TVKloadmodel(env, &m, "cross", lp.n, lp.m, lp.sense, 0.0, obj.data(), lp.rsense.c_str(),
                           lp.rhs.data(), beg.data(), len.data(), ind.data(), val.data(), lp.lb.data(),
                           lp.ub.data(), nullptr, nullptr, nullptr),
              0);
    if (!m) return o;
    if (const char *path = std::getenv("TVK_LPCROSS_WRITE"); path && !written) {
      EXPECT_EQ(TVKwrite(m, path), 0);
      written = true;
    }
    TVKenv *me = TVKgetenv(m);
    EXPECT_EQ(TVKsetintparam(me, "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(me, "Presolve", 0), 0);
    EXPECT_EQ(TVKsetintparam(me, "InfUnbdInfo", 1), 0);
    if (scale >= 0) {
      EXPECT_EQ(TVKsetintparam(me, "ScaleFlag", scale), 0);
    }
    EXPECT_EQ(TVKoptimize(m), 0) << TVKgetmerrormsg(m);
    EXPECT_EQ(TVKgetintattr(m, "Status", &o.status), 0);
    double it = 0;
    TVKgetdblattr(m, "IterCount", &it);
    o.iters = static_cast<int>(it);
    if (o.status == 2) {
      EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &o.obj), 0);
      o.x = array(m, "X", lp.n);
      o.pi = array(m, "Pi", lp.m);
      o.rc = array(m, "RC", lp.n);
    } else if (o.status == 3) {
      o.farkas = array(m, "FarkasDual", lp.m);
      EXPECT_EQ(TVKgetdblattr(m, "FarkasProof", &o.proof), 0);
    } else if (o.status == 5) {
      o.ray = array(m, "UnbdRay", lp.n);
    }
    TVKfreemodel(m);
    return o;
  }
};

// Each check returns "" or what is wrong. The optimality check also gives
// the largest sign violation of the duals it allowed as within tolerance.
std::string checkoptimal(const RandomLp &lp, const Outcome &o, double *dualviol = nullptr) {
  double worst = 0;
  std::ostringstream err;
  double big = 1;
  for (int j = 0; j < lp.n; j++) big = std::max(big, std::fabs(o.x[j]));
  double tol = 1e-6 * big;
  // atpisize: the sum of |a_ij pi_i|, the size of the rounding in A^T pi.
  std::vector<double> act(lp.m, 0.0), atpi(lp.n, 0.0), atpisize(lp.n, 0.0);
  double cx = 0;
  for (int j = 0; j < lp.n; j++) {
    cx += lp.obj[j] * o.x[j];
    if (o.x[j] < lp.lb[j] - tol || o.x[j] > lp.ub[j] + tol) err << "x" << j << " off its bounds; ";
    for (auto &e : lp.cols[j]) {
      act[e.first] += e.second * o.x[j];
      atpi[j] += e.second * o.pi[e.first];
      atpisize[j] += std::fabs(e.second * o.pi[e.first]);
    }
  }
  for (int i = 0; i < lp.m; i++) {
    double d = act[i] - lp.rhs[i];
    if ((lp.rsense[i] != '>' && d > tol) || (lp.rsense[i] != '<' && d < -tol)) err << "row " << i << " violated; ";
  }
  if (std::fabs(cx - o.obj) > 1e-7 * (1 + std::fabs(cx))) err << "ObjVal " << o.obj << " but c x " << cx << "; ";
  // In minimisation terms: Pi <= 0 on '<', >= 0 on '>', RC >= 0 unless at
  // the upper bound, <= 0 unless at the lower bound.
  double s = lp.sense;
  for (int j = 0; j < lp.n; j++) {
    double scale = 1 + std::fabs(lp.obj[j]) + atpisize[j];
    if (std::fabs(lp.obj[j] - atpi[j] - o.rc[j]) > 1e-7 * scale) err << "RC" << j << " is not c - A^T pi; ";
    double d = s * o.rc[j];
    bool atlb = o.x[j] <= lp.lb[j] + tol, atub = o.x[j] >= lp.ub[j] - tol;
    if ((!atub && d < -1e-6 * scale) || (!atlb && d > 1e-6 * scale)) err << "RC" << j << " has the wrong sign; ";
    if (!atub) worst = std::max(worst, -d);
    if (!atlb) worst = std::max(worst, d);
  }
  for (int i = 0; i < lp.m; i++) {
    double y = s * o.pi[i], d = act[i] - lp.rhs[i];
    bool tight = std::fabs(d) <= tol;
    if ((lp.rsense[i] == '<' && y > 1e-6) || (lp.rsense[i] == '>' && y < -1e-6)) err << "Pi" << i << " sign; ";
    if (!tight && std::fabs(y) > 1e-6) err << "Pi" << i << " nonzero on a slack row; ";
    worst = std::max(worst, lp.rsense[i] == '<' ? y : lp.rsense[i] == '>' ? -y : 0.0);
  }
  if (dualviol) *dualviol = worst;
  return err.str();
}

// y proves infeasibility when, with y >= 0 on '<' and <= 0 on '>' rows (or
// all signs reversed), min over the bounds of y^T A x exceeds y^T b.
// gap: by how much, for y scaled to largest entry 1. This checks y taken
// with the given sign.
std::string checkfarkasas(const RandomLp &lp, const Outcome &o, double sign, double *gap) {
  const std::vector<double> &y = o.farkas;
  double ymax = 0;
  for (int i = 0; i < lp.m; i++) ymax = std::max(ymax, std::fabs(y[i]));
  if (ymax == 0) return "FarkasDual is zero";
  std::ostringstream err;
  double yb = 0, size = 0, low = 0;
  for (int i = 0; i < lp.m; i++) {
    double v = sign * y[i] / ymax;
    if ((lp.rsense[i] == '<' && v < 0) || (lp.rsense[i] == '>' && v > 0)) err << "y" << i << " sign; ";
    yb += v * lp.rhs[i];
    size += std::fabs(v * lp.rhs[i]);
  }
  for (int j = 0; j < lp.n; j++) {
    // The entry with exact products and a binary128 sum, of y as given;
    // terms: the sum of |a_ij y_i|. Only an entry within two unit
    // roundoffs of its terms, zero up to the rounding of y to double, may
    // have the wrong sign at an infinite bound (rows above: none at all).
    __float128 exact = 0, terms = 0;
    for (auto &e : lp.cols[j]) {
      __float128 t = static_cast<__float128>(sign * y[e.first]) * static_cast<__float128>(e.second);
      exact += t;
      terms += t < 0 ? -t : t;
    }
    if (exact == 0) continue;
    double a = static_cast<double>(exact / static_cast<__float128>(ymax));
    double bound = exact > 0 ? lp.lb[j] : lp.ub[j];
    if (std::fabs(bound) >= 1e30) {
      if (!((exact < 0 ? -exact : exact) <= 2 * 0x1p-53 * terms))
        err << "y^T A unbounded below over column " << j << " (" << a << "); ";
      continue;
    }
    low += a * bound;
    size += std::fabs(a * bound);
  }
  if (gap) *gap = low - yb;
  if (!(low - yb > 1e-9 * (1 + size))) err << "no gap: min y^T A x " << low << " vs y^T b " << yb << "; ";
  return err.str();
}

// Either orientation of y may be the proof: the entries on inequality rows
// fix it, but when those are all of rounding size (the proof rests on
// equality rows) they cannot. The error reported is that of the
// orientation the largest inequality entry points to.
std::string checkfarkas(const RandomLp &lp, const Outcome &o, double *gap = nullptr) {
  double sign = 1, ysign = 0;
  for (int i = 0; i < lp.m; i++)
    if (lp.rsense[i] != '=' && std::fabs(o.farkas[i]) > ysign) {
      ysign = std::fabs(o.farkas[i]);
      sign = (lp.rsense[i] == '<') == (o.farkas[i] > 0) ? 1 : -1;
    }
  std::string first = checkfarkasas(lp, o, sign, gap);
  if (first.empty()) return first;
  double othergap = 0;
  if (checkfarkasas(lp, o, -sign, &othergap).empty()) {
    if (gap) *gap = othergap;
    return "";
  }
  return first;
}

// r improves the objective and keeps every row and bound: with a feasible
// point (checked separately) it proves unboundedness.
std::string checkray(const RandomLp &lp, const Outcome &o) {
  const std::vector<double> &r = o.ray;
  double size = 0, cr = 0, csize = 0;
  for (int j = 0; j < lp.n; j++) size = std::max(size, std::fabs(r[j]));
  if (size == 0) return "UnbdRay is zero";
  std::ostringstream err;
  std::vector<double> ar(lp.m, 0.0), arsize(lp.m, 0.0);
  for (int j = 0; j < lp.n; j++) {
    double v = r[j] / size;
    cr += lp.sense * lp.obj[j] * v;
    csize += std::fabs(lp.obj[j] * v);
    if ((lp.lb[j] > -1e30 && v < -1e-9) || (lp.ub[j] < 1e30 && v > 1e-9)) err << "ray leaves bound of x" << j << "; ";
    for (auto &e : lp.cols[j]) ar[e.first] += e.second * v, arsize[e.first] += std::fabs(e.second * v);
  }
  if (!(cr < -1e-9 * (1 + csize))) err << "ray does not improve (c r = " << cr << "); ";
  for (int i = 0; i < lp.m; i++) {
    double t = 1e-9 * (1 + arsize[i]);
    if ((lp.rsense[i] != '>' && ar[i] > t) || (lp.rsense[i] != '<' && ar[i] < -t)) err << "ray breaks row " << i << "; ";
  }
  return err.str();
}

// By how much a's objective may beat b's when both are optimal within the
// tolerances (1e-6 on rows, bounds and dual signs): c x_a - c x_b is the
// sum over columns and rows of b's price times the move from b's point to
// a's, and each such term can be negative only by a tolerance-sized amount:
// a's violation of the limit that b's price holds it at, b's own distance
// from that limit, or a wrong-signed price times the move. On an
// ill-conditioned LP these amounts are far from small: a bound violation
// of 1e-7 priced at 1e8 is worth 10.
double toleranceworth(const RandomLp &lp, const Outcome &a, const Outcome &b) {
  const double tol = 1e-6;
  // Price p >= 0 holding a value v at its lower limit lim (-INF: none).
  auto term = [&](double p, double va, double vb, double lim) {
    if (lim > -1e30 && vb - lim <= tol) return p * (std::min(tol, std::max(0.0, lim - va)) + std::max(0.0, vb - lim));
    return std::min(p, tol) * std::fabs(va - vb);
  };
  double worth = 0, s = lp.sense;
  std::vector<double> acta(lp.m, 0.0), actb(lp.m, 0.0);
  for (int j = 0; j < lp.n; j++) {
    for (auto &e : lp.cols[j]) acta[e.first] += e.second * a.x[j], actb[e.first] += e.second * b.x[j];
    double d = s * b.rc[j];
    worth += d >= 0 ? term(d, a.x[j], b.x[j], lp.lb[j]) : term(-d, -a.x[j], -b.x[j], -lp.ub[j]);
  }
  for (int i = 0; i < lp.m; i++) {
    double y = s * b.pi[i], r = lp.rhs[i];
    char c = lp.rsense[i];
    worth += y >= 0 ? term(y, acta[i], actb[i], c == '<' ? -INF : r) : term(-y, -acta[i], -actb[i], c == '>' ? -INF : -r);
  }
  return worth;
}

// Solves one model in all four settings; returns "" or the disagreement.
std::string crosscheck(Solver &solver, const RandomLp &lp) {
  std::ostringstream out;
  const int methods[] = {0, 1}, scales[] = {0, -1};
  std::vector<Outcome> res;
  std::vector<std::string> labels;
  for (int scale : scales)
    for (int method : methods) {
      res.push_back(solver.solve(lp, method, scale));
      labels.push_back(std::string("Method ") + std::to_string(method) + (scale == 0 ? " ScaleFlag 0" : " scaled"));
    }
  // A point within the tolerances, found by any of the four settings on
  // the LP without objective and checked from the model data.
  bool feasibleknown = false, feasible = false;
  auto feasibility = [&]() {
    if (!feasibleknown) {
      RandomLp zero = lp;
      zero.obj.assign(lp.n, 0.0);
      for (int k = 0; k < 4 && !feasible; k++) {
        Outcome f = solver.solve(zero, methods[k % 2], scales[k / 2]);
        feasible = f.status == 2 && checkoptimal(zero, f).empty();
      }
      feasibleknown = true;
    }
    return feasible;
  };
  for (size_t k = 0; k < res.size(); k++) {
    const Outcome &o = res[k];
    std::string bad;
    if (o.status == 2) {
      bad = checkoptimal(lp, o);
    } else if (o.status == 3) {
      bad = checkfarkas(lp, o);
    } else if (o.status == 5) {
      bad = checkray(lp, o);
      if (!feasibility()) bad += "the LP has no feasible point; ";
    } else {
      bad = "status " + std::to_string(o.status);
    }
    if (!bad.empty()) {
      out << labels[k] << ": status " << o.status << ": " << bad << "\n";
      if (!o.ray.empty() || !o.farkas.empty()) {
        out << "  " << (o.ray.empty() ? "FarkasDual" : "UnbdRay");
        for (double v : o.ray.empty() ? o.farkas : o.ray) out << " " << v;
        out << "\n";
      }
    }
  }
  // An LP that is unbounded along a ray of tiny slope may pass as optimal
  // within the optimality tolerance: both answers then carry valid proofs.
  // Likewise an LP infeasible by less than the feasibility tolerance can
  // pass as optimal, or as unbounded with a point within the tolerances: a
  // point within tolerance tau of every row keeps the Farkas gap (y scaled
  // to largest entry 1) within m tau.
  bool unbdtol = false, inftol = false;
  double big = 1;
  for (const Outcome &o : res) {
    double viol = 0;
    if (o.status == 2 && checkoptimal(lp, o, &viol).empty()) {
      if (viol > 1e-9) unbdtol = true;
      for (double v : o.x) big = std::max(big, std::fabs(v));
    }
  }
  for (const Outcome &o : res) {
    double gap = 0;
    if (o.status == 3 && checkfarkas(lp, o, &gap).empty() && gap <= lp.m * 1e-6 * big) inftol = true;
  }
  // a's objective is better than b's by more than the tolerances explain,
  // or the other way round.
  auto beats = [&](const Outcome &a, const Outcome &b) {
    double gap = lp.sense * (b.obj - a.obj), slack = 1e-7 * (1 + std::fabs(b.obj));
    return gap > slack + toleranceworth(lp, a, b) || -gap > slack + toleranceworth(lp, b, a);
  };
  for (size_t k = 1; k < res.size(); k++) {
    int a = res[k].status, b = res[0].status;
    if (a != b && a + b == 7 && unbdtol) continue;
    if (a != b && (a + b == 5 || a + b == 8) && inftol) continue;
    if (res[k].status != res[0].status) {
      out << labels[k] << " status " << res[k].status << " vs " << labels[0] << " status " << res[0].status << "\n";
    } else if (res[k].status == 2 && beats(res[k], res[0])) {
      out.precision(17);
      out << labels[k] << " objective " << res[k].obj << " vs " << res[0].obj << "\n";
    }
  }
  return out.str();
}

void crosscheckseeds(int count, int most) {
  int first = envint("TVK_LPCROSS_FIRST", 1);
  Solver solver;
  int failures = 0;
  for (int s = first; s < first + count; s++) {
    RandomLp lp = makelp(static_cast<unsigned long>(s), most);
    std::string bad = crosscheck(solver, lp);
    if (!bad.empty()) {
      ADD_FAILURE() << "seed " << s << "\n" << bad << lp.describe();
      if (++failures >= envint("TVK_LPCROSS_MAXFAIL", 10)) break;
    }
  }
}

TEST(LpCrossCheck, PrimalAndDualSimplexAgreeOnRandomSmallLps) { crosscheckseeds(envint("TVK_LPCROSS_SEEDS", 5000), 10); }

// Up to 40 columns and rows: longer runs, more refactorisations and more
// degenerate pivots per model. TVK_LPCROSS_LARGER sets the count.
TEST(LpCrossCheck, PrimalAndDualSimplexAgreeOnRandomLargerLps) { crosscheckseeds(envint("TVK_LPCROSS_LARGER", 500), 40); }


// The objective comparison lets through only what the tolerances explain:
// min x with x >= 1 over [0, 10] has the optimum x = 1 with Pi = 1.
TEST(LpCrossCheck, ObjectivesApartBeyondTheTolerancesAreFlagged) {
  RandomLp lp;
  lp.n = 1, lp.m = 1;
  lp.obj = {1}, lp.lb = {0}, lp.ub = {10}, lp.rhs = {1}, lp.rsense = ">";
  lp.cols = {{{0, 1.0}}};
  Outcome right, off, within;
  right.x = {1}, right.pi = {1}, right.rc = {0}, right.obj = 1;
  off.x = {2}, off.pi = {1}, off.rc = {0}, off.obj = 2;               // worse and claims optimal
  within.x = {1 - 5e-7}, within.pi = {1}, within.rc = {0}, within.obj = 1 - 5e-7;  // violates by 5e-7
  EXPECT_GT(1.0, toleranceworth(lp, right, off) + 1e-6);
  EXPECT_GT(1.0, toleranceworth(lp, off, right) + 1e-6);
  EXPECT_GE(toleranceworth(lp, within, right), 5e-7 - 1e-15);
  // Priced at 1e8 the same violation is worth 50.
  right.pi = {1e8}, right.obj = 1;
  lp.obj = {1e8};
  EXPECT_NEAR(toleranceworth(lp, within, right), 50, 1e-6);
}

// Models on which a method once failed, each with what went wrong.
TEST(LpCrossCheck, ModelsThatOnceFailedAgree) {
  struct Case {
    unsigned long seed;
    const char *what;
    int most = 10;  // the size bound the seed's model was drawn with
  };
  const Case cases[] = {
      // Infeasible, with a free column without entries and a nonzero cost:
      // the dual run the primal hands over to held the column at an
      // infinite lower bound, counted it as artificial for ever and
      // restarted without end.
      {22227, "dual restarts for ever on a free empty column"},
      // Infeasible, proved through equality rows: the only nonzero entries
      // on inequality rows are of rounding size and once set the
      // orientation of a valid certificate the wrong way.
      {21657, "certificate oriented by a rounding-size entry"},
      {3791, "certificate oriented by a rounding-size entry"},
      // Optimal, with duals near 1e8 at the optimum: the dual simplex ends
      // at a point 1e-7 (14267) or 3e-8 (3987) off a bound or row, within
      // the tolerance, and that violation priced by the primal's duals is
      // the objective apart (10 and 19).
      {14267, "tolerance-feasible optimum of an ill-conditioned LP"},
      {3987, "tolerance-feasible optimum of an ill-conditioned LP"},
      // Feasible: the primal's sorted pricing list was built with the true
      // costs in pure phase 1, so no column seemed to reduce the
      // infeasibility and the phase-1 duals were taken for a Farkas proof.
      {12276, "phase 1 priced with the true costs"},
      {14044, "phase 1 priced with the true costs"},
      {17689, "phase 1 priced with the true costs"},
      {19685, "phase 1 priced with the true costs"},
      {3690, "phase 1 priced with the true costs"},
      {7783, "phase 1 priced with the true costs"},
      {8448, "phase 1 priced with the true costs"},
      {16358, "phase 1 priced with the true costs"},
      // Feasible: phase 1 of the primal (mostly in the final pass under
      // tightened tolerances) ended with an infeasibility that is the
      // rounding of a badly conditioned basis; its multipliers prove
      // nothing and must not be reported as infeasibility.
      {10783, "unproved phase-1 infeasibility"},
      {14905, "unproved phase-1 infeasibility"},
      {16339, "unproved phase-1 infeasibility"},
      {18179, "unproved phase-1 infeasibility"},
      {21472, "unproved phase-1 infeasibility"},
      // The entering column has, at a bounded basic variable, an entry
      // below the ratio test's pivot threshold that is no rounding: the LP
      // is bounded with an optimum of large values (or unbounded along
      // another ray), and the primal declared the column an unbounded ray.
      {5898, "tiny entry of a bounded basic blocks the ray"},
      {11653, "tiny entry of a bounded basic blocks the ray"},
      {14211, "tiny entry of a bounded basic blocks the ray"},
      {22676, "tiny entry of a bounded basic blocks the ray"},
      // Phase 1 of the primal ends on a badly conditioned basis with an
      // infeasibility of 1e-5 that its multipliers do not prove; the dual
      // hands that basis straight back as dual infeasible, and the two
      // handed it to each other until the switch limit gave status 12.
      // Unbounded (27358), infeasible (42996, 15294).
      {27358, "unproved infeasibility handed back and forth"},
      {42996, "unproved infeasibility handed back and forth"},
      {15294, "unproved infeasibility handed back and forth"},
      // Optimal by the tolerances: the primal's final pass under tightened
      // tolerances took a reduced cost of 4e-8 for an improving ray and
      // reported the LP unbounded.
      {39321, "ray found only under the tightened tolerances"},
      // Infeasible: phase 1 pivots into a basis crushed by rounding (basic
      // values near 1e17) on which no row blocks an entering column, and
      // the primal took that phase-1 ray for status 12.
      {27358, "phase-1 ray on a crushed basis", 40},
      // Infeasible by 7e-6 on its own data: the scaled dual finds an optimum
      // whose unscaled violation fails the check, the unscaled re-solve
      // proves infeasibility, and that verdict once gave way to the scaled
      // optimum again.
      {6205, "unscaled re-solve's infeasibility dropped for the scaled optimum", 40},
      // Optimal, and the dual reaches a basis whose B^-1 has entries near
      // 1e9: a basic value 1.3e-6 (2.3e-6) below its bound has no
      // breakpoint to move it, yet that shortfall is below the rounding of
      // the row's 1e10-sized products and once was taken as infeasibility.
      {4530, "infeasibility within the rounding of the leaving row", 40},
      {27414, "infeasibility within the rounding of the leaving row", 40},
      // Infeasible: the dual's proof row has entries of 3e-9 on inequality
      // rows whose slacks its ratio test took as zero; of the wrong sign,
      // they once made the certificate fail.
      {21710, "certificate kept entries its proof took as zero", 40},
      // Infeasible, with a free column whose y^T a_j is zero only with the
      // right-signed entries of that size kept: they must stay.
      {15075, "certificate without right-signed entries of rounding size", 40},
      // Infeasible, with an entry of the certificate zero in exact terms on
      // an inequality row whose slack is nonbasic: the refined solve left it
      // at 1e-64 of either sign, and a wrong sign there proves nothing.
      {3492, "certificate kept the refinement's error as an entry"},
      // Infeasible in exact terms, with a free empty column of nonzero
      // cost: with its equality row of entry 1e-3 met exactly, a column
      // is 3 off its bound (the certificates' gap), yet that row broken by
      // 1.2e-8 moves the other values by whole units to a point that meets
      // every other row and bound. Feasible by the tolerances, the LP is
      // unbounded by them: status 3 with its certificate or 5 with a ray
      // and such a point may stand, and the point must be found (the
      // unscaled dual finds it) before the ray counts.
      {48403, "ray on a point feasible by the tolerances only"},
      // Unbounded (along x4 alone): the dual's proof from a feasible basis
      // took the ray of the slack of a row whose entry at x4 is 506, whose
      // entries of B^-1 a_j are all small; the basic slack of a '>' row
      // moving the wrong way by 9e-12 was below the solve's absolute
      // rounding limit of 1e-11, and the reported ray, scaled to largest
      // entry 1, left that row by 5e-9.
      {21894, "dual's ray breaks a row by less than the solve's rounding limit"},
  };
  Solver solver;
  for (const Case &c : cases) {
    RandomLp lp = makelp(c.seed, c.most);
    std::string bad = crosscheck(solver, lp);
    EXPECT_TRUE(bad.empty()) << "seed " << c.seed << " (" << c.what << ")\n" << bad << lp.describe();
  }
}

// An LP whose equality row pins a column through a coefficient of 1e-3:
// under the tightened tolerances of the primal's final pass the optimal
// basis loses feasibility by rounding, phase 1 restores it, and phase 2
// returns to the same basis. The pass must give up instead of cycling.
TEST(LpCrossCheck, TheTightenedPrimalPassEnds) {
  RandomLp lp = makelp(24847);
  Solver solver;
  Outcome o = solver.solve(lp, 0, 0);
  EXPECT_EQ(o.status, 2);
  EXPECT_LT(o.iters, 1000);
}

// A badly scaled LP whose scaled dual optimum fails the unscaled check and
// whose unscaled re-solve gives up: the re-solve must run only once, and
// the primal run ends instead of alternating between the two for ever. The
// LP is feasible: its exact optimum is 69.2905749 (in rational
// arithmetic), and with duals near 3e6 on two fixed columns the rounding
// of the data within the tolerances moves it to 69.291, which two other
// solvers give as well. The run must end there, with an answer that meets
// the optimality conditions in the model's data.
TEST(LpCrossCheck, TheReSolveWithoutScalingRunsOnce) {
  RandomLp lp = makelp(7387);
  Solver solver;
  Outcome o = solver.solve(lp, 0, -1);
  ASSERT_EQ(o.status, 2) << lp.describe();
  EXPECT_EQ(checkoptimal(lp, o), "");
  EXPECT_NEAR(o.obj, 69.291, 1e-7 * 69.291);
  EXPECT_LT(o.iters, 1000);
}

}  // namespace

namespace {

// At FeasibilityTol 1e-9 and without scaling, the primal's phase one and
// then the binary128 dual both ended "infeasible" on the same LP without a
// proof, and the two unproven verdicts were taken as agreement: status 3
// with a FarkasDual that proves nothing. A verdict stands only with a
// proof; without one the LP is numerically out of reach.
TEST(LpCrossCheck, UnprovenVerdictsDoNotMakeAFeasibleLpInfeasible) {
  RandomLp lp = makelp(7387);
  Solver solver;
  ASSERT_EQ(TVKsetdblparam(solver.env, "FeasibilityTol", 1e-9), 0);
  for (int scale : {0, -1}) {
    SCOPED_TRACE(scale);
    Outcome o = solver.solve(lp, 0, scale);
    EXPECT_NE(o.status, 3) << lp.describe();
    if (o.status == 2) {
      EXPECT_EQ(checkoptimal(lp, o), "");
    } else {
      EXPECT_EQ(o.status, TVK_NUMERIC);
    }
  }
}

}  // namespace
