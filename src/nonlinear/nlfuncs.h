// The univariate functions of function constraints and expression
// operators: values, first and second derivatives, inverses, the inverse
// of the derivative (tangent points), constraint violations and the
// nearest graph point. All are pure functions; poles and domain limits are
// guarded by fixed caps, and a point that does not exist is reported as
// FUNC_UNDEFINED.
#pragma once

namespace tvk {

// Type codes; 9 to 18 are the general-constraint codes of the function
// kinds, SIGNPOW is the expression operator's own.
enum FuncType : int {
  FT_POLY = 9,
  FT_EXP = 10,
  FT_EXPA = 11,
  FT_LOG = 12,
  FT_LOGA = 13,
  FT_POW = 14,
  FT_SIN = 15,
  FT_COS = 16,
  FT_TAN = 17,
  FT_LOGISTIC = 18,
  FT_SIGNPOW = 19,
};

constexpr double FUNC_UNDEFINED = 1e101;

// An exponent counts as integral when a - floor(a + 1e-10) <= 1e-10.
bool isintegralexp(double a);

// POLY reads the n coefficients c (highest power first); every other type
// ignores n and c and reads its parameter a. Unknown types give 0.
double funcvalue(int type, int n, const double *c, double x, double a);
double funcderiv(int type, int n, const double *c, double x, double a);
double funcderiv2(int type, int n, const double *c, double x, double a);

// x to the power a with the caps of POW (+-1e100).
double safepow(double x, double a);

// An x with f(x) = y (f'(x) = s), chosen by the reference point x0 where
// several exist; FUNC_UNDEFINED when there is none.
double funcinverse(int type, int n, const double *c, double x0, double y, double a);
double funcderivinverse(int type, int n, const double *c, double x0, double s, double a);

// Distance of (x, y) from satisfying y sense f(x): sense '=' equality, '<'
// y <= f(x), anything else y >= f(x).
double funcviolation(int type, char sense, int n, const double *c, double x, double y, double a);
// The violation used for solution checks: at least the vertical gap once
// the violation exceeds 1e-8 (not for POLY).
double funcviolationvert(int type, char sense, int n, const double *c, double x, double y, double a);

// An x in [lb, ub] whose graph point lies near (x0, y0).
double funcnearestx(int type, int n, const double *c, double x0, double y0, double lb, double ub, double a);

}  // namespace tvk
