// Piecewise-linear approximation of function constraints y = f(x): the
// points where the curvature of f changes or a pole lies, the
// error-driven breakpoints, the length-driven breakpoints, and the
// translation of one constraint into a piecewise-linear relation.
//
// Every stretch between two split points has constant curvature, so a
// line that touches f from below (convex) or above (concave) bounds the
// error of a piece by the gap at its ends. The ratio option blends the
// underestimating line (ratio 0) with the interpolating one (ratio 1).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "env/env.h"
#include "env/errors.h"
#include "model/gcfunc.h"
#include "model/gctranslate.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double TWOPI = 2.0 * std::numbers::pi;
// Half the gap kept around a pole: breakpoints sit at pole -+ POLEGAP.
constexpr double POLEGAP = 4.99e-7;
constexpr int64_t CHECKEVERY = 10000;    // error-driven: limit check period
constexpr int64_t LONGRUN = 1000000;     // length-driven: one check beyond this

struct Curve {
  int kind;
  int n;
  const double *c;
  double a;
  double f(double x) const { return funcvalue(kind, n, c, x, a); }
  double d1(double x) const { return funcderiv(kind, n, c, x, a); }
  double d2(double x) const { return funcderiv2(kind, n, c, x, a); }
  // The value at the left end of a domain; the logarithms are read at
  // 1e-100 rather than at a non-positive argument.
  double fleft(double x) const {
    if ((kind == GC_LOG || kind == GC_LOGA) && x < 1e-100) return f(1e-100);
    return f(x);
  }
  bool convexat(double x) const { return d2(x) >= 0; }
  double split(double lo, double hi, int *code) const { return gcnextsplit(kind, n, c, a, lo, hi, code); }
};

double period(int kind) {
  if (kind == GC_SIN || kind == GC_COS) return TWOPI;
  if (kind == GC_TAN) return PI;
  return 1e100;
}

// Both progress hooks of a long breakpoint run; 0 or the first code.
int longruncheck(Env *env, PresolveModel *wm) {
  if (!wm) return 0;
  if (int rc = presolveprogress(env, wm)) return rc;
  return presolvecheck(env, wm, nullptr);
}

// The error-driven construction of gcfuncbreakpoints. The current
// breakpoint is (d, u = f(d)); G and V are the lower and upper values of
// the approximation there, r the next split point and code its kind.
struct ErrorRun {
  Curve cv;
  Env *env;
  PresolveModel *wm;
  int relative;
  double rho, eps, eps0, ylo, yhi, hi;  // eps divided for the blend, eps0 as given
  double *x, *y;
  int64_t cap = INT64_MAX;  // points that fit into x and y
  int64_t count = 0;
  double l = 0, jstep = 0;
  double r = 0;
  int code = 1;
  bool convex = true;
  double d = 0, u = 0, g = 0, v = 0;

  double tol(double val) const { return relative ? eps * std::max(1.0, std::fabs(val)) : eps; }
  void startstretch() {
    if (convex) {
      g = std::max(u - tol(u), ylo);
      v = u;
    } else {
      g = u;
      v = std::min(u + tol(u), yhi);
    }
  }
  double value() const { return rho < 0 ? u : (1 - rho) * g + rho * v; }
  int record(double px, double py) {
    if (x && count < cap) {
      x[count] = px;
      y[count] = py;
    }
    count++;
    if (count % CHECKEVERY == 0) return longruncheck(env, wm);
    return 0;
  }
  // A trial point where f bends the other way; only searched for when the
  // splits cannot be located analytically.
  int curvaturetest(double s) const {
    if (code != -1) return 0;
    double c2 = cv.d2(s);
    if ((c2 >= 0) == convex) return 0;
    return std::fabs(c2) < 1e-6 ? 1 : -1;  // 1 inflection, -1 beyond
  }
  int splithandling();
  bool piece();
  int step();
  // Of the last extension: the gap the line started with and the
  // allowance at its end (both 0 when there was none).
  double lastgap = 0, lastallow = 0;
  bool gapcheck = false;  // a piece also ends where its start gap outgrows the allowance
  int run(double lo);
};

// At a split point p = d: the next split, and the stretch that follows.
int ErrorRun::splithandling() {
  int prevcode = code;
  double p = d, q = p + 1e-6;
  r = cv.split(q, hi, &code);
  bool next = cv.convexat(q);
  if (prevcode == 2) {
    // Close the stretch just before the pole and restart just after it.
    if (int rc = record(p, value())) return rc;
    d = p + 2 * POLEGAP;
    u = cv.f(d);
    convex = next;
    startstretch();
  } else if (next == convex) {
    return 0;
  } else if (rho >= 0) {
    // Two breakpoints at p: the end of the old stretch and the start of
    // the new one, whose lower and upper values differ.
    if (int rc = record(p, value())) return rc;
    convex = next;
    startstretch();
  } else {
    convex = next;
  }
  return 0;
}

// From breakpoint d to the next one; 0 or a limit code. With a relative
// allowance and the interpolant (ratio < 0) the gap the line starts with
// is free, as the breakpoint's value is f itself: where |f| falls along
// the piece, the piece is searched again with the allowance of its end,
// which lets it grow longer than the gap at d would.
int ErrorRun::step() {
  if (relative && rho < 0) {
    const double d0 = d, u0 = u, g0 = g, v0 = v, j0 = jstep;
    for (int tries = 0;; tries++) {
      // The last try keeps the start gap within the allowance whatever
      // the length this costs.
      gapcheck = tries == 3;
      bool split = piece();
      if (tries == 3 || !(lastgap > lastallow + 1e-6)) return split && d < hi - 1e-6 ? splithandling() : 0;
      double allow = lastallow;
      d = d0;
      u = u0;
      jstep = j0;
      if (convex) {
        g = std::max(u0 - allow, g0);
        v = v0;
      } else {
        g = g0;
        v = std::min(u0 + allow, v0);
      }
    }
  }
  gapcheck = relative;
  bool split = piece();
  return split && d < hi - 1e-6 ? splithandling() : 0;
}

// The next breakpoint and the values there; true when it is a split
// point (or an inflection) to be handled.
bool ErrorRun::piece() {
  lastgap = lastallow = 0;
  const double start = convex ? g : v;
  const double d0 = d;
  // Tangency search: the point S where the line from (d, start) touches f.
  double lo = d, up = r, s = std::min(d + jstep, (d + r) / 2);
  bool inflect = false;
  while (up - lo > 1e-6 && up > d + l) {
    int ct = curvaturetest(s);
    if (ct == 1) {
      inflect = true;
      break;
    }
    int dir;
    if (ct == -1) {
      dir = -1;
    } else {
      double slope = cv.d1(s);
      double tau = std::fabs(slope) < 0.001 ? 1e-9 : 1e-6 * std::fabs(slope);
      double w = (cv.f(s) - start) / (s - d);
      bool before = convex ? slope + tau < w : slope - tau > w;
      bool beyond = convex ? slope - tau > w : slope + tau < w;
      dir = before ? 1 : beyond ? -1 : 0;
    }
    if (dir == 0) break;
    if (dir > 0) {
      double prev = lo;
      lo = s;
      s += std::min((up - s) / 2, 2 * (s - prev));
    } else {
      up = s;
      s = (lo + s) / 2;
    }
  }
  bool atsplit;
  if (inflect) {
    d = s;
    u = cv.f(s);
    g = v = u;
    atsplit = true;
  } else if (up <= d + l) {
    // The touching point is too close: a piece of the minimum step.
    double p = std::min(d + l, r);
    d = p;
    u = cv.f(p);
    startstretch();
    atsplit = p >= r;
  } else if (s >= r - 1e-6) {
    d = r;
    u = cv.f(r);
    g = v = u;
    atsplit = true;
  } else {
    // Extend the touching line beyond S while its gap to f stays within
    // the allowance.
    const double touch = s;
    const double z = (cv.f(s) - start) / (s - d);
    auto line = [&](double xx) { return start + z * (xx - d0); };
    // A relative allowance holds at every point of the piece only when it
    // is taken at the smallest |f| there: f lies between the line and the
    // chord, whose extremes are at the ends.
    const double u0 = u, gap0 = std::fabs(u0 - start);
    auto pieceallow = [&](double ft, double lt) {
      if (!relative) return eps;
      double lower = convex ? std::min(start, lt) : std::min(u0, ft);
      double upper = convex ? std::max(u0, ft) : std::max(start, lt);
      double least = lower > 0 ? lower : upper < 0 ? -upper : 0.0;
      return eps * std::max(1.0, least);
    };
    double bup = r, t = std::min(2 * s - d, r);
    int lastdir = 0;
    bool first = true;
    while (bup - s > 1e-6) {
      int ct = curvaturetest(t);
      if (ct == 1) {
        inflect = true;
        break;
      }
      int dir;
      if (ct == -1) {
        dir = -1;
      } else {
        double ft = cv.f(t), e = convex ? ft - line(t) : line(t) - ft, allow = pieceallow(ft, line(t));
        dir = e > allow + 1e-6 ? -1 : e < allow - 1e-6 ? 1 : first ? 0 : lastdir;
        // The gap the line starts with must fit the allowance too.
        if (gapcheck && gap0 > allow + 1e-6) dir = -1;
      }
      if (dir == 0) break;
      if (dir < 0) {
        bup = t;
        t = (s + t) / 2;
      } else {
        double prev = s;
        s = t;
        t += std::min((bup - t) / 2, 2 * (t - prev));
      }
      lastdir = dir;
      first = false;
    }
    double p = !inflect && t >= r - 1e-6 ? r : t;
    if (!(p > d)) p = std::min(d + l, r);  // progress whatever the rounding did
    double fp = cv.f(p), lp = line(p);
    if (convex) {
      g = std::min(lp, fp);
      v = fp;
    } else {
      g = fp;
      v = std::max(lp, fp);
    }
    jstep = touch - d0;
    d = p;
    u = fp;
    atsplit = p >= r || inflect;
    lastgap = gap0;
    lastallow = pieceallow(fp, lp);
  }
  return atsplit;
}

int ErrorRun::run(double lo) {
  l = std::max({(hi - lo) / 1e6, 1e-5, eps0});
  jstep = std::max(l, 0.01);
  r = cv.split(lo, hi, &code);
  u = cv.fleft(lo);
  if (r <= lo + 1e-6) {
    if (code == 1 || code == -1) return 0;
    lo = code == 2 ? r + 2 * POLEGAP : r;
    u = cv.f(lo);
    r = cv.split(lo + 1e-10, hi, &code);
    if (r <= lo + 1e-6) return 0;
  }
  d = lo;
  convex = cv.convexat(d + 1e-6);
  startstretch();
  for (;;) {
    if (int rc = record(d, value())) return rc;
    if (d >= hi - 1e-6) return 0;
    if (int rc = step()) return rc;
  }
}

}  // namespace

double gcnextsplit(int kind, int n, const double *c, double a, double lo, double hi, int *code) {
  *code = 1;
  switch (kind) {
    case GC_POLY: {
      // Zero leading coefficients only lower the degree.
      while (n > 1 && c[0] == 0) {
        c++;
        n--;
      }
      if (lo >= hi - 1e-6 || n <= 3) return hi;
      if (n == 4) {
        // A cubic bends once, where its second derivative 6c0 x + 2c1 is 0.
        double h = -c[1] / (3 * c[0]);
        if (lo < h) {
          *code = 0;
          return h;
        }
        return hi;
      }
      if (n == 5) {
        // A quartic's second derivative 12c0 x^2 + 6c1 x + 2c2.
        double disc = 9 * c[1] * c[1] - 24 * c[0] * c[2];
        if (disc < 0) return hi;
        double q = std::sqrt(disc), h1 = (-3 * c[1] - q) / (12 * c[0]), h2 = (-3 * c[1] + q) / (12 * c[0]);
        if (h1 > h2) std::swap(h1, h2);
        if (h2 - h1 < 1e-10) return hi;
        if (lo < h1 || lo < h2) {
          *code = 0;
          return lo < h1 ? h1 : h2;
        }
        return hi;
      }
      // Leading, linear and constant term only: x^(n-1) bends at 0 when
      // its degree n - 1 is odd.
      for (int k = 1; k <= n - 3; k++)
        if (c[k] != 0) {
          *code = -1;
          return hi;
        }
      if (n % 2 == 0 && lo < 0) {
        *code = 0;
        return 0;
      }
      return hi;
    }
    case GC_EXP:
    case GC_EXPA:
    case GC_LOG:
    case GC_LOGA:
      return hi;
    case GC_POW: {
      if (lo >= 0 || !isintegralexp(a)) return hi;
      double k = std::floor(a + 0.5);
      if (k <= 0) {
        // A pole at 0.
        if (hi <= 0) return hi;
        *code = 2;
        return std::min(hi, -POLEGAP);
      }
      if (hi > 0) {
        *code = 0;
        return 0;
      }
      return hi;
    }
    case GC_SIN:
    case GC_COS:
    case GC_TAN: {
      double h;
      if (kind == GC_SIN) h = std::ceil(lo / PI) * PI;
      else if (kind == GC_COS) h = (std::ceil(lo / PI - 0.5) + 0.5) * PI;
      else h = std::ceil(2 * lo / PI) * PI / 2;
      if (kind == GC_TAN) {
        double frac = h / PI - std::floor(h / PI);
        if (frac > 0.49 && frac < 0.51) {
          if (hi > h) *code = 2;
          return std::min(h - POLEGAP, hi);
        }
      }
      if (h >= hi - 1e-6) return hi;
      *code = 0;
      return h;
    }
    case GC_LOGISTIC:
      if (lo < 0 && 0 < hi) {
        *code = 0;
        return 0;
      }
      return hi;
    default:
      return hi;
  }
}

int gcfuncbreakpoints(Env *env, PresolveModel *wm, int kind, int n, const double *c, int relative, double *x, double *y,
                      double a, double rho, double eps, double lo, double hi, double ylo, double yhi, int *report,
                      int64_t *count) {
  if (report) *report = 0;
  ErrorRun run{};
  run.cv = Curve{kind, n, c, a};
  run.env = env;
  run.wm = wm;
  run.relative = relative;
  run.rho = rho;
  run.eps0 = eps;
  // The blend of the lower and upper values errs by max(rho, 1 - rho)
  // times the gap between them.
  run.eps = rho >= 0 ? eps / std::max(rho, 1 - rho) : eps;
  run.ylo = ylo;
  run.yhi = yhi;
  run.hi = hi;
  run.x = x && y ? x : nullptr;
  run.y = x && y ? y : nullptr;
  int rc = run.run(lo);
  *count = run.count;
  return rc;
}

namespace {

// The breakpoints of one constraint in scratch A: x from double offset
// P + 1, y from 2P + 1, P being the largest piece count. When a
// construction needs more points than the piece budget foresaw (an earlier
// translation narrowed x, or the splits added points), the scratch grows
// and P with it.
struct Points {
  GcTranslate &t;
  int64_t n = 0;
  int64_t cap() const {
    int64_t p = std::max<int64_t>(t.wm->gcmaxpieces, 0);
    return t.da && t.dalen >= 3 * p + 1 ? p : 0;
  }
  double *xs() const { return t.da ? t.da + cap() + 1 : nullptr; }
  double *ys() const { return t.da ? t.da + 2 * cap() + 1 : nullptr; }
  int reserve(int64_t need) {
    if (need <= cap()) return 0;
    if (need >= INT32_MAX / 3) return TVK_ERROR_OUT_OF_MEMORY;
    int64_t np = std::max(need, 2 * std::max<int64_t>(t.wm->gcmaxpieces, 0) + 16);
    np = std::min<int64_t>(np, INT32_MAX / 3);
    int64_t ialen = std::max(t.ialen, np + 1), dalen = std::max(t.dalen, 3 * np + 1);
    int32_t *ia = envalloc<int32_t>(t.env, static_cast<size_t>(ialen));
    double *da = envalloc<double>(t.env, static_cast<size_t>(dalen));
    if (!ia || !da) {
      envfreearray(t.env, ia);
      envfreearray(t.env, da);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    if (n > 0) {
      std::memcpy(da + np + 1, xs(), static_cast<size_t>(n) * sizeof(double));
      std::memcpy(da + 2 * np + 1, ys(), static_cast<size_t>(n) * sizeof(double));
    }
    envfreearray(t.env, t.ia);
    envfreearray(t.env, t.da);
    t.ia = ia;
    t.da = da;
    t.ialen = ialen;
    t.dalen = dalen;
    t.wm->gcmaxpieces = static_cast<int32_t>(np);
    return 0;
  }
  int push(double x, double y) {
    if (n >= cap())
      if (int rc = reserve(n + 1)) return rc;
    xs()[n] = x;
    ys()[n] = y;
    n++;
    return 0;
  }
};

// Options of one constraint as the translation reads them.
struct FuncOptions {
  int pieces;
  double length, ratio, error;
  int relative;
};

FuncOptions funcoptions(const Env *env, const PresolveModel *wm, const GenConstr *g, double width) {
  FuncOptions o{g->FuncPieces, g->FuncPieceLength, g->FuncPieceRatio, g->FuncPieceError, 1};
  if (o.pieces == 0) {
    o.pieces = env->FuncPieces != 0 ? env->FuncPieces : -2;
    o.ratio = env->FuncPieceRatio;
    o.error = env->FuncPieceError;
    if (o.pieces >= 0) o.length = wm->gcpiecelen;
  } else if (o.pieces >= 2) {
    o.length = std::max(1e-5, std::min(width, period(g->type)) / o.pieces);
  }
  o.length = std::max(o.length, 1e-5);
  o.relative = o.pieces != -1;
  return o;
}

// x = P k + z with k integer and z in one period [zlo, zlo + P]; the
// approximation then works on z. *col and [*lo, *hi] become z's.
int reduceperiod(GcTranslate &t, double per, int *col, double *lo, double *hi) {
  double klo = std::floor(*lo / per), khi = std::floor(*hi / per);
  double zlo = *lo - klo * per;
  int k = gcaddcol(t, 'I', klo, khi);
  int z = gcaddcol(t, 'C', zlo, zlo + per);
  if (k < 0 || z < 0) return TVK_ERROR_OUT_OF_MEMORY;
  const int ind[3] = {*col, k, z};
  const double val[3] = {1.0, -per, -1.0};
  if (int rc = gcaddrow(t, 3, ind, val, '=', 0.0)) return rc;
  *col = z;
  *lo = zlo;
  *hi = zlo + per;
  return 0;
}

// Pieces of length L from the stretch starts, each given by the tangent at
// its midpoint blended with the interpolant by the ratio; a change of
// curvature or a pole starts a new stretch with a jump.
int tangentpieces(const Curve &cv, Points &pts, double rho, double len, double lo, double hi) {
  int code;
  double jp = cv.split(lo, hi, &code);
  double h = lo;
  if (jp <= lo + 1e-6) {
    h = code == 2 ? jp + 2 * POLEGAP : jp;
    jp = cv.split(h + 1e-10, hi, &code);
  }
  double k = cv.f(h), nv = k;
  bool convex = cv.convexat(h + 1e-6);
  auto last = [&](double n1, double k1) {
    return convex ? (1 - rho) * std::min(n1, k1) + rho * k1 : (1 - rho) * k1 + rho * std::max(n1, k1);
  };
  for (;;) {
    double o = std::min(h + len, jp);
    if (jp - 1e-6 <= o) o = jp;
    double m = (h + o) / 2, fm = cv.f(m), sm = cv.d1(m);
    auto tangent = [&](double xx) { return fm + sm * (xx - m); };
    double th = tangent(h);
    double yh = convex ? (1 - rho) * std::min({nv, th, k}) + rho * k : (1 - rho) * k + rho * std::max({nv, th, k});
    if (int rc = pts.push(h, yh)) return rc;
    nv = tangent(o);
    k = cv.f(o);
    if (o >= hi - 1e-6) return pts.push(o, last(nv, k));
    bool atsplit = o == jp;
    if (!atsplit && code != -1) {
      h = o;
      continue;
    }
    // A pole always ends the stretch, whatever the curvature beyond it.
    bool pole = atsplit && code == 2;
    bool next = cv.convexat(o + 1e-6);
    if (!pole && next == convex) {
      if (atsplit) jp = cv.split(o + 1e-10, hi, &code);
      h = o;
      continue;
    }
    if (int rc = pts.push(o, last(nv, k))) return rc;
    convex = next;
    if (pole) {
      h = o + 1e-6;
      k = cv.f(h);
      jp = cv.split(h, hi, &code);
    } else {
      h = o;
      jp = cv.split(o + 1e-10, hi, &code);
    }
    nv = k;
  }
}

// n + 1 points lo, lo + L, ..., the last at hi (2 when the interval is
// shorter than L): the count of a uniform run.
int64_t uniformcount(double lo, double hi, double len) {
  int64_t n = static_cast<int64_t>((hi - lo) / len);
  if (lo + static_cast<double>(n) * len < hi - 2e-6) n++;
  return n == 0 ? 2 : n + 1;
}

// The interpolant at uniform points; with a pole inside, one run on each
// side, meeting in a jump at the pole.
int uniformpieces(const Curve &cv, Points &pts, double len, double lo, double hi, bool haspole, double pole) {
  if (!haspole) {
    int64_t cnt = uniformcount(lo, hi, len);
    if (int rc = pts.reserve(cnt)) return rc;
    for (int64_t k = 0; k < cnt; k++) {
      double x = k == cnt - 1 ? hi : lo + static_cast<double>(k) * len;
      if (int rc = pts.push(x, cv.f(x))) return rc;
    }
    return 0;
  }
  int64_t n1 = uniformcount(lo, pole, len), n2 = uniformcount(pole, hi, len);
  if (int rc = pts.reserve(n1 + n2)) return rc;
  for (int64_t k = 0; k < n1; k++) {
    double x = k == n1 - 1 ? pole - POLEGAP : lo + static_cast<double>(k) * len;
    if (int rc = pts.push(x, cv.f(x))) return rc;
  }
  for (int64_t k = 0; k < n2; k++) {
    double x = k == 0 ? pole + POLEGAP : hi - static_cast<double>(n2 - 1 - k) * len;
    if (int rc = pts.push(x, cv.f(x))) return rc;
  }
  // Both sides of the jump sit at the pole itself.
  pts.xs()[n1 - 1] = pole;
  pts.xs()[n1] = pole;
  return 0;
}

// Of every run of points below (above) the band only its ends are kept:
// the points between them lie where y cannot go anyway.
void dropoutofrange(double *xs, double *ys, int64_t *count, double lo, double hi, double blo, double bhi) {
  int64_t n = *count;
  if (n <= 2) return;
  auto side = [&](int64_t k) {
    if (k == 0 && xs[0] >= lo + 1e-6) return 0;
    if (k == n - 1 && xs[k] + 1e-6 <= hi) return 0;
    return ys[k] < blo ? -1 : ys[k] > bhi ? 1 : 0;
  };
  int64_t w = 0;
  int prev = 2, cur = side(0);
  for (int64_t k = 0; k < n; k++) {
    int next = k + 1 < n ? side(k + 1) : 2;
    if (cur == 0 || prev != cur || next != cur) {
      xs[w] = xs[k];
      ys[w] = ys[k];
      w++;
    }
    prev = cur;
    cur = next;
  }
  *count = w;
}

// The far side of a jump is brought near y's bounds when that keeps the
// shape of the relation inside the band.
void clipjumps(const double *xs, double *ys, int64_t n, double ylo, double yhi, double blo, double bhi) {
  auto clip = [&](int64_t j, int64_t outer) {
    bool end = j == 0 || j == n - 1;
    if (ys[j] < blo && (end || ys[outer] < blo)) ys[j] = ylo - 0.001 * (1 + std::fabs(ylo));
    else if (ys[j] > bhi && (end || ys[outer] > bhi)) ys[j] = yhi + 0.001 * (1 + std::fabs(yhi));
  };
  for (int64_t k = 0; k + 1 < n; k++) {
    if (xs[k + 1] - xs[k] > 1e-6 + 1e-12) continue;  // the gap at a pole is 1e-6 up to rounding
    clip(k, k - 1);
    clip(k + 1, k + 2);
  }
}

}  // namespace

int gcfuncpoints(GcTranslate &t, const GenConstr *g, int *colout, double *loout, double *hiout, int64_t *count) {
  Env *env = t.env;
  PresolveModel *wm = t.wm;
  int *inf = &t.infeasible;
  const int kind = g->type, y = g->yvar;
  const Curve cv{kind, g->ncoeffs, g->coeffs, g->a};
  int col = g->xvar;
  double lo = gclb(t, col), hi = gcub(t, col);
  const FuncOptions o = funcoptions(env, wm, g, hi - lo);
  *count = 0;
  *colout = col;
  *loout = lo;
  *hiout = hi;

  if (hi - lo <= 2e-6) {
    // x is fixed: only y's bounds follow.
    double v1 = lo >= hi ? cv.f((lo + hi) / 2) : cv.f(lo), v2 = lo >= hi ? v1 : cv.f(hi);
    if (int rc = gcraiselb(env, wm, y, inf, std::min(v1, v2))) return rc;
    if (*inf) return 0;
    return gclowerub(env, wm, y, inf, std::max(v1, v2));
  }
  if (kind == GC_POLY && g->ncoeffs <= 2) {
    if (g->ncoeffs <= 1) {
      double c0 = g->ncoeffs == 1 ? g->coeffs[0] : 0.0;
      if (int rc = gcraiselb(env, wm, y, inf, c0)) return rc;
      if (*inf) return 0;
      return gclowerub(env, wm, y, inf, c0);
    }
    const int ind[2] = {y, col};
    const double val[2] = {1.0, -g->coeffs[0]};
    return gcaddrow(t, 2, ind, val, '=', g->coeffs[1]);
  }

  bool haspole = false;
  double pole = 0;
  if ((kind == GC_SIN || kind == GC_COS) && hi - lo > TWOPI + 5e-5) {
    if (int rc = reduceperiod(t, TWOPI, &col, &lo, &hi)) return rc;
  } else if (kind == GC_TAN) {
    double b = std::floor(lo / PI);
    if (hi - lo > PI + 1e-10) {
      if (int rc = reduceperiod(t, PI, &col, &lo, &hi)) return rc;
      pole = PI / 2;
    } else {
      pole = b * PI + PI / 2;
    }
    bool moved = false;
    if (pole < lo) {
      pole += PI;
      moved = true;
    }
    if (!moved && pole <= lo + 1e-6) lo = pole + 1e-10;
    else if (pole > hi) {
    } else if (pole >= hi - 1e-6) hi = pole - 1e-10;
    else haspole = true;
  } else if (kind == GC_POW && lo < 0 && hi > 0 && isintegralexp(g->a) && std::floor(g->a + 0.5) <= 0) {
    // x^a with a non-positive integral exponent has its pole at 0.
    haspole = true;
  }

  const double ylo = gclb(t, y), yhi = gcub(t, y);
  Points pts{t};
  if (o.pieces < 0) {
    ErrorRun run{};
    run.cv = cv;
    run.env = env;
    run.wm = wm;
    run.relative = o.relative;
    run.rho = o.ratio;
    run.eps0 = o.error;
    run.eps = o.ratio >= 0 ? o.error / std::max(o.ratio, 1 - o.ratio) : o.error;
    run.ylo = ylo;
    run.yhi = yhi;
    run.hi = hi;
    run.cap = pts.cap();
    run.x = pts.xs();
    run.y = pts.ys();
    ErrorRun again = run;
    if (int rc = run.run(lo)) return rc;
    if (run.count > run.cap) {
      // More points than the budget foresaw: make room and run again.
      if (int rc = pts.reserve(run.count)) return rc;
      again.cap = pts.cap();
      again.x = pts.xs();
      again.y = pts.ys();
      if (int rc = again.run(lo)) return rc;
      run = again;
    }
    pts.n = run.count;
  } else {
    int rc = o.ratio >= 0 ? tangentpieces(cv, pts, o.ratio, o.length, lo, hi)
                          : uniformpieces(cv, pts, o.length, lo, hi, haspole, pole);
    if (rc) return rc;
    if (pts.n > LONGRUN)
      if (int rc2 = longruncheck(env, wm)) return rc2;
  }

  double ft = env->FeasibilityTol, blo = ylo - 3 * ft, bhi = yhi + 3 * ft;
  int64_t n = pts.n;
  dropoutofrange(pts.xs(), pts.ys(), &n, lo, hi, blo, bhi);
  clipjumps(pts.xs(), pts.ys(), n, ylo, yhi, blo, bhi);
  pts.n = n;
  *count = n;
  *colout = col;
  *loout = lo;
  *hiout = hi;
  return 0;
}

int gctranslatefunc(GcTranslate &t, const GenConstr *g) {
  int col;
  double lo, hi;
  int64_t n;
  if (int rc = gcfuncpoints(t, g, &col, &lo, &hi, &n)) return rc;
  if (n == 0 || t.infeasible) return 0;
  if (n > INT32_MAX) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t p = std::max<int64_t>(t.wm->gcmaxpieces, 0);
  if (int rc = gctranslatepwl(t, col, g->yvar, static_cast<int>(n), t.da + p + 1, t.da + 2 * p + 1, lo, hi))
    return rc;
  if (n > LONGRUN) return longruncheck(t.env, t.wm);
  return 0;
}

}  // namespace tvk
