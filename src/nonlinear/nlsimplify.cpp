/*
 * Rewrites nonlinear expression trees in place and turns those of low degree into linear or
 * quadratic terms. A tree is stored as parallel arrays in which a parent precedes its children and
 * a subtree is contiguous, so backward loops work bottom-up. The rewriting functions mark dropped
 * nodes with opcode -1 and let compact close the gaps at the end. nlexprdegree fills the degree
 * and extent arrays the quadratic conversion reads, which no longer fit once the tree is
 * rewritten. The linear extractions share one dense work array that must hold UNUSED between them.
 */
#include "nonlinear/nlsimplify.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr int NOTLINEAR = 10024;
constexpr double TOL = 1e-13;
// Marks a column of the dense array as not yet touched. It is compared exactly, so a caller must
// fill the array with this very value, not with zero.
constexpr double UNUSED = 1e-200;

void charge(WorkCounter *work, double units) {
  if (work) work->work += units;
}

// Last node of every node's subtree, from the parent array.
void subtreeends(int n, const int32_t *parent, int32_t *end) {
  // Going backward, a node's own end is final before it is passed to its parent. Parents -1, 0, 1,
  // 1, 0 give ends 4, 3, 2, 3, 4.
  for (int i = 0; i < n; ++i) end[i] = i;
  for (int i = n - 1; i > 0; --i)
    if (end[i] > end[parent[i]]) end[parent[i]] = end[i];
}

// Adding TOL before the floor also accepts values just below a whole number.
bool integral(double v) { return v - std::floor(v + TOL) <= TOL; }

// Nodes marked removed (opcode -1) are dropped; the others keep their order
// and their parents follow them to their new positions. Parents of kept
// nodes are kept nodes.
void compact(NlExpr *e, int32_t *map, WorkCounter *work, double w) {
  int n = e->nnodes, kept = 0;
  for (int i = 0; i < n; ++i) {
    map[i] = -1;
    if (e->opcode[i] < 0) continue;
    map[i] = kept;
    e->opcode[kept] = e->opcode[i];
    e->data[kept] = e->data[i];
    // The parent comes earlier in the array, so its new position is already in map. Writing in
    // place works because kept never passes i.
    e->parent[kept] = e->parent[i] < 0 ? -1 : map[e->parent[i]];
    ++kept;
  }
  e->nnodes = kept;
  charge(work, (7.0 * kept + n) * w);
}

// The live children of node i, in order: nodes in i's original subtree
// whose parent is i. Removing a node hands its children to its parent, so
// a node's descendants never leave its original extent.
struct Children {
  const NlExpr *e;
  const int32_t *end;
  // Scans the whole extent instead of jumping from child to child, because a removed child may
  // have left its own children directly under i. out needs room for all of them.
  int list(int i, int32_t *out) const {
    int m = 0;
    for (int j = i + 1; j <= end[i]; ++j)
      if (e->opcode[j] >= 0 && e->parent[j] == i) out[m++] = j;
    return m;
  }
};

struct Scratch {
  EnvBuf<int32_t> end, kids, map;
  EnvBuf<double> vals;
  bool make(Env *env, int n) {
    return end.make(env, n) && kids.make(env, n) && map.make(env, n) && vals.make(env, n);
  }
};

// Puts child in the place of node i. The child keeps its index, so argument order holds; for the
// root it inherits parent -1 and becomes the first live node. Any other child of i must already be
// marked removed.
void removenode(NlExpr *e, int i, int child) {
  e->parent[child] = e->parent[i];
  e->opcode[i] = -1;
}

}  // namespace

// Unwraps sums and products with one argument and powers with exponent 1. Working bottom-up lets a
// chain of such nodes collapse in one pass.
int simplifynlexpr(Env *env, NlExpr *e, WorkCounter *work, double w) {
  int n = e->nnodes;
  Scratch s;
  if (!s.make(env, n)) return OOM;
  subtreeends(n, e->parent, s.end.get());
  Children ch{e, s.end.get()};
  bool removed = false;
  for (int i = n - 1; i >= 0; --i) {
    int op = e->opcode[i];
    if (op != OP_PLUS && op != OP_MULTIPLY && op != OP_POW && op != OP_SIGNPOW) continue;
    int m = ch.list(i, s.kids.get());
    if ((op == OP_PLUS || op == OP_MULTIPLY) && m == 1) {
      removenode(e, i, s.kids[0]);
      removed = true;
    } else if ((op == OP_POW || op == OP_SIGNPOW) && m == 2 && e->opcode[s.kids[1]] == OP_CONSTANT) {
      double a = e->data[s.kids[1]];
      if (std::fabs(a - 1) <= TOL) {
        // The exponent goes first, so that the base is the only child left to take the node's
        // place.
        e->opcode[s.kids[1]] = -1;
        removenode(e, i, s.kids[0]);
        removed = true;
      } else if (op == OP_SIGNPOW && integral(a)) {
        double r = std::floor(a + 0.5);
        // For an odd positive exponent the signed power equals the plain one: -2 with exponent 3
        // gives -8 either way. For an even exponent the two differ in sign, so the node stays.
        if (r > 0 && std::fmod(r, 2.0) == 1.0) e->opcode[i] = OP_POW;
      }
    }
  }
  charge(work, 3.0 * (n + 1) * w);
  if (removed) compact(e, s.map.get(), work, w);
  return 0;
}

namespace {

// Whether the operator has no value at these constant arguments.
bool undefinedat(int op, int k, const double *a) {
  switch (op) {
    case OP_DIVIDE:
      return k == 2 && a[1] == 0;
    case OP_SQRT:
      return a[0] < 0;
    case OP_POW:
      // A negative base has a real power only for a whole exponent, so -8 to the 0.5 is undefined
      // while -8 squared is not.
      return k == 2 && a[0] < 0 && !integral(a[1]);
    case OP_LOG:
    case OP_LOG2:
    case OP_LOG10:
      return a[0] <= 0;
    default:
      return false;
  }
}

}  // namespace

// Replaces fixed variables and operators on constants by their values, bottom-up. An undefined
// operation sets *infeasible and still returns 0, so callers must test both. In that case the
// expression is left partly folded and not compacted.
int foldnlexpr(Env *env, NlExpr *e, const double *lb, const double *ub, int *infeasible, WorkCounter *work,
               double w) {
  *infeasible = 0;
  int n = e->nnodes;
  Scratch s;
  if (!s.make(env, n)) return OOM;
  subtreeends(n, e->parent, s.end.get());
  Children ch{e, s.end.get()};
  bool removed = false;
  for (int i = n - 1; i >= 0; --i) {
    int op = e->opcode[i];
    if (op == OP_CONSTANT) continue;
    if (op == OP_VARIABLE) {
      // The column indexes lb and ub directly, so it must be valid for both arrays.
      int j = static_cast<int>(e->data[i]);
      // A variable whose bounds agree within TOL takes its lower bound as value, which lets its
      // parent fold later in this same loop.
      if (std::fabs(ub[j] - lb[j]) <= TOL) {
        e->opcode[i] = OP_CONSTANT;
        e->data[i] = lb[j];
      }
      continue;
    }
    int32_t *kid = s.kids.get();
    int m = ch.list(i, kid), k = 0, first = -1;
    for (int t = 0; t < m; ++t)
      if (e->opcode[kid[t]] == OP_CONSTANT) {
        ++k;
        if (first < 0) first = kid[t];
      }
    charge(work, 2.0 * m * w);
    if (k == m) {
      // An operator without arguments is only meaningful for a sum or a
      // product; others are left for validation to refuse.
      if (m == 0 && op != OP_PLUS && op != OP_MULTIPLY) continue;
      // These are the values of an operator without arguments: an empty product is 1 and an empty
      // sum is 0.
      double v = op == OP_MULTIPLY ? 1.0 : 0.0;
      if (m > 0) {
        for (int t = 0; t < m; ++t) s.vals[t] = e->data[kid[t]];
        charge(work, 3.0 * k * w);
        if (undefinedat(op, m, s.vals.get())) {
          *infeasible = 1;
          return 0;
        }
        v = applyopcode(op, m, s.vals.get());
        if (std::isnan(v)) {
          *infeasible = 1;
          return 0;
        }
        // The arguments are constants and thus leaves, so they can be dropped without handing
        // children on.
        for (int t = 0; t < m; ++t) e->opcode[kid[t]] = -1;
        removed = true;
      }
      e->opcode[i] = OP_CONSTANT;
      e->data[i] = v;
    } else if ((op == OP_PLUS || op == OP_MULTIPLY) && k >= 1) {
      // Merges the constants into the first one, so PLUS(2, x, 3) becomes PLUS(5, x). Since k is
      // less than m here, at least one other argument remains.
      double v = op == OP_PLUS ? 0.0 : 1.0;
      for (int t = 0; t < m; ++t)
        if (e->opcode[kid[t]] == OP_CONSTANT) {
          v = op == OP_PLUS ? v + e->data[kid[t]] : v * e->data[kid[t]];
          if (kid[t] != first) {
            e->opcode[kid[t]] = -1;
            removed = true;
          }
        }
      e->data[first] = v;
      // A constant that changes nothing, 0 in a sum or 1 in a product, is dropped too. A product
      // with constant 0 keeps its other arguments. If one argument is left, simplifynlexpr can
      // unwrap the node.
      if (std::fabs(op == OP_PLUS ? v : v - 1) <= TOL) {
        e->opcode[first] = -1;
        removed = true;
      }
    } else if (op == OP_DIVIDE && m == 2 && e->opcode[kid[1]] == OP_CONSTANT && e->data[kid[1]] == 0) {
      *infeasible = 1;
      // No numerator can give this quotient a value, even though the numerator is not constant.
      return 0;
    }
  }
  charge(work, 3.0 * (n + 1) * w);
  if (removed) compact(e, s.map.get(), work, w);
  return 0;
}

// Merges a sum nested in a sum, or a product in a product, into its parent: PLUS(PLUS(x, y), z)
// becomes PLUS(x, y, z). The loop ends before the root, which has no parent to compare with.
int flattennlexpr(Env *env, NlExpr *e, WorkCounter *work, double w) {
  int n = e->nnodes;
  Scratch s;
  if (!s.make(env, n)) return OOM;
  subtreeends(n, e->parent, s.end.get());
  Children ch{e, s.end.get()};
  bool removed = false;
  for (int i = n - 1; i >= 1; --i) {
    int op = e->opcode[i];
    if ((op != OP_PLUS && op != OP_MULTIPLY) || e->opcode[e->parent[i]] != op) continue;
    int m = ch.list(i, s.kids.get());
    // Deeper nested nodes were merged earlier, so this list already includes the arguments they
    // passed up. Indices stay put, which keeps the argument order.
    for (int t = 0; t < m; ++t) e->parent[s.kids[t]] = e->parent[i];
    e->opcode[i] = -1;
    removed = true;
  }
  charge(work, (n < 2 ? 3.0 : 3.0 * n) * w);
  if (removed) compact(e, s.map.get(), work, w);
  return 0;
}

// Returns an upper bound on the polynomial degree, as cancelling terms are not noticed: x*x - x*x
// counts as 2. Both arrays need one entry per node. deg is complete only if the result is below
// NL_NOTPOLY, because the loop stops at the first node that reaches it.
int32_t nlexprdegree(const NlExpr *e, int32_t *deg, int32_t *end, WorkCounter *work, double w) {
  int n = e->nnodes;
  subtreeends(n, e->parent, end);
  for (int i = 0; i < n; ++i) deg[i] = 0;
  for (int i = n - 1; i >= 0; --i) {
    int op = e->opcode[i];
    // An operator counts as non-polynomial unless a case below proves otherwise. The 64-bit type
    // keeps sums and products of degrees from overflowing before they are capped.
    int64_t d = NL_NOTPOLY;
    // Children: c = i + 1, then past the end of each child's subtree.
    auto child = [&](int t) {
      int c = i + 1;
      while (t-- > 0) c = end[c] + 1;
      return c;
    };
    switch (op) {
      case OP_CONSTANT:
        d = 0;
        break;
      case OP_VARIABLE:
        d = 1;
        break;
      case OP_PLUS:
      case OP_MINUS:
      case OP_UMINUS:
      case OP_MULTIPLY: {
        int64_t acc = 0, m = 0;
        for (int c = i + 1; c <= end[i]; c = end[c] + 1, ++m) {
          int64_t dc = deg[c];
          // Factors add their degrees and terms take the largest, so x*y + z has degree 2.
          acc = op == OP_MULTIPLY ? acc + dc : std::max(acc, dc);
        }
        charge(work, (op == OP_MULTIPLY ? 3.0 : 4.0) * m * w);
        d = std::min<int64_t>(acc, NL_NOTPOLY);
        break;
      }
      case OP_DIVIDE: {
        int a = child(0), b = child(1);
        // The first test ensures a second argument exists before its degree is read. Only a
        // divisor of degree 0 keeps the quotient polynomial.
        if (b <= end[i] && deg[b] == 0) d = deg[a];
        break;
      }
      case OP_POW: {
        int a = child(0), b = child(1);
        if (b <= end[i] && e->opcode[b] == OP_CONSTANT) {
          double x = e->data[b];
          // The exponent must be a whole number above 1, so (x*y)^3 has degree 6. Exponent 1 is
          // not accepted here; simplifynlexpr removes such powers beforehand.
          if (x > 1 && std::fabs(x - std::floor(x + 0.5)) <= TOL && x < 1e9)
            d = std::min<int64_t>(static_cast<int64_t>(deg[a]) * static_cast<int64_t>(std::floor(x + 0.5)),
                                  NL_NOTPOLY);
        }
        break;
      }
      default:
        break;
    }
    deg[i] = static_cast<int32_t>(d);
    if (d > NL_NOTPOLY - 1) return NL_NOTPOLY;
  }
  return deg[0];
}

// Writes the subtree as coefs times cols plus *constant, minus resvar when that is not negative. A
// backward pass sets local factors, then a forward pass multiplies them down. For 3*(x - 2) the
// product gets 3, x gets 1 and the constant 2 gets -2, giving 3x - 6. Refusals come before dense
// is touched, and later its entries are reset, so it holds UNUSED again on return.
int linearizenlexpr(Env *env, const NlExpr *e, const int32_t *end, int root, int resvar, double *dense,
                    int32_t *cols, double *coefs, int *count, double *constant, WorkCounter *work, double w) {
  int last = end[root], len = last - root + 1;
  EnvBuf<double> fac;
  if (!fac.make(env, len)) return OOM;
  const int32_t *op = e->opcode;
  const double *val = e->data;
  auto isconst = [&](int c) { return op[c] == OP_CONSTANT; };
  // Local factor of each node: what its value is multiplied by in its
  // parent. A constant contributes its own factor to the constant term.
  for (int i = root; i <= last; ++i) fac[i - root] = op[i] == OP_VARIABLE ? 1.0 : 0.0;
  // A constant root has no parent to set its factor, so its value is entered here.
  if (isconst(root)) fac[0] = val[root];
  for (int i = last; i >= root; --i) {
    double &f = fac[i - root];
    switch (op[i]) {
      case OP_CONSTANT:
      case OP_VARIABLE:
        break;
      case OP_PLUS:
      case OP_UMINUS:
      case OP_MINUS: {
        f = op[i] == OP_UMINUS ? -1.0 : 1.0;
        int t = 0;
        for (int c = i + 1; c <= end[i]; c = end[c] + 1, ++t) {
          if (isconst(c)) fac[c - root] = val[c];
          // The second argument is already processed, so negating its factor flips the whole
          // subtree below it.
          if (op[i] == OP_MINUS && t == 1) fac[c - root] = -fac[c - root];
        }
        break;
      }
      case OP_MULTIPLY:
      case OP_DIVIDE: {
        // Products and quotients are linear only with constant factors
        // around at most one non-constant argument.
        double p = 1;
        int other = -1, t = 0;
        for (int c = i + 1; c <= end[i]; c = end[c] + 1, ++t) {
          if (isconst(c)) {
            if (op[i] == OP_DIVIDE && t == 1) {
              if (val[c] == 0) return NOTLINEAR;
              p /= val[c];
            } else {
              p *= val[c];
            }
          } else {
            // Only a literal constant counts as constant, so (1 + 2)*x is refused unless
            // foldnlexpr has run first.
            if (other >= 0 || (op[i] == OP_DIVIDE && t == 1)) return NOTLINEAR;
            other = c;
          }
        }
        // The node carries the product while its constants keep factor 0, which stops them from
        // entering the constant term. With constants only, as in 2*5, the first gets factor 1 so
        // that 10 is added once.
        f = p;
        // Without a variable argument the product itself is the constant.
        if (other < 0) fac[i + 1 - root] = 1;
        break;
      }
      default:
        return NOTLINEAR;
    }
  }
  charge(work, 4.0 * (len + 1) * w);
  // Forward: every node's factor times its parent's coefficient.
  double h = 0;
  int nrec = 0;
  auto add = [&](int j, double v) {
    // The first touch records the column, so a variable that occurs twice yields one entry with
    // the summed coefficient.
    if (dense[j] == UNUSED) {
      dense[j] = 0;
      cols[nrec++] = j;
    }
    dense[j] += v;
  };
  for (int i = root; i <= last; ++i) {
    // The parent's factor already includes its own ancestors, so this yields the full coefficient.
    if (i > root) fac[i - root] *= fac[e->parent[i] - root];
    if (op[i] == OP_CONSTANT) h += fac[i - root];
    else if (op[i] == OP_VARIABLE) add(static_cast<int>(val[i]), fac[i - root]);
  }
  if (resvar >= 0) add(resvar, -1.0);
  charge(work, 9.0 * len * w);
  int kept = 0;
  for (int t = 0; t < nrec; ++t) {
    int j = cols[t];
    double v = dense[j];
    // The reset comes before the size test, so columns that cancel, as in x - x, are restored as
    // well.
    dense[j] = UNUSED;
    if (std::fabs(v) > TOL) {
      cols[kept] = j;
      coefs[kept++] = v;
    }
  }
  charge(work, 2.0 * nrec * w);
  *count = kept;
  *constant = h;
  return 0;
}

// Sorts the terms, adds up equal ones and drops sums within TOL of zero: (0, 1) with 2 and again
// with 3 becomes one term of 5. Index pairs are compared in stored order. The constant is not
// touched.
int nlquadmerge(Env *env, NlQuad *q) {
  int n = q->qi.n;
  EnvBuf<int32_t> idx;
  // Sized for the longer of the two lists, since the index array serves both passes.
  if (!idx.make(env, std::max(n, q->lj.n))) return OOM;
  for (int t = 0; t < n; ++t) idx[t] = t;
  std::sort(idx.get(), idx.get() + n, [&](int a, int b) {
    return q->qi.p[a] != q->qi.p[b] ? q->qi.p[a] < q->qi.p[b] : q->qj.p[a] < q->qj.p[b];
  });
  EnvBuf<int32_t> ti, tj;
  EnvBuf<double> tv;
  if (!ti.make(env, n) || !tj.make(env, n) || !tv.make(env, n)) return OOM;
  int k = 0;
  for (int s = 0; s < n;) {
    int a = idx[s];
    double v = 0;
    int r = s;
    for (; r < n && q->qi.p[idx[r]] == q->qi.p[a] && q->qj.p[idx[r]] == q->qj.p[a]; ++r) v += q->qv.p[idx[r]];
    if (std::fabs(v) > TOL) {
      ti[k] = q->qi.p[a];
      tj[k] = q->qj.p[a];
      tv[k++] = v;
    }
    s = r;
  }
  // Results are copied back only now, because writing during the merge would overwrite entries
  // that idx still refers to.
  for (int t = 0; t < k; ++t) {
    q->qi.p[t] = ti[t];
    q->qj.p[t] = tj[t];
    q->qv.p[t] = tv[t];
  }
  q->qi.n = q->qj.n = q->qv.n = k;
  int m = q->lj.n;
  for (int t = 0; t < m; ++t) idx[t] = t;
  std::sort(idx.get(), idx.get() + m, [&](int a, int b) { return q->lj.p[a] < q->lj.p[b]; });
  EnvBuf<double> lv;
  if (!ti.make(env, m) || !lv.make(env, m)) return OOM;
  k = 0;
  for (int s = 0; s < m;) {
    int a = idx[s], r = s;
    double v = 0;
    for (; r < m && q->lj.p[idx[r]] == q->lj.p[a]; ++r) v += q->lv.p[idx[r]];
    if (std::fabs(v) > TOL) {
      ti[k] = q->lj.p[a];
      lv[k++] = v;
    }
    s = r;
  }
  for (int t = 0; t < k; ++t) {
    q->lj.p[t] = ti[t];
    q->lv.p[t] = lv[t];
  }
  q->lj.n = q->lv.n = k;
  return 0;
}

namespace {

// A linear form: the sum of coefs[t] times column cols[t] for t below n, plus h.
struct LinForm {
  EnvBuf<int32_t> cols;
  EnvBuf<double> coefs;
  int n = 0;
  double h = 0;
};

// Expands a subtree of degree at most 2 into an NlQuad by recursion between build and child. deg
// and end must belong to this very expression, and every call to linear works on the same dense
// array.
struct QuadBuilder {
  Env *env;
  const NlExpr *e;
  const int32_t *deg, *end;
  double *dense;
  int ncols;
  WorkCounter *work;
  double w;

  int linear(int root, LinForm *f) {
    // The number of entries is bounded by the nodes of the subtree and by the columns; one more
    // keeps room to spare.
    int room = std::min(end[root] - root + 1, ncols) + 1;
    if (!f->cols.make(env, room) || !f->coefs.make(env, room)) return OOM;
    return linearizenlexpr(env, e, end, root, -1, dense, f->cols.get(), f->coefs.get(), &f->n, &f->h, work, w);
  }

  static void scale(NlQuad *q, double f) {
    for (int t = 0; t < q->qv.n; ++t) q->qv.p[t] *= f;
    for (int t = 0; t < q->lv.n; ++t) q->lv.p[t] *= f;
    q->constant *= f;
  }

  // Duplicate terms may pile up here; nlquadmerge combines them at the end.
  static bool append(NlQuad *to, const NlQuad &from) {
    for (int t = 0; t < from.qv.n; ++t)
      if (!to->addterm(from.qi.p[t], from.qj.p[t], from.qv.p[t])) return false;
    for (int t = 0; t < from.lv.n; ++t)
      if (!to->addlin(from.lj.p[t], from.lv.p[t])) return false;
    to->constant += from.constant;
    return true;
  }

  // The subtree at c, of degree at most 2, added to q scaled by f.
  int child(int c, NlQuad *q, double f) {
    if (deg[c] == 0) {
      // A degree-0 operator such as 2*3 is not evaluated here; foldnlexpr has to reduce it to a
      // constant first.
      if (e->opcode[c] != OP_CONSTANT) return NOTLINEAR;
      q->constant += f * e->data[c];
      return 0;
    }
    if (deg[c] == 1) {
      LinForm lf;
      if (int rc = linear(c, &lf)) return rc;
      for (int t = 0; t < lf.n; ++t)
        if (!q->addlin(lf.cols[t], f * lf.coefs[t])) return OOM;
      q->constant += f * lf.h;
      return 0;
    }
    // A separate part is needed so that f scales this subtree only and not what q already holds.
    NlQuad sub(env);
    if (int rc = build(c, &sub)) return rc;
    scale(&sub, f);
    return append(q, sub) ? 0 : OOM;
  }

  int build(int r, NlQuad *q) {
    int op = e->opcode[r];
    // child returns to build only for degree 2 and above, so this hand-over cannot loop.
    if (deg[r] <= 1) return child(r, q, 1.0);
    switch (op) {
      case OP_PLUS: {
        int m = 0;
        for (int c = r + 1; c <= end[r]; c = end[c] + 1, ++m)
          if (int rc = child(c, q, 1.0)) return rc;
        charge(work, m * w);
        return 0;
      }
      case OP_MULTIPLY: {
        double f = 1;
        LinForm lf[2];
        // Degrees of factors add up to at most 2, so there is either one quadratic factor or two
        // linear ones, besides constants.
        int nlin = 0, quad = -1;
        for (int c = r + 1; c <= end[r]; c = end[c] + 1) {
          if (deg[c] == 0) {
            if (e->opcode[c] != OP_CONSTANT) return NOTLINEAR;
            f *= e->data[c];
          } else if (deg[c] == 1) {
            if (nlin == 2) return NOTLINEAR;
            if (int rc = linear(c, &lf[nlin++])) return rc;
          } else {
            quad = c;
          }
        }
        NlQuad part(env);
        if (quad >= 0) {
          if (int rc = build(quad, &part)) return rc;
        } else if (nlin == 2) {
          const LinForm &A = lf[0], &B = lf[1];
          // Multiplies the two forms out: (x + 1)*(2y + 3) gives 2xy and 3x in this loop, then 2y
          // and the constant 3 below.
          for (int i = 0; i < A.n; ++i) {
            for (int j = 0; j < B.n; ++j)
              if (!part.addterm(A.cols[i], B.cols[j], A.coefs[i] * B.coefs[j])) return OOM;
            charge(work, 2.0 * B.n * w);
            if (std::fabs(B.h) > TOL && !part.addlin(A.cols[i], B.h * A.coefs[i])) return OOM;
          }
          if (std::fabs(A.h) > TOL)
            for (int j = 0; j < B.n; ++j)
              if (!part.addlin(B.cols[j], A.h * B.coefs[j])) return OOM;
          part.constant = A.h * B.h;
        } else {
          return NOTLINEAR;
        }
        scale(&part, f);
        return append(q, part) ? 0 : OOM;
      }
      case OP_UMINUS: {
        NlQuad part(env);
        if (int rc = build(r + 1, &part)) return rc;
        scale(&part, -1.0);
        return append(q, part) ? 0 : OOM;
      }
      case OP_POW: {
        int base = r + 1, ex = end[base] + 1;
        // The position test comes first so that a missing exponent is not read. With a linear base
        // only the square has degree 2.
        if (ex > end[r] || e->opcode[ex] != OP_CONSTANT || std::fabs(e->data[ex] - 2) > TOL || deg[base] != 1)
          return NOTLINEAR;
        LinForm lf;
        if (int rc = linear(base, &lf)) return rc;
        // Both orders of a mixed pair are added, so (2x + 3y)^2 yields 6xy twice, 12 in total. For
        // (2x + 3)^2 the terms are 4xx, 12x and 9.
        for (int i = 0; i < lf.n; ++i) {
          for (int j = 0; j < lf.n; ++j)
            if (!q->addterm(lf.cols[i], lf.cols[j], lf.coefs[i] * lf.coefs[j])) return OOM;
          if (std::fabs(lf.h) > TOL && !q->addlin(lf.cols[i], 2 * lf.h * lf.coefs[i])) return OOM;
        }
        q->constant += lf.h * lf.h;
        return 0;
      }
      default:
        return NOTLINEAR;
    }
  }
};

}  // namespace

// Adds the subtree to target, which is not cleared first and may hold part of the terms after an
// error. degree and end come from nlexprdegree, and dense needs ncols entries set to UNUSED.
int nlexprtoquadfunc(Env *env, const NlExpr *expr, const int32_t *degree, const int32_t *end, int root, double *dense,
                     int ncols, NlQuad *target, WorkCounter *work, double w) {
  if (degree[root] > 2) return NOTLINEAR;
  QuadBuilder b{env, expr, degree, end, dense, ncols, work, w};
  if (int rc = b.build(root, target)) return rc;
  // Merging last also combines new terms with those target held before.
  return nlquadmerge(env, target);
}

}  // namespace tvk
