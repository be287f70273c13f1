// Envelope rows of a polynomial function constraint y (sense) P(x): rows
// for the part of P of degree <= 4, laid out by the curvature that the
// polynomial analysis found (tangents where the piece bends away from the
// row, secants and touching lines across inflection points, the double
// tangent of a quartic), then corrected in place by the rows of every
// monomial of degree 5 and above.
#include <algorithm>
#include <cmath>

#include "nonlinear/envelopes.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlpoly.h"

namespace tvk {

namespace {

void charge(double *work, double k) {
  if (work) *work += k;
}

// The slot arrays of one constraint.
struct Slots {
  double *xcoef, *ycoef, *relaxcoef, *rhs;
};

bool active(const Slots &s, int k) { return s.relaxcoef[k] == 0; }
bool upper(const Slots &s, int k) { return s.ycoef[k] > 0; }

void placeholder(const Slots &s, int k) { enveldummyrow(&s.xcoef[k], &s.ycoef[k], &s.relaxcoef[k], &s.rhs[k]); }

}  // namespace

int nlpolytangentpoint(const double *q, double *t, double *work, double p, double lo, double hi) {
  // The tangent of q at t meets (p, q(p)) where
  //   q(p) - q(t) - q'(t)(p - t) = (t - p)^2 (3 c4 t^2 + 2 (c3 + c4 p) t + c2 + c3 p + c4 p^2)
  // vanishes. Taking the double root t = p out in closed form leaves a
  // quadratic; solving the quartic as it stands loses the roots next to p
  // to cancellation (p is a box end near an inflection point there).
  const double c4 = std::fabs(q[0]) > 1e-10 ? q[0] : 0, c3 = q[1], c2 = q[2];
  const double A = 3 * c4, B = 2 * (c3 + c4 * p), C = c2 + c3 * p + c4 * p * p;
  double sol[4] = {p, p, 0, 0};
  int n = 2;
  if (A != 0) {
    const double disc = B * B - 4 * A * C;
    if (disc >= 0) {
      // The root of larger magnitude first, the other from the product.
      const double h = -(B + std::copysign(std::sqrt(disc), B)) / 2;
      if (h != 0) {
        sol[n++] = h / A;
        sol[n++] = C / h;
      } else {
        sol[n++] = 0;
        sol[n++] = 0;
      }
    }
  } else if (B != 0) {
    sol[n++] = -C / B;
  }
  charge(work, 5);
  for (int k = 1; k < n; ++k)
    for (int j = k; j > 0 && sol[j - 1] > sol[j]; --j) std::swap(sol[j - 1], sol[j]);
  int pick = n;
  for (int k = 0; k < n; ++k)
    if (lo < sol[k] && sol[k] < hi) {
      *t = sol[k];
      pick = k;
      break;
    }
  charge(work, pick);
  return pick;
}

void addlinerows(char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                 double *work, double slope, double intercept) {
  auto put = [&](double xc, double yc, double r) {
    if (*cursor >= ENVEL_MAXSLOTS) return;
    xcoef[*cursor] = xc;
    ycoef[*cursor] = yc;
    relaxcoef[*cursor] = 0;
    rhs[*cursor] = r;
    ++*cursor;
  };
  if (sense != '>') put(-slope, 1, intercept);
  if (sense != '<') put(slope, -1, -intercept);
  charge(work, sense == '<' || sense == '>' ? 4 : 8);
}

int addmonomialrows(char sense, int n, const double *c, int nslots, double *xcoef, double *ycoef,
                    double *relaxcoef, double *rhs, double ylb, double yub, double xlb, double xub, double *work) {
  if (n <= 5) return 0;
  const Slots poly{xcoef, ycoef, relaxcoef, rhs};
  for (int i = 0; i + 5 < n; ++i) {
    const int k = n - 1 - i;
    const double ci = c[i], mag = std::fabs(ci);
    // The rows of z = x^k, scaled to the term ci z.
    double lx[ENVEL_MAXSLOTS], ly[ENVEL_MAXSLOTS], lr[ENVEL_MAXSLOTS], lrhs[ENVEL_MAXSLOTS];
    const Slots loc{lx, ly, lr, lrhs};
    for (int j = 0; j < ENVEL_MAXSLOTS; ++j) placeholder(loc, j);
    int m = 0;
    charge(work, 8);
    envelfuncrows(FT_POW, sense, lx, ly, lr, lrhs, &m, work, k, ylb, yub, xlb, xub);
    int locup[ENVEL_MAXSLOTS], loclo[ENVEL_MAXSLOTS], mU = 0, mL = 0;
    for (int j = 0; j < m; ++j) {
      if (!active(loc, j)) continue;
      lx[j] *= mag;
      lrhs[j] *= mag;
      if (ci < 0) ly[j] = -ly[j];
      if (upper(loc, j)) locup[mU++] = j;
      else loclo[mL++] = j;
    }
    charge(work, 4.0 * m);
    if (nslots == 0) continue;
    // The polynomial's active rows by side, in slot order. A side may have
    // placeholders among its rows, so rows are paired by rank on the side
    // rather than by distance from the side's first slot.
    int polyup[ENVEL_MAXSLOTS], polylo[ENVEL_MAXSLOTS], pU = 0, pL = 0;
    for (int j = 0; j < nslots; ++j) {
      if (!active(poly, j)) continue;
      if (upper(poly, j)) polyup[pU++] = j;
      else polylo[pL++] = j;
    }
    charge(work, 2.0 * nslots);
    auto fold = [&](const int *prow, int np, const int *lrow, int nl) {
      if (nl == 0) {
        // A side on which the term has no row cannot be completed.
        for (int j = 0; j < np; ++j) placeholder(poly, prow[j]);
        charge(work, 4.0 * np);
        return;
      }
      for (int j = 0; j < np; ++j) {
        int from = nl == np ? lrow[j] : lrow[0];
        xcoef[prow[j]] += lx[from];
        rhs[prow[j]] += lrhs[from];
      }
      charge(work, (nl == np ? 4.0 : 6.0) * np);
    };
    fold(polyup, pU, locup, mU);
    fold(polylo, pL, loclo, mL);
  }
  charge(work, n - 5);
  return n - 5;
}

namespace {

// One call of envelpolyrows: the quartic part q (highest degree first, as
// the envelope primitives take POLY coefficients), the box, the capped
// interval [lo, hi] and the slots from the cursor on.
struct PolyRows {
  double q[5];
  char sense;
  Slots s;
  int *cursor;
  double *work;
  double xlb, xub, lo, hi;

  bool needupper() const { return sense != '>'; }
  bool needlower() const { return sense != '<'; }
  double value(double x) const { return funcvalue(FT_POLY, 5, q, x, 0); }
  bool room() const { return *cursor < ENVEL_MAXSLOTS; }

  void secant(int side, double x1, double x2) {
    if (!room()) return;
    int k = *cursor;
    envelsecantrow(FT_POLY, side, 5, q, &s.xcoef[k], &s.ycoef[k], &s.relaxcoef[k], &s.rhs[k], x1, x2, 0, 0);
    ++*cursor;
    charge(work, 5);
  }
  void tangents(int count, int side, int withleft, int withright, double x1, double x2) {
    enveltangents(count, FT_POLY, side, 5, q, cursor, withleft, withright, x1, x2, 0, 0, s.xcoef, s.ycoef,
                  s.relaxcoef, s.rhs, work);
  }
  // The point in (a, b) whose tangent meets (p, q(p)); preset when none.
  double touch(double p, double a, double b, double preset) const {
    double t = preset;
    nlpolytangentpoint(q, &t, work, p, a, b);
    return t;
  }
  // The row of side B through (x1, v1) with the given slope, under the
  // slope and right-hand side checks of a tangent row.
  void line(int side, double slope, double x1, double v1) {
    if (!room()) return;
    int k = *cursor;
    double m = std::fabs(slope), r = side * (v1 - slope * x1);
    if (m >= 1e-6 && m <= 1e6 && std::fabs(r) <= 1e20) {
      s.xcoef[k] = -side * slope;
      s.ycoef[k] = side;
      s.relaxcoef[k] = 0;
      s.rhs[k] = r;
    } else {
      placeholder(s, k);
    }
    ++*cursor;
    charge(work, 5);
  }

  void monotone(int curv);
  void oneinflection(double infl, int left, int right);
  void twoinflections(const double *infl, const int *curv, const double *bitangent);
  void middle(const double *infl, const int *curv);
};

// Convex or concave over the box: tangents on the side the piece bends
// away from, the secant over the whole box on the other.
void PolyRows::monotone(int curv) {
  const bool concave = curv == CURV_CONCAVE;
  if (concave) {
    if (needupper()) tangents(4, 1, 1, 1, lo, hi);
    if (needlower()) secant(-1, xlb, xub);
  } else {
    if (needupper()) secant(1, xlb, xub);
    if (needlower()) tangents(4, -1, 1, 1, lo, hi);
  }
}

// One inflection point I inside the box with curvature codes left and
// right of it. The side on which the left piece bends away from the rows
// gets a line from xub touching the left piece plus tangents left of the
// touching point; the other side the mirror image from xlb.
void PolyRows::oneinflection(double infl, int left, int right) {
  // A double root of q'' (c3^2 = 8/3 c2 c4, as for x^4) is listed as an
  // inflection point with the same curvature on both sides: the part is
  // convex or concave over the whole box, and the blocks below, which
  // assume that the curvature changes, would lay a secant on the wrong
  // side of a concave part and nothing at all under a convex one.
  if (left == right) {
    monotone(left);
    return;
  }
  int side = 0;
  if (needupper() && left == CURV_CONCAVE) side = 1;
  else if (needlower() && right == CURV_CONCAVE) side = left != CURV_CONVEX ? 1 : -1;
  if (side != 0 && xub <= hi) {
    double t = touch(xub, xlb, infl, xlb);
    secant(side, t, xub);
    if (t - lo > 1e-7) tangents(3, side, 1, 0, lo, t);
  }
  side = 0;
  if (left != CURV_CONVEX && needlower()) side = -1;
  else if (right != CURV_CONVEX && needupper()) side = left == CURV_CONVEX ? 1 : -1;
  if (side != 0 && xlb >= lo) {
    double t = touch(xlb, infl, xub, xub);
    secant(side, xlb, t);
    if (hi - t > 1e-7) tangents(3, side, 0, 1, t, hi);
  }
}

// A quartic with both inflection points inside the box: the double
// tangent (or a touching line where the box cuts one of its points off)
// with tangents on the outer pieces, and the rows of the middle piece.
void PolyRows::twoinflections(const double *infl, const int *curv, const double *bitangent) {
  int side = 0;
  if (needupper() && curv[0] == CURV_CONCAVE) side = 1;
  else if (curv[1] == CURV_CONCAVE) side = sense == '<' ? 0 : (curv[0] == CURV_CONCAVE ? 1 : -1);
  else if (curv[0] != CURV_CONCAVE) return;
  if (side != 0) {
    const double b0 = bitangent ? bitangent[0] : 1e101, b1 = bitangent ? bitangent[1] : 1e101;
    if (xlb <= b0 && b1 <= xub) {
      double L = value(b0), M = value(b1);
      line(side, (M - L) / (b1 - b0), b0, L);
      const bool rightlonger = hi - b1 >= b0 - lo;
      if (b0 - lo > 1e-7) tangents(rightlonger ? 1 : 2, side, 1, 0, lo, b0);
      if (hi - b1 > 1e-7) tangents(rightlonger ? 2 : 1, side, 0, 1, b1, hi);
    } else {
      // The box cuts a point of the double tangent off: a line from one
      // end touches the outer piece at the other. With b0 cut off it is the
      // line from xlb to the right piece; when the box cuts b1 off as well
      // and no such line exists, the hull is the line from xub touching the
      // left piece instead (the secant to xub would pass below the left
      // piece next to xlb).
      double t = b0 < xlb ? touch(xlb, infl[1], xub, xub) : xub;
      if (b0 < xlb && (b1 <= xub || t != xub)) {
        secant(side, xlb, t);
        if (hi - t > 1e-7) tangents(3, side, 0, 1, t, hi);
      } else {
        t = touch(xub, xlb, infl[0], xlb);
        secant(side, t, xub);
        if (t - lo > 1e-7) tangents(3, side, 1, 0, lo, t);
      }
    }
  }
  if ((curv[0] == CURV_CONCAVE && needlower()) || (needupper() && curv[1] == CURV_CONCAVE)) middle(infl, curv);
}

// The middle piece of a quartic, on the side it bends away from: the
// secant over the box when the line from xlb touching the middle piece
// passes the far end on the right side of it, else the two touching lines
// from the ends and tangents between their touching points.
void PolyRows::middle(const double *infl, const int *curv) {
  if (xlb < lo || xub > hi) return;
  const int R = curv[1] == CURV_CONCAVE ? 1 : -1;
  const double t1 = touch(xlb, infl[0], infl[1], infl[1]);
  const double S = (value(xlb) - value(t1)) / (xlb - t1);
  const double ell = value(xlb) + S * (xub - xlb), fub = value(xub);
  if ((R == 1 && ell <= fub) || (R == -1 && ell >= fub)) {
    secant(R, xlb, xub);
    return;
  }
  const double t2 = touch(xub, infl[0], infl[1], infl[0]);
  secant(R, xlb, t1);
  secant(R, t2, xub);
  if (t2 - t1 > 1e-7) tangents(2, R, 0, 0, t1, t2);
}

}  // namespace

void envelpolyrows(const NlPoly *poly, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs,
                   int *cursor, double *work, double ylb, double yub, double xlb, double xub) {
  charge(work, 5);
  int n = 0, ninfl = -1, *curv = nullptr;
  double *c = nullptr, *inflx = nullptr, *bitangent = nullptr;
  getnlpoly(poly, &n, &c);
  getnlpolyanalysis(poly, nullptr, nullptr, nullptr, nullptr, &ninfl, &inflx, &curv, &bitangent);
  if (n <= 2) {
    addlinerows(sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, n == 2 ? c[0] : 0, n == 2 ? c[1] : c[0]);
    charge(work, 2);
    return;
  }
  const int start = *cursor;
  PolyRows r{{0, 0, 0, 0, 0}, sense, {xcoef, ycoef, relaxcoef, rhs}, cursor, work, xlb, xub, xlb, xub};
  for (int deg = 0; deg <= 4 && deg < n; ++deg) r.q[4 - deg] = c[n - 1 - deg];
  charge(work, 10);
  const int K = nlpolycurvature(poly, 1, work, xlb, xub);
  double g = 0;
  int d = 0;
  for (int deg = 0; deg <= 4; ++deg)
    if (std::fabs(r.q[4 - deg]) > 1e-10) {
      g = std::max(g, std::fabs(r.q[4 - deg]));
      d = deg;
    }
  charge(work, 6);
  if (K == CURV_LINEAR) {
    if (xub - xlb <= 1e-6) return;
    addlinerows(sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, r.q[3], r.q[4]);
    charge(work, 2);
  } else {
    // Beyond |x| = D a term d g x^(d-1) is steeper than 1e6.
    const double D = d >= 2 ? std::pow(1 / (g * 1e-6 * d), 1.0 / (d - 1)) : HUGE_VAL;
    r.lo = std::max(xlb, -D);
    r.hi = std::min(xub, D);
    if (r.hi - r.lo <= 1e-6) return;
    if (K == CURV_CONVEX || K == CURV_CONCAVE) {
      r.monotone(K);
    } else if (ninfl == 2 && xlb <= inflx[0] && xub >= inflx[1]) {
      r.twoinflections(inflx, curv, bitangent);
    } else if (ninfl == 2 && xlb < inflx[1] && inflx[1] < xub) {
      r.oneinflection(inflx[1], curv[1], curv[2]);
    } else if (ninfl >= 1) {
      r.oneinflection(inflx[0], curv[0], curv[1]);
    }
  }
  if (n > 5) {
    addmonomialrows(sense, n, c, *cursor - start, xcoef + start, ycoef + start, relaxcoef + start, rhs + start, ylb,
                    yub, xlb, xub, work);
    for (int k = start; k < *cursor; ++k)
      if (std::fabs(xcoef[k]) <= 1e-13) xcoef[k] = 0;
    charge(work, *cursor - start);
  }
}

}  // namespace tvk
