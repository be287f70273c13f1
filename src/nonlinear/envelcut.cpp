// One tangent cut of a function constraint y (sense) f(x) at a relaxation
// point: the tangent at the graph point nearest to the point, taken on a
// piece of the global box where a tangent of the needed side holds over
// the whole box (a convex or concave piece, the part of a piece beyond the
// point where a line from the far end touches the graph, the part of a
// sine between touching points and its maxima).
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "mip/mipwork.h"
#include "nonlinear/envelopes.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlrecord.h"

namespace tvk {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double EULER = 2.718281828459045;
constexpr double NONE = 1e101;
constexpr double TAU = 1e-6;

void charge(double *work, double k) {
  if (work) *work += k;
}

// The tangent of side B at u (in the shifted frame) into the outputs when
// the row stands, not when it is a placeholder.
void tangentcut(int type, int B, double u, double shift, double a, double *xc, double *yc, double *rhs) {
  double x = 0, y = 0, r = 0, c = 0;
  enveltangentrow(type, B, 0, nullptr, &x, &y, &r, &c, u, shift, a);
  if (r != 0) return;
  *xc = x;
  *yc = y;
  *rhs = c;
}

char swapsense(char sense) { return sense == '<' ? '>' : sense == '>' ? '<' : sense; }

// Residue of an integer-valued double modulo 4, in 0..3.
int mod4(double v) {
  double r = std::fabs(v) > 2e9 ? std::fmod(v, 4.0) : static_cast<double>(static_cast<long long>(v) % 4);
  if (r < 0) r += 4;
  return static_cast<int>(r);
}

// The first maximum of sin at or after lo and the last at or before hi.
double firstmax(double lo) {
  double c = std::ceil(2 * lo / PI - 1e-10);
  return (c + (mod4(c) ^ 1)) * PI / 2;
}
double lastmax(double hi) {
  double d = std::floor(2 * hi / PI + 1e-10);
  return (d - ((mod4(d) + 3) % 4)) * PI / 2;
}

// The cut across the inflection point at 0 (after the shift): a tangent
// on the piece that holds x0, between the window end and the point where
// the line from the far end touches that piece.
void inflectioncut(int type, char sense, double *xc, double *yc, double *rhs, double *work, double a, double xlb,
                   double xub, double shift, double x0, double y0) {
  double g = xlb, f = xub, wlo = xlb, whi = xub, hlo = xlb, hhi = xub;
  envelranges(type, &g, &f, &wlo, &whi, &hlo, &hhi, work, a, xlb, xub);
  if (xub <= hlo || xlb >= hhi || xlb < -1e20 || xub > 1e20) return;
  int J = 0;
  envelorient(type, &J, xlb);
  int side = 0;
  double p = 0, A = 0, start = 0;
  // A mirrored start: the start rule applied to t -> -f(-t).
  auto mirrored = [&](double v, double lo, double hi) {
    enveltouchstart(type, &v, a, lo, hi);
    return -v;
  };
  auto direct = [&](double v, double lo, double hi) {
    enveltouchstart(type, &v, a, lo, hi);
    return v;
  };
  if (x0 < 0 && f - xub > 1e-7) {
    p = xub;
    A = wlo;
    if (J == 1) {
      if (sense == '>') return;
      side = 1;
      start = direct(xlb, xlb, xub);
    } else {
      if (sense == '<') return;
      side = -1;
      start = mirrored(-xlb, -xub, -xlb);
    }
  } else if (x0 > 0 && xlb - g > 1e-7) {
    p = xlb;
    A = whi;
    if (J == 1) {
      if (sense == '<') return;
      side = -1;
      start = mirrored(-xub, -xub, -xlb);
    } else {
      if (sense == '>') return;
      side = 1;
      start = direct(xub, xlb, xub);
    }
  } else {
    return;
  }
  double C = start;
  if (enveltouchpoint(type, &C, start, xlb, xub, p, a) != 0) return;
  if (std::fabs(C - A) <= 1e-7) return;
  if (x0 < 0 ? A > C : A < C) return;
  const double u = funcnearestx(type, 0, nullptr, x0, y0, std::min(A, C), std::max(A, C), a);
  charge(work, 5);
  tangentcut(type, side, u, shift, a, xc, yc, rhs);
}

// The lower cut of an even negative power across its pole: a tangent on
// the longer branch beyond the point where the line from the other end
// touches it.
void polecut(char sense, double *xc, double *yc, double *rhs, double *work, double a, double xlb, double xub,
             double x0, double y0) {
  const long long n = static_cast<long long>(std::floor(a + 0.5));
  if (sense == '<' || n % 2 != 0) return;
  const double I = std::pow(1e6, 1 / (1 - a));
  if (xlb < -I || xub > I) return;
  double A, p;
  if (xlb + xub > 1e-7) {
    A = std::min(-2.5 * xlb, xub);
    p = xlb;
  } else if (xlb + xub < -1e-7) {
    A = std::max(-2.5 * xub, xlb);
    p = xub;
  } else {
    return;
  }
  double C = A;
  if (enveltouchpoint(FT_POW, &C, A, xlb, xub, p, a) != 0) return;
  if (std::fabs(A - C) <= 1e-7) return;
  const double u = funcnearestx(FT_POW, 0, nullptr, x0, y0, std::min(A, C), std::max(A, C), a);
  charge(work, 5);
  tangentcut(FT_POW, -1, u, 0, a, xc, yc, rhs);
}

// The cut by the class of f over the box (TAN moved to the branch around
// 0 first).
void buildcut(int type, char sense, double *xc, double *yc, double *rhs, double *work, double a, double ylb,
              double yub, double xlb, double xub, double x0, double y0) {
  double shift = 0;
  if (type == FT_TAN) {
    shift = -std::floor((xlb + PI / 2) / PI) * PI;
    xlb += shift;
    xub += shift;
    x0 += shift;
  }
  int K = -1;
  envelclassify(nullptr, type, &K, work, a, ylb, yub, xlb, xub);
  switch (K) {
    case 0: {
      // Convex: the upper tangent of the function with the sides
      // exchanged, negated into a tangent below the graph.
      double c[3] = {NONE, NONE, NONE};
      envelcuttangent(type, swapsense(sense), &c[0], &c[1], &c[2], work, a, xlb, xub, shift, x0, y0);
      if (c[2] != NONE) {
        *xc = -c[0];
        *yc = -c[1];
        *rhs = -c[2];
      }
      break;
    }
    case 1: envelcuttangent(type, sense, xc, yc, rhs, work, a, xlb, xub, shift, x0, y0); break;
    case 2:
      if (type != FT_SIN && type != FT_COS) break;
      if (sense != '>') envelsincut(type, xc, yc, rhs, 1, work, xlb, xub, x0, y0, type == FT_SIN ? 0 : PI / 2);
      if (*rhs == NONE && sense != '<')
        envelsincut(type, xc, yc, rhs, -1, work, xlb, xub, x0, y0, type == FT_SIN ? PI : 3 * PI / 2);
      break;
    case 3: inflectioncut(type, sense, xc, yc, rhs, work, a, xlb, xub, shift, x0, y0); break;
    case 4: polecut(sense, xc, yc, rhs, work, a, xlb, xub, x0, y0); break;
    default: break;
  }
}

}  // namespace

void envelcuttangent(int type, char sense, double *xc, double *yc, double *rhs, double *work, double a, double lb,
                     double ub, double shift, double x0, double y0) {
  // The slope window for tau = 1e-6; the narrower inner window that the
  // rows use is not needed for a single cut.
  double lo = lb, hi = ub;
  envelslopewindow(type, &lo, &hi, work, a, TAU, lb, ub);
  if (sense == '>' || !(hi - lo > 1e-7)) return;
  const double u = funcnearestx(type, 0, nullptr, x0, y0, lo, hi, a);
  charge(work, 5);
  tangentcut(type, 1, u, shift, a, xc, yc, rhs);
}

void envelsincut(int type, double *xc, double *yc, double *rhs, int B, double *work, double xlb, double xub,
                 double x0, double y0, double phase) {
  const double lo = xlb + phase, hi = xub + phase;
  const double m1 = xlb <= -1e30 ? -1e30 : firstmax(lo);
  const double m2 = xub >= 1e30 ? 1e30 : lastmax(hi);
  double u = NONE;
  bool counted = true;
  if (m2 - m1 >= -1e-10) {
    // Tangents of the concave pieces next to the outer maxima, from the
    // touching point of the line from the box end on.
    double a = lo, b = hi;
    bool left = xlb > -1e30, right = xub < 1e30;
    if (left && m1 - lo > PI / 2) left = enveltouchpoint(FT_SIN, &a, m1, lo, m1, lo, 0) == 0;
    if (right && hi - m2 > PI / 2) right = enveltouchpoint(FT_SIN, &b, m2, m2, hi, hi, 0) == 0;
    if (left && right && std::fabs(m1 - m2) <= 1e-13 && a - phase <= x0 && x0 <= b - phase) {
      u = funcnearestx(type, 0, nullptr, x0, y0, a - phase, b - phase, 0);
      counted = false;
    } else if (left && a - phase <= x0 && x0 <= m1 - phase) {
      u = funcnearestx(type, 0, nullptr, x0, y0, a - phase, m1 - phase, 0);
    } else if (right && m2 - phase <= x0 && x0 <= b - phase) {
      u = funcnearestx(type, 0, nullptr, x0, y0, m2 - phase, b - phase, 0);
    }
  } else {
    // No maximum inside: the sine rises or falls across a minimum; the
    // piece runs from the touching point of the line from the lower end
    // to the higher end.
    double c, p;
    if (std::sin(hi) - std::sin(lo) > 1e-6) {
      c = hi;
      p = lo;
    } else if (std::sin(hi) - std::sin(lo) < -1e-6) {
      c = lo;
      p = hi;
    } else {
      return;
    }
    double xs = c;
    if (enveltouchpoint(FT_SIN, &xs, c, lo, hi, p, 0) != 0) return;
    const double e1 = std::min(xs, c) - phase, e2 = std::max(xs, c) - phase;
    if (x0 < e1 || x0 > e2) return;
    u = funcnearestx(type, 0, nullptr, x0, y0, e1, e2, 0);
  }
  if (u == NONE) return;
  if (counted) charge(work, 5);
  tangentcut(type, B, u, 0, 0, xc, yc, rhs);
}

void envelcut(Env *env, const NlConstr *rec, MipWork *mip, const double *point, double *xc, double *yc,
              double *rhs, double *work) {
  *xc = *yc = *rhs = NONE;
  int type = 0, y = -1, x = -1;
  char sense = '=';
  double a = 0;
  getnlconstrdata(rec, &type, &sense, &y, &x, &a, nullptr, nullptr);
  // Polynomials get their rows elsewhere; an expression has no argument
  // column to cut in.
  if (type < FT_EXP || type > FT_SIGNPOW || x < 0 || y < 0) return;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const double xlb = lb[x], xub = ub[x], ylb = lb[y], yub = ub[y], x0 = point[x], y0 = point[y];
  const double tol = env->FeasibilityTol;
  if (xub - xlb <= 1e-10) return;
  if ((type == FT_EXPA || type == FT_LOGA) && std::fabs(a - 1) <= 1e-10) return;
  if (tol >= funcviolation(type, sense, 0, nullptr, x0, y0, a)) return;
  if (type == FT_EXP || type == FT_LOG) a = EULER;
  buildcut(type, sense, xc, yc, rhs, work, a, ylb, yub, xlb, xub, x0, y0);
  // The tangent may leave the point uncut: for '=' the side is chosen by
  // the function's shape, not by the point, and a tangent at the end of
  // its piece or of the slope window may pass the point. Such a row is no
  // cut.
  if (*rhs != NONE) {
    const double viol = (*xc * x0 + *yc * y0 - *rhs) / std::max(std::fabs(*xc), std::fabs(*yc));
    if (!(viol > tol)) *xc = *yc = *rhs = NONE;
  }
}

}  // namespace tvk
