/*
 * Computes first derivatives and Hessian-vector products of an expression held as an array of
 * nodes, each operator standing before its arguments. A forward sweep runs from the last node to
 * the first, keeps pending values on a stack and saves the arguments of nonlinear operators. The
 * reverse sweep then runs from node 0 upward and consumes those saved arguments in the opposite
 * order, so the two sweeps must agree on which operators save. The Hessian version does the same
 * with (value, tangent) pairs. The child counts built going forward steer the reverse sweep, which
 * clears them again.
 */
#include "nonlinear/nlautodiff.h"

#include <cmath>
#include <cstring>

#include "nonlinear/nlexpr.h"
#include "nonlinear/nlfuncs.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A VARIABLE node keeps its column index in the double data array; a double holds every int
// exactly, so the cast loses nothing.
int column(double d) { return static_cast<int>(d); }

// Linear operators need no argument values to pass adjoints back, so their
// arguments are not saved.
bool islinearop(int code) { return code == OP_PLUS || code == OP_MINUS || code == OP_UMINUS; }

bool isbinaryop(int code) {
  return code == OP_DIVIDE || code == OP_POW || code == OP_SIGNPOW || code == OP_POWCONSTEXP ||
         code == OP_POWCONSTBASE;
}

// A range test that depends on the numeric order of the opcodes. A code inside the range for which
// unarypartials has no rule gets zero derivatives there, so a new operator needs an entry in both
// places.
bool isunaryop(int code) { return code >= OP_SQUARE && code <= OP_TANH && code != OP_POW; }

// The function type of funcderiv and funcderiv2 behind an opcode; 0 if none.
int functypeof(int code) {
  switch (code) {
    case OP_SIN: return FT_SIN;
    case OP_COS: return FT_COS;
    case OP_TAN: return FT_TAN;
    case OP_EXP: return FT_EXP;
    case OP_LOGISTIC: return FT_LOGISTIC;
    default: return 0;
  }
}

// First and second derivative of a one-argument operator at a0.
void unarypartials(int code, double a0, double *g, double *h) {
  int type = functypeof(code);
  if (type) {
    *g = funcderiv(type, 0, nullptr, a0, 0);
    *h = funcderiv2(type, 0, nullptr, a0, 0);
    return;
  }
  switch (code) {
    case OP_SQUARE: *g = 2 * a0; *h = 2; return;
    case OP_SQRT:
      // The value is clamped to 0 on [-1e-13, 0]; there it is treated as flat.
      if (a0 >= -1e-13 && a0 <= 0) {
        *g = 0;
        *h = 0;
      } else {
        *g = 1 / (2 * std::sqrt(a0));
        *h = -1 / (4 * std::pow(a0, 1.5));
      }
      return;
    case OP_LOG: *g = 1 / a0; *h = -1 / (a0 * a0); return;
    case OP_LOG2:
    case OP_LOG10: {
      double lb = std::log(code == OP_LOG2 ? 2.0 : 10.0);
      *g = 1 / (a0 * lb);
      *h = -1 / (a0 * a0 * lb);
      return;
    }
    case OP_TANH: {
      // The first derivative of tanh is 1 / cosh^2, and deriving once more gives -2 tanh / cosh^2.
      // At a0 = 0 that is g = 1 and h = 0.
      double c2 = std::cosh(a0) * std::cosh(a0);
      *g = 1 / c2;
      *h = -2 * std::tanh(a0) / c2;
      return;
    }
    default: *g = 0; *h = 0; return;
  }
}

// POW with a constant exponent: the small exponents are exact, so that
// pow(0, 0) and pow(0, 1) have the derivatives of the constant 1 and of a0.
void powconstexppartials(double a0, double a1, double g[2], double h[3]) {
  if (a1 == 0) {
    g[0] = 0;
    h[0] = 0;
  } else if (a1 == 1) {
    g[0] = 1;
    h[0] = 0;
  } else if (a1 == 2) {
    g[0] = 2 * a0;
    h[0] = 2;
  } else {
    // No logarithm is taken, so a negative base works with an integer exponent: a0 = -2, a1 = 3
    // gives g = 3 * 4 = 12 and h = 6 * -2 = -12.
    g[0] = a1 * std::pow(a0, a1 - 1);
    h[0] = a1 * (a1 - 1) * std::pow(a0, a1 - 2);
  }
}

// POW with a constant base: 0^a1 is constant for a1 >= 0.
void powconstbasepartials(double a0, double a1, double g[2], double h[3]) {
  // The zeros that binarypartials stored beforehand are the answer here. Going on would multiply
  // log(0) = -inf by pow(0, a1) = 0 for a positive a1 and give NaN.
  if (a0 == 0 && a1 >= 0) return;
  double phi = std::pow(a0, a1), la = std::log(a0);
  g[1] = la * phi;
  h[2] = la * la * phi;
}

// The general rule, with both arguments varying; it divides by a0 and takes its logarithm. For a0
// = 2 and a1 = 3, phi is 8, so g[0] = 8 * 3 / 2 = 12 and h[0] = 3 * 2 * 8 / 4 = 12.
void powpartials(double a0, double a1, double g[2], double h[3]) {
  double phi = std::pow(a0, a1), la = std::log(a0);
  g[0] = phi * a1 / a0;
  g[1] = phi * la;
  h[0] = a1 * (a1 - 1) * phi / (a0 * a0);
  h[1] = phi / a0 * (1 + a1 * la);
  h[2] = phi * la * la;
}

// First partials g (by argument) and second partials h = (d00, d01, d11) of
// a two-argument operator; an argument the operator does not vary in gets
// zeros.
void binarypartials(int code, double a0, double a1, double g[2], double h[3]) {
  // Cleared up front because the rules below store only the entries they have: DIVIDE leaves h[0]
  // alone, and the constant-base rule may return without storing anything.
  g[0] = g[1] = 0;
  h[0] = h[1] = h[2] = 0;
  switch (code) {
    case OP_DIVIDE:
      g[0] = 1 / a1;
      g[1] = -a0 / (a1 * a1);
      h[1] = -1 / (a1 * a1);
      h[2] = 2 * a0 / (a1 * a1 * a1);
      return;
    case OP_POW: powpartials(a0, a1, g, h); return;
    case OP_POWCONSTEXP: powconstexppartials(a0, a1, g, h); return;
    case OP_POWCONSTBASE: powconstbasepartials(a0, a1, g, h); return;
    case OP_SIGNPOW:
      g[0] = funcderiv(FT_SIGNPOW, 0, nullptr, a0, a1);
      h[0] = funcderiv2(FT_SIGNPOW, 0, nullptr, a0, a1);
      return;
    default: return;
  }
}

// The argument whose tangent a two-argument operator ignores, or -1.
int constargof(int code) {
  if (code == OP_SIGNPOW || code == OP_POWCONSTEXP) return 1;
  if (code == OP_POWCONSTBASE) return 0;
  return -1;
}

// ---- gradient -----------------------------------------------------------

void gradlinear(int code, int k, double abar, double *out) {
  if (code == OP_PLUS) {
    for (int m = 0; m < k; m++) out[m] = abar;
  } else if (code == OP_MINUS) {
    out[0] = abar;
    out[1] = -abar;
  } else {
    out[0] = -abar;
  }
}

// Each argument receives abar times the product of the others, from suffix
// products parked in out and a running prefix product: no division, so
// zero factors need no special case.
void gradmultiply(int k, const double *args, double abar, double *out) {
  double s = 1;
  for (int m = k - 1; m >= 0; m--) {
    out[m] = s;
    s *= args[m];
  }
  // At this point out[m] holds the product of the arguments after m. With args = (2, 0, 5) and
  // abar = 1 the first loop leaves (0, 5, 1); the prefixes 1, 2, 0 turn that into (0, 10, 0).
  double p = 1;
  for (int m = 0; m < k; m++) {
    out[m] = abar * (p * out[m]);
    p *= args[m];
  }
}

// Fills one adjoint per child by the chain rule: abar times the partial derivative at the saved
// argument values.
void gradoperator(int code, int k, const double *args, double abar, double *out) {
  double g[2], h[3];
  if (code == OP_MULTIPLY) {
    gradmultiply(k, args, abar, out);
  } else if (isunaryop(code) && k == 1) {
    unarypartials(code, args[0], g, h);
    out[0] = abar * g[0];
  } else if (isbinaryop(code) && k == 2) {
    binarypartials(code, args[0], args[1], g, h);
    out[0] = abar * g[0];
    out[1] = abar * g[1];
    // Assigned instead of relying on the product above, since an infinite abar times a zero
    // partial would be NaN.
    if (int c = constargof(code); c >= 0) out[c] = 0;
  } else {
    // The slots must be written even without a rule, because gradreverse pops one adjoint for each
    // child.
    for (int m = 0; m < k; m++) out[m] = 0;
  }
}

void addgradentry(int j, double abar, int32_t *posmap, int *nnz, int32_t *columns, double *gradient) {
  if (posmap[j] == 0) {
    // Zero in posmap means that the column has not been seen, so position p is stored as ~p, which
    // is never zero: position 0 becomes -1 and position 3 becomes -4. A repeated column decodes it
    // and adds to its existing entry.
    posmap[j] = ~*nnz;
    columns[*nnz] = j;
    gradient[*nnz] = abar;
    ++*nnz;
  } else {
    gradient[~posmap[j]] += abar;
  }
}

// Node values from the last node to the first; the arguments of nonlinear
// operators are saved on childvals (growing downward) for the reverse sweep.
double gradforward(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                   double *childvals, double *valstack, int32_t *childcount, int *savedtop) {
  // Both stacks grow downward from n, so the value pushed last, the first argument, has the lowest
  // index and args[0] to args[k-1] come out in argument order. For x * y (n = 3) the leaves fill
  // slots 2 and 1, and the product then pops both and lands in slot 2.
  int top = n, sp = n;
  for (int i = n - 1; i >= 0; i--) {
    int code = opcode[i];
    double v;
    if (code == OP_CONSTANT) {
      v = data[i];
    } else if (code == OP_VARIABLE) {
      v = x[column(data[i])];
    } else {
      int k = childcount[i];
      double *args = valstack + top;
      if (!islinearop(code)) {
        sp -= k;
        // The value stack slots are about to be reused, hence the copy. applyopcode then works on
        // the copy, so the reverse sweep differentiates at exactly the arguments left there by the
        // evaluation.
        if (k > 0) std::memcpy(childvals + sp, args, sizeof(double) * static_cast<size_t>(k));
        args = childvals + sp;
      }
      v = applyopcode(code, k, args);
      top += k;
    }
    valstack[--top] = v;
    // Arguments come after their operator in the array, so the count of a node is complete when
    // this descending loop reaches it. Node 0 is the root and its parent is not read.
    if (i > 0) childcount[parent[i]]++;
  }
  *savedtop = sp;
  return valstack[top];
}

// Adjoints from the root down in pre-order; every node finds its adjoint on
// top of valstack and the saved arguments of its operator on top of
// childvals.
void gradreverse(int n, const int32_t *opcode, const double *data, const double *childvals, int sp,
                 double *valstack, int32_t *childcount, int32_t *posmap, int *nnz, int32_t *columns,
                 double *gradient) {
  // The forward sweep ended with the root value alone in slot n - 1; the derivative of the root by
  // itself takes its place.
  int top = n - 1;
  valstack[top] = 1.0;
  for (int i = 0; i < n; i++) {
    double abar = valstack[top++];
    int code = opcode[i];
    if (code == OP_VARIABLE) {
      addgradentry(column(data[i]), abar, posmap, nnz, columns, gradient);
    } else if (code != OP_CONSTANT) {
      int k = childcount[i];
      // Leaves never had a count, so clearing it at the operators restores the all-zero array that
      // the next call expects.
      childcount[i] = 0;
      // The children's adjoints go on the stack with the first child on top. That child is node i
      // + 1, and its whole subtree is consumed before the second child's adjoint surfaces.
      top -= k;
      if (islinearop(code)) {
        gradlinear(code, k, abar, valstack + top);
      } else {
        gradoperator(code, k, childvals + sp, abar, valstack + top);
        // Operators are visited in the opposite order to the forward sweep, so the arguments of
        // the next nonlinear operator now lie at sp. Skipping the step for an operator that saved
        // would shift all later reads.
        sp += k;
      }
    }
  }
}

// ---- Hessian times direction -------------------------------------------

// Pair m of a stack of (value, tangent) pairs held as 2 n doubles.
inline double &val(double *s, int m) { return s[2 * m]; }
inline double &tng(double *s, int m) { return s[2 * m + 1]; }

// Evaluates one operator and its directional derivative: v is the value, t the rate of change when
// the arguments move along their tangents.
void hvforwardop(int code, int k, double *args, double *v, double *t) {
  double g[2], h[3];
  if (code == OP_PLUS) {
    *v = 0;
    *t = 0;
    for (int m = 0; m < k; m++) {
      *v += val(args, m);
      *t += tng(args, m);
    }
  } else if (code == OP_MINUS) {
    *v = val(args, 0) - val(args, 1);
    *t = tng(args, 0) - tng(args, 1);
  } else if (code == OP_UMINUS) {
    *v = -val(args, 0);
    *t = -tng(args, 0);
  } else if (code == OP_MULTIPLY) {
    *v = 1;
    *t = 0;
    // The tangent is updated before the value because it needs the product of the earlier factors
    // only. Pairs (2, 1) and (3, 0) give t = 1, v = 2, then t = 1 * 3 + 2 * 0 = 3, v = 6.
    for (int m = 0; m < k; m++) {
      *t = *t * val(args, m) + *v * tng(args, m);
      *v *= val(args, m);
    }
  } else if (isunaryop(code) && k == 1) {
    double a = val(args, 0);
    *v = applyopcode(code, 1, &a);
    // applyopcode may write to its argument array; storing the result back makes the partials here
    // and in hvoperator use the same point as the value.
    val(args, 0) = a;
    unarypartials(code, a, g, h);
    *t = g[0] * tng(args, 0);
  } else if (isbinaryop(code) && k == 2) {
    double a[2] = {val(args, 0), val(args, 1)};
    *v = applyopcode(code, 2, a);
    val(args, 0) = a[0];
    int c = constargof(code);
    // args is the saved copy, so the zero also reaches hvoperator, which reads this tangent again
    // in the reverse sweep.
    if (c >= 0) tng(args, c) = 0;
    binarypartials(code, a[0], a[1], g, h);
    *t = (c == 0 ? 0 : g[0] * tng(args, 0)) + (c == 1 ? 0 : g[1] * tng(args, 1));
  } else {
    *v = applyopcode(code, 0, nullptr);
    *t = 0;
  }
}

int hvforward(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
              const double *d, double *saved, double *pairs, int32_t *childcount, double *product) {
  int top = n, sp = n;
  for (int i = n - 1; i >= 0; i--) {
    int code = opcode[i];
    double v, t;
    if (code == OP_CONSTANT) {
      v = data[i];
      t = 0;
    } else if (code == OP_VARIABLE) {
      int j = column(data[i]);
      v = x[j];
      t = d[j];
      // hvreverse adds into product, so each column the expression reads is cleared here. Repeated
      // clearing for a repeated column does no harm, as nothing is added before this sweep has
      // ended.
      product[j] = 0;
    } else {
      int k = childcount[i];
      double *args = pairs + 2 * top;
      if (!islinearop(code)) {
        sp -= k;
        if (k > 0) std::memcpy(saved + 2 * sp, args, sizeof(double) * 2 * static_cast<size_t>(k));
        args = saved + 2 * sp;
      }
      hvforwardop(code, k, args, &v, &t);
      top += k;
    }
    --top;
    val(pairs, top) = v;
    tng(pairs, top) = t;
    if (i > 0) childcount[parent[i]]++;
  }
  return sp;
}

// Argument m of a product receives, from prefix and suffix products of the
// (value, tangent) pairs, the product of the other arguments and its
// derivative along d.
void hvmultiply(int k, double *args, double abar, double bbar, double *out) {
  double sv = 1, st = 0;
  for (int m = k - 1; m >= 0; m--) {
    val(out, m) = sv;
    tng(out, m) = st;
    st = st * val(args, m) + sv * tng(args, m);
    sv *= val(args, m);
  }
  // For pairs (2, 1) and (3, 0) with abar = 1 and bbar = 0, the first argument receives (3, 0) and
  // the second (2, 1): the second one's adjoint is the first value, which changes at rate 1 along
  // d.
  double pv = 1, pt = 0;
  for (int m = 0; m < k; m++) {
    double qv = pv * val(out, m), qt = pv * tng(out, m) + pt * val(out, m);
    val(out, m) = abar * qv;
    tng(out, m) = bbar * qv + abar * qt;
    pt = pt * val(args, m) + pv * tng(args, m);
    pv *= val(args, m);
  }
}

void hvlinear(int code, int k, double abar, double bbar, double *out) {
  double s = code == OP_PLUS ? 1.0 : -1.0;
  if (code == OP_MINUS) {
    val(out, 0) = abar;
    tng(out, 0) = bbar;
    val(out, 1) = -abar;
    tng(out, 1) = -bbar;
    return;
  }
  for (int m = 0; m < k; m++) {
    val(out, m) = s * abar;
    tng(out, m) = s * bbar;
  }
}

// Applies the chain rule to the adjoint and then differentiates it along d. The tangent of each
// output therefore has two parts: bbar times the first partial, and abar times the second partials
// combined with the argument tangents.
void hvoperator(int code, int k, double *args, double abar, double bbar, double *out) {
  double g[2], h[3];
  if (code == OP_MULTIPLY) {
    hvmultiply(k, args, abar, bbar, out);
  } else if (isunaryop(code) && k == 1) {
    unarypartials(code, val(args, 0), g, h);
    val(out, 0) = abar * g[0];
    tng(out, 0) = bbar * g[0] + abar * h[0] * tng(args, 0);
  } else if (isbinaryop(code) && k == 2) {
    binarypartials(code, val(args, 0), val(args, 1), g, h);
    double t0 = tng(args, 0), t1 = tng(args, 1);
    val(out, 0) = abar * g[0];
    tng(out, 0) = bbar * g[0] + abar * (h[0] * t0 + h[1] * t1);
    val(out, 1) = abar * g[1];
    tng(out, 1) = bbar * g[1] + abar * (h[1] * t0 + h[2] * t1);
    if (int c = constargof(code); c >= 0) val(out, c) = tng(out, c) = 0;
  } else {
    for (int m = 0; m < k; m++) val(out, m) = tng(out, m) = 0;
  }
}

void hvreverse(int n, const int32_t *opcode, const double *data, double *saved, int sp, double *pairs, double w,
               int32_t *childcount, double *product) {
  int top = n - 1;
  // Seeding with w scales every adjoint and hence the whole product. The tangent starts at zero
  // because the seed does not depend on x.
  val(pairs, top) = w;
  tng(pairs, top) = 0;
  for (int i = 0; i < n; i++) {
    double abar = val(pairs, top), bbar = tng(pairs, top);
    top++;
    int code = opcode[i];
    if (code == OP_VARIABLE) {
      // bbar is the derivative along d of this occurrence's adjoint, so its sum over all
      // occurrences of a column is that column's entry of Hessian times d. The plain adjoint abar
      // is not needed at a leaf.
      product[column(data[i])] += bbar;
    } else if (code != OP_CONSTANT) {
      int k = childcount[i];
      childcount[i] = 0;
      top -= k;
      if (islinearop(code)) {
        hvlinear(code, k, abar, bbar, pairs + 2 * top);
      } else {
        hvoperator(code, k, saved + 2 * sp, abar, bbar, pairs + 2 * top);
        sp += k;
      }
    }
  }
}

}  // namespace

double nlexprgrad(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                  double *childvals, double *valstack, int32_t *childcount, int32_t *posmap, int *nnz,
                  int32_t *columns, double *gradient, double *work) {
  *nnz = 0;
  if (n < 1) return 0.0;
  int sp;
  double value = gradforward(n, opcode, data, parent, x, childvals, valstack, childcount, &sp);
  if (work) *work += 7.3 * n;
  *nnz = 0;
  gradreverse(n, opcode, data, childvals, sp, valstack, childcount, posmap, nnz, columns, gradient);
  // Only the touched entries are reset, so the cost follows the expression's columns and not the
  // size of the model.
  for (int e = 0; e < *nnz; e++) posmap[columns[e]] = 0;
  if (work) *work += 6.5 * n + *nnz;
  return value;
}

void nlexprhessvec(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                   const double *d, double *saved, double *pairs, double w, int32_t *childcount, double *product,
                   double *work) {
  if (n < 1) return;
  int sp = hvforward(n, opcode, data, parent, x, d, saved, pairs, childcount, product);
  if (work) *work += 7.4 * n;
  hvreverse(n, opcode, data, saved, sp, pairs, w, childcount, product);
  if (work) *work += 6.2 * n;
}

int nlexprgradalloc(Env *env, int ncols, int n, const int32_t *opcode, const double *data, const int32_t *parent,
                    const double *x, double *value, int *nnz, int32_t *columns, double *gradient) {
  if (n < 1) {
    *value = 0.0;
    *nnz = 0;
    return 0;
  }
  size_t sn = static_cast<size_t>(n);
  // The guards are set up before the null test, so when one allocation fails the others are still
  // released.
  double *childvals = envalloc<double>(env, sn), *valstack = envalloc<double>(env, sn);
  int32_t *childcount = envzalloc<int32_t>(env, sn);
  int32_t *posmap = envzalloc<int32_t>(env, static_cast<size_t>(ncols > 0 ? ncols : 1));
  EnvGuard g1(env, childvals), g2(env, valstack), g3(env, childcount), g4(env, posmap);
  if (!childvals || !valstack || !childcount || !posmap) return TVK_ERROR_OUT_OF_MEMORY;
  *value = nlexprgrad(n, opcode, data, parent, x, childvals, valstack, childcount, posmap, nnz, columns, gradient,
                      nullptr);
  return 0;
}

int nlexprhessvecalloc(Env *env, int n, const int32_t *opcode, const double *data, const int32_t *parent,
                       const double *x, const double *d, double *product, double w) {
  if (n < 1) return 0;
  size_t sn = static_cast<size_t>(n);
  double *saved = envalloc<double>(env, 2 * sn), *pairs = envalloc<double>(env, 2 * sn);
  int32_t *childcount = envzalloc<int32_t>(env, sn);
  EnvGuard g1(env, saved), g2(env, pairs), g3(env, childcount);
  if (!saved || !pairs || !childcount) return TVK_ERROR_OUT_OF_MEMORY;
  nlexprhessvec(n, opcode, data, parent, x, d, saved, pairs, w, childcount, product, nullptr);
  return 0;
}

}  // namespace tvk
