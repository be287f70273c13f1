// binary128 support and the scalar traits that numeric kernels use.
// Kernels templated over the scalar call only these, never std:: maths on
// the template type, so that the double and __float128 instances share one
// source. long double (80-bit on x86_64) is never used.
#pragma once

#include <quadmath.h>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstddef>

namespace tvk {

using quad = __float128;

template <class T> struct Scalar;

template <> struct Scalar<double> {
  static double abs(double x) { return std::fabs(x); }
  static double sqrt(double x) { return std::sqrt(x); }
  static double floor(double x) { return std::floor(x); }
  static double ceil(double x) { return std::ceil(x); }
  static bool isnan(double x) { return std::isnan(x); }
  static bool isinf(double x) { return std::isinf(x); }
  static double ldexp(double x, int e) { return std::ldexp(x, e); }
  static double todouble(double x) { return x; }
  static double maxfinite() { return DBL_MAX; }
  static double fromdouble(double x) { return x; }
  // Prints with %.*g; returns the length as snprintf does.
  static int print(char *buf, size_t n, int digits, double x) {
    return std::snprintf(buf, n, "%.*g", digits, x);
  }
};

template <> struct Scalar<quad> {
  static quad abs(quad x) { return fabsq(x); }
  static quad sqrt(quad x) { return sqrtq(x); }
  static quad floor(quad x) { return floorq(x); }
  static quad ceil(quad x) { return ceilq(x); }
  static bool isnan(quad x) { return isnanq(x) != 0; }
  static bool isinf(quad x) { return isinfq(x) != 0; }
  static quad ldexp(quad x, int e) { return ldexpq(x, e); }
  // Narrowing to double is always written out through this call.
  static double todouble(quad x) { return static_cast<double>(x); }
  static quad fromdouble(double x) { return static_cast<quad>(x); }
  static quad maxfinite() { return FLT128_MAX; }
  static int print(char *buf, size_t n, int digits, quad x) {
    return quadmath_snprintf(buf, n, "%.*Qg", digits, x);
  }
};

}  // namespace tvk
