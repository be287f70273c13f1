// Envelope rows of the non-polynomial function constraints: the slot
// reservation, rows of convex and concave pieces, rows across an
// inflection point or a pole, the inverse form of logarithms and roots,
// and the rows of sine and cosine.
#include <algorithm>
#include <cmath>

#include "nonlinear/envelopes.h"
#include "nonlinear/nlfuncs.h"

namespace tvk {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double HALFPI = PI / 2;
constexpr double EULER = 2.718281828459045;

void charge(double *work, double k) {
  if (work) *work += k;
}

bool needupper(char sense) { return sense != '>'; }
bool needlower(char sense) { return sense != '<'; }

char swapsense(char sense) {
  if (sense == '<') return '>';
  if (sense == '>') return '<';
  return sense;
}

bool active(const double *relaxcoef, int k) { return relaxcoef[k] == 0.0; }

bool slotfree(const int *cursor) { return *cursor < ENVEL_MAXSLOTS; }

// The row of side B with slope m through (u, v) (u in x), or the
// placeholder when the slope or right-hand side is out of range.
void pointrow(int side, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, double m, double u,
              double v) {
  double r = -side * m * u + side * v;
  if (std::fabs(m) >= 1e-6 && std::fabs(m) <= 1e6 && std::fabs(r) <= 1e20) {
    *xcoef = -side * m;
    *ycoef = side;
    *relaxcoef = 0.0;
    *rhs = r;
  } else {
    enveldummyrow(xcoef, ycoef, relaxcoef, rhs);
  }
}

void secant(int type, int side, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
            double *work, double x1, double x2, double shift, double a) {
  if (!slotfree(cursor)) return;
  int c = (*cursor)++;
  envelsecantrow(type, side, 0, nullptr, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, x1, x2, shift, a);
  charge(work, 5);
}

// Rows of a piece where f is concave (flip +1: tangents above, secant
// below) or convex (flip -1: the same rows with the sides exchanged).
// Building the convex rows with their own sides, rather than negating
// the concave ones, keeps the safety margin of a nearly linear tangent set
// on the loose side of the row.
void piecerows(int type, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
               double *work, double a, double xlb, double xub, double shift, int flip) {
  double g, f, wlo, whi, hlo, hhi;
  envelranges(type, &g, &f, &wlo, &whi, &hlo, &hhi, work, a, xlb, xub);
  if (xub <= std::min(wlo, g) || xlb >= std::max(whi, f)) return;
  if (needupper(sense)) {
    if (whi - wlo > 1e-7)
      enveltangents(4, type, flip, 0, nullptr, cursor, 1, 1, wlo, whi, shift, a, xcoef, ycoef, relaxcoef, rhs,
                    work);
    if (sense == '<') return;
  }
  if (xlb >= g && xub <= f) secant(type, -flip, xcoef, ycoef, relaxcoef, rhs, cursor, work, xlb, xub, shift, a);
}

// Rows of a convex piece: the concave rows for the exchanged sense, with
// every row on the other side.
void convexrows(int type, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                double *work, double a, double xlb, double xub, double shift) {
  int first = *cursor;
  piecerows(type, swapsense(sense), xcoef, ycoef, relaxcoef, rhs, cursor, work, a, xlb, xub, shift, -1);
  for (int k = first; k < *cursor; k++)
    if (active(relaxcoef, k)) charge(work, 4);
}

// Both sides across one inflection point; the lower side is the upper
// side of the mirrored function t -> -f(-t).
void inflectionrows(int type, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs,
                    int *cursor, double *work, double a, double xlb, double xub, double shift) {
  double g, f, wlo, whi, hlo, hhi;
  envelranges(type, &g, &f, &wlo, &whi, &hlo, &hhi, work, a, xlb, xub);
  if (xub <= hlo || xlb >= hhi) return;
  int J = 0;
  envelorient(type, &J, xlb);
  if (needupper(sense)) {
    double K = J > 0 ? wlo : whi, L = J > 0 ? f : g;
    envelinflectrows(type, J, xcoef, ycoef, relaxcoef, rhs, cursor, work, a, xlb, xub, shift, K, L);
    if (sense == '<') return;
  }
  double K = J > 0 ? -whi : -wlo, L = J > 0 ? -g : -f;
  int first = *cursor;
  envelinflectrows(type, J, xcoef, ycoef, relaxcoef, rhs, cursor, work, a, -xub, -xlb, -shift, K, L);
  for (int k = first; k < *cursor; k++) {
    if (!active(relaxcoef, k)) continue;
    xcoef[k] = -xcoef[k];
    ycoef[k] = -ycoef[k];
    charge(work, 3);
  }
}

// Lower rows of a power with an even negative exponent across its pole.
void polerows(char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor, double *work,
              double a, double xlb, double xub) {
  int n = static_cast<int>(std::floor(a + 0.5));
  if (sense == '<' || n % 2 != 0) return;
  // Beyond I the branches are flatter than about 1e-6.
  double I = std::pow(1e6, 1 / (1 - a));
  if (xlb < -I || xub > I) return;
  double J, K;
  if (xlb + xub > 1e-7) {
    J = std::min(-2.5 * xlb, xub);
    K = xlb;
  } else if (xlb + xub < -1e-7) {
    J = std::max(-2.5 * xub, xlb);
    K = xub;
  } else {
    return;
  }
  double t = 0;
  if (enveltouchpoint(FT_POW, &t, J, xlb, xub, K, a) != 0) return;
  secant(FT_POW, -1, xcoef, ycoef, relaxcoef, rhs, cursor, work, K, t, 0.0, a);
  if (std::fabs(J - t) <= 1e-7) return;
  enveltangents(3, FT_POW, -1, 0, nullptr, cursor, 0, 1, std::min(J, t), std::max(J, t), 0.0, a, xcoef, ycoef,
                relaxcoef, rhs, work);
}

// The exact rows of y = x (constant 0) or y = 1 (constant 1).
void linearrows(char sense, bool constant, double *xcoef, double *ycoef, double *relaxcoef, double *rhs,
                int *cursor, double *work) {
  auto put = [&](int side) {
    if (!slotfree(cursor)) return;
    int c = (*cursor)++;
    xcoef[c] = constant ? 0.0 : -side;
    ycoef[c] = side;
    relaxcoef[c] = 0.0;
    rhs[c] = constant ? side : 0.0;
    charge(work, 4);
  };
  if (needupper(sense)) put(1);
  if (needlower(sense)) put(-1);
}

// LOG, LOGA and roots x^a (0 < a < 1) through their convex inverse
// x = g(y): the rows of g over the range of y, with the columns exchanged.
void inverserows(int gtype, double ga, char gsense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs,
                 int *cursor, double *work, double ylb, double yub) {
  int first = *cursor;
  convexrows(gtype, gsense, xcoef, ycoef, relaxcoef, rhs, cursor, work, ga, ylb, yub, 0.0);
  for (int k = first; k < *cursor; k++) {
    charge(work, 5);
    if (!active(relaxcoef, k)) continue;
    std::swap(xcoef[k], ycoef[k]);
    double s = std::fabs(ycoef[k]);
    if (s > 1e-10) {
      xcoef[k] /= s;
      ycoef[k] /= s;
      rhs[k] /= s;
    }
  }
}

// The extra rows of LOGISTIC for ends beyond its value range: the line
// from (xlb, s(xlb)) to (0, 1) above, the line from (0, 0) to
// (xub, s(xub)) below.
void logisticrows(char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                  double *work, double xlb, double xub, int first) {
  for (int k = first; k < *cursor; k++) {
    if (active(relaxcoef, k) && ycoef[k] == -1.0) rhs[k] -= 1;
    charge(work, 3);
  }
  if (needupper(sense) && xlb < -100 && slotfree(cursor)) {
    int c = (*cursor)++;
    double v = funcvalue(FT_LOGISTIC, 0, nullptr, xlb, 0);
    pointrow(1, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, (v - 1) / xlb, xlb, v);
    charge(work, 5);
  }
  if (needlower(sense) && xub > 100 && slotfree(cursor)) {
    int c = (*cursor)++;
    double v = funcvalue(FT_LOGISTIC, 0, nullptr, xub, 0);
    pointrow(-1, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, v / xub, xub, v);
    charge(work, 5);
  }
}

// Moves the bounds of a power 1e-10 away from its pole at 0 and to its
// domain x >= 0 for a fractional exponent; false when nothing is left.
bool powbounds(double a, double *xlb, double *xub) {
  if (!isintegralexp(a)) {
    if (*xlb < 0) *xlb = a < 0 ? 1e-10 : 0.0;
    if (a < 0 && *xub <= 1e-10) *xub = std::min(*xub, -1e-10);
  } else if (a < 0) {
    if (*xlb >= -1e-10 && *xlb <= 1e-10) *xlb = 1e-10;
    if (*xub <= 1e-10) *xub = std::min(*xub, -1e-10);
  }
  return *xlb <= *xub;
}

}  // namespace

void envelinitrows(const NlPoly *poly, int type, char sense, int *flags, double *xcoef, double *ycoef,
                   double *relaxcoef, double *rhs, double a, double ylb, double yub, double xlb, double xub,
                   int *nslots, double *work) {
  int n = 0;
  int cls = -1;
  if (xub - xlb > 1e-7) envelclassify(poly, type, &cls, work, a, ylb, yub, xlb, xub);
  if (xub - xlb <= 1e-7 || cls == ENVCLASS_LINEAR) {
    n = sense == '=' ? 2 : 1;
  } else {
    // Slots by sense '<', '>', '=': a convex function needs one secant
    // above and four tangents below, a concave one the reverse, every
    // other shape up to four rows per side.
    static constexpr int CONVEX[3] = {1, 4, 5}, CONCAVE[3] = {4, 1, 5}, MIXED[3] = {4, 4, 8};
    int col = sense == '<' ? 0 : (sense == '>' ? 1 : 2);
    switch (cls) {
      case ENVCLASS_CONVEX: n = CONVEX[col]; break;
      case ENVCLASS_CONCAVE: n = CONCAVE[col]; break;
      case ENVCLASS_MIXED:
      case ENVCLASS_INFLECTION:
      case ENVCLASS_POWPOLE:
      case ENVCLASS_TANPOLE: n = MIXED[col]; break;
      default: n = 0; break;
    }
  }
  for (int k = 0; k < n; k++) {
    flags[k] = 1;
    enveldummyrow(xcoef + k, ycoef + k, relaxcoef + k, rhs + k);
    charge(work, 5);
  }
  *nslots = n;
}

void envelmonorows(int type, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                   double *work, double a, double xlb, double xub, double shift) {
  piecerows(type, sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, a, xlb, xub, shift, 1);
}

void envelinflectrows(int type, int orient, double *xcoef, double *ycoef, double *relaxcoef, double *rhs,
                      int *cursor, double *work, double a, double xlb, double xub, double shift, double K, double L) {
  int J = orient > 0 ? 1 : -1;
  // The touching part lies on the concave side of the inflection point;
  // h is the end the bridging line starts from.
  double h, c, l;
  if (J > 0) {
    h = xub;
    c = std::max({xlb, -L, -xub});
    l = std::max(xlb, K);
  } else {
    h = xlb;
    c = std::min({xub, -L, -xlb});
    l = std::min(xub, K);
  }
  double start = c;
  enveltouchstart(type, &start, a, xlb, xub);
  if ((h - L) * J > 1e-7) return;
  double t = 0;
  if (enveltouchpoint(type, &t, start, xlb, xub, h, a) != 0) return;
  secant(type, 1, xcoef, ycoef, relaxcoef, rhs, cursor, work, h, t, shift, a);
  if ((t - l) * J <= 1e-7) return;
  if (J > 0) {
    enveltangents(3, type, 1, 0, nullptr, cursor, 1, 0, l, t, shift, a, xcoef, ycoef, relaxcoef, rhs, work);
  } else {
    enveltangents(3, type, 1, 0, nullptr, cursor, 0, 1, t, l, shift, a, xcoef, ycoef, relaxcoef, rhs, work);
  }
}

void envelfuncrows(int type, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                   double *work, double a, double ylb, double yub, double xlb, double xub) {
  if ((type == FT_EXPA || type == FT_LOGA) && std::fabs(a - 1) <= 1e-10) return;
  if (type == FT_EXP) a = EULER;
  if (type == FT_POW && !powbounds(a, &xlb, &xub)) return;

  // Logarithms and roots are concave; their inverses are convex functions
  // of y.
  if (type == FT_LOG) {
    inverserows(FT_EXP, EULER, swapsense(sense), xcoef, ycoef, relaxcoef, rhs, cursor, work, ylb, yub);
    return;
  }
  if (type == FT_LOGA) {
    int gtype = a == EULER ? FT_EXP : FT_EXPA;
    char gsense = a > 1 ? swapsense(sense) : sense;
    inverserows(gtype, a, gsense, xcoef, ycoef, relaxcoef, rhs, cursor, work, ylb, yub);
    return;
  }
  if (type == FT_POW && xlb >= 0 && a > 1e-10 && a < 0.9999999999) {
    inverserows(FT_POW, 1 / a, swapsense(sense), xcoef, ycoef, relaxcoef, rhs, cursor, work, std::max(ylb, 0.0),
                yub);
    return;
  }

  int cls = -1;
  envelclassify(nullptr, type, &cls, work, a, ylb, yub, xlb, xub);
  double shift = 0.0;
  if (type == FT_TAN) {
    // Work on the branch around 0; the class does not depend on the
    // branch.
    shift = -std::floor((xlb + HALFPI) / PI) * PI;
    xlb += shift;
    xub += shift;
  }
  int first = *cursor;
  switch (cls) {
    case ENVCLASS_CONVEX:
      convexrows(type, sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, a, xlb, xub, shift);
      break;
    case ENVCLASS_CONCAVE:
      envelmonorows(type, sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, a, xlb, xub, shift);
      break;
    case ENVCLASS_INFLECTION:
      inflectionrows(type, sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, a, xlb, xub, shift);
      if (type == FT_LOGISTIC) logisticrows(sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, xlb, xub, first);
      break;
    case ENVCLASS_POWPOLE:
      if (type == FT_POW) polerows(sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, a, xlb, xub);
      break;
    case ENVCLASS_LINEAR:
      if (type == FT_POW || type == FT_SIGNPOW)
        linearrows(sense, type == FT_POW && std::fabs(a) <= 1e-10, xcoef, ycoef, relaxcoef, rhs, cursor, work);
      break;
    default: break;
  }
}

void envelsinrows(double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor, double *work,
                  double ylb, double yub, double xlb, double xub, double phase) {
  if ((xub - xlb <= HALFPI && yub - ylb <= 1e-6) || std::fabs(xub) > 1e10 || std::fabs(xlb) > 1e10) return;
  double lo = xlb + phase, hi = xub + phase;
  double sl = std::sin(lo), sh = std::sin(hi);
  double u = std::floor(lo / PI + 1e-9), k = std::ceil(hi / PI - 1e-9);

  if (xub - xlb <= PI && k - u == 1) {
    // Within one half period. An end that lies just across the zero (inside
    // the rounding allowance of u and k) is not a tangent point.
    double sm = std::sin(0.5 * (lo + hi));
    bool okl = !((sl < -1e-13 && sm >= 0) || (sl > 1e-13 && sm <= 0));
    bool okh = !((sh < -1e-13 && sm >= 0) || (sh > 1e-13 && sm <= 0));
    charge(work, 4);
    if (std::fmod(u, 2.0) != 0) {
      if (okl && okh) {
        secant(FT_SIN, 1, xcoef, ycoef, relaxcoef, rhs, cursor, work, lo, hi, phase, 0.0);
      } else if (slotfree(cursor)) {
        double lo1 = okl ? lo : u * PI, hi1 = okh ? hi : k * PI;
        int c = (*cursor)++;
        pointrow(1, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, (sh - sl) / (hi1 - lo1), lo1 - phase, sl);
        charge(work, 11);
      }
    } else {
      enveltangents(4, FT_SIN, 1, 0, nullptr, cursor, okl, okh, lo, hi, phase, 0.0, xcoef, ycoef, relaxcoef, rhs,
                    work);
    }
    return;
  }

  if (hi - lo <= 0.07 && std::fabs(sl) <= 0.035 && std::fabs(sh) <= 0.035) {
    // Short and across a zero: the sine never rises faster than 1.
    if (!slotfree(cursor)) return;
    int c = (*cursor)++;
    if (sl < sh) {
      pointrow(1, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, 1.0, lo - phase, sl);
    } else {
      pointrow(1, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, -1.0, hi - phase, sh);
    }
    charge(work, 7);
    return;
  }

  // The maxima (4j + 1) pi/2 of the sine: the first at or after lo, the
  // last at or before hi.
  auto mod4 = [](double v) {
    double r = std::fmod(v, 4.0);
    return r < 0 ? r + 4 : r;
  };
  double cm = std::ceil(2 * lo / PI - 1e-10);
  double m1 = (cm + static_cast<double>(static_cast<int>(mod4(cm)) ^ 1)) * HALFPI;
  double dm = std::floor(2 * hi / PI + 1e-10);
  double m2 = (dm - mod4(mod4(dm) - 1)) * HALFPI;

  if (m2 - m1 >= -1e-10) {
    // Between the maxima y <= 1 needs no row; each outer piece gets a
    // touching line from its end or tangents on its concave part.
    if (m1 - lo > HALFPI) {
      double t = 0;
      if (enveltouchpoint(FT_SIN, &t, m1, lo, m1, lo, 0.0) == 0) {
        secant(FT_SIN, 1, xcoef, ycoef, relaxcoef, rhs, cursor, work, lo, t, phase, 0.0);
        enveltangents(1, FT_SIN, 1, 0, nullptr, cursor, 0, 0, t, m1, phase, 0.0, xcoef, ycoef, relaxcoef, rhs,
                      work);
      }
    } else if (m1 - lo > 1e-7) {
      enveltangents(2, FT_SIN, 1, 0, nullptr, cursor, 1, 0, lo, m1, phase, 0.0, xcoef, ycoef, relaxcoef, rhs, work);
    }
    if (hi - m2 > HALFPI) {
      double t = 0;
      if (enveltouchpoint(FT_SIN, &t, m2, m2, hi, hi, 0.0) == 0) {
        secant(FT_SIN, 1, xcoef, ycoef, relaxcoef, rhs, cursor, work, t, hi, phase, 0.0);
        enveltangents(1, FT_SIN, 1, 0, nullptr, cursor, 0, 0, m2, t, phase, 0.0, xcoef, ycoef, relaxcoef, rhs,
                      work);
      }
    } else if (hi - m2 > 1e-7) {
      enveltangents(2, FT_SIN, 1, 0, nullptr, cursor, 0, 1, m2, hi, phase, 0.0, xcoef, ycoef, relaxcoef, rhs, work);
    }
    return;
  }

  // No maximum inside: the sine falls to a minimum and rises again; the
  // line from the lower end touches the concave part at the higher end.
  double c, p;
  if (sh - sl > 1e-6) {
    c = hi;
    p = lo;
  } else if (sh - sl < -1e-6) {
    c = lo;
    p = hi;
  } else {
    return;
  }
  double t = 0;
  if (enveltouchpoint(FT_SIN, &t, c, lo, hi, p, 0.0) != 0) return;
  secant(FT_SIN, 1, xcoef, ycoef, relaxcoef, rhs, cursor, work, p, t, phase, 0.0);
  if (std::fabs(t - c) <= 1e-7) return;
  if (c > t) {
    enveltangents(3, FT_SIN, 1, 0, nullptr, cursor, 0, 1, t, c, phase, 0.0, xcoef, ycoef, relaxcoef, rhs, work);
  } else {
    enveltangents(3, FT_SIN, 1, 0, nullptr, cursor, 1, 0, c, t, phase, 0.0, xcoef, ycoef, relaxcoef, rhs, work);
  }
}

namespace {

// Upper rows of sin(x + up); lower rows as upper rows of
// sin(x + up + pi) = -sin(x + up) with y negated.
void sinecosrows(double up, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                 double *work, double ylb, double yub, double xlb, double xub) {
  if (needupper(sense)) {
    envelsinrows(xcoef, ycoef, relaxcoef, rhs, cursor, work, ylb, yub, xlb, xub, up);
    if (sense == '<') return;
  }
  int first = *cursor;
  envelsinrows(xcoef, ycoef, relaxcoef, rhs, cursor, work, ylb, yub, xlb, xub, up + PI);
  for (int k = first; k < *cursor; k++) {
    if (active(relaxcoef, k)) ycoef[k] = -ycoef[k];
    charge(work, 2);
  }
}

}  // namespace

void envelsinconstr(char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                    double *work, double ylb, double yub, double xlb, double xub) {
  sinecosrows(0.0, sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, ylb, yub, xlb, xub);
}

void envelcosconstr(char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                    double *work, double ylb, double yub, double xlb, double xub) {
  sinecosrows(HALFPI, sense, xcoef, ycoef, relaxcoef, rhs, cursor, work, ylb, yub, xlb, xub);
}

}  // namespace tvk
