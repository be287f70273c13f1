// Senses of expression nodes for the disaggregation: whether a node's new
// column needs an equation with its operation or only one side of it. The
// sense of a record starts at its root and travels down through every
// operation that is monotone in its arguments over their ranges.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/disaggregatenlp.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlrecord.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double INF = 1e100;

struct Range {
  double lo, hi;
};

// One expression with the ranges of its arguments.
struct ExprView {
  int n;
  const int32_t *opcode;
  const double *data;
  const int32_t *parent;
  const ProblemData *pd;
  int npos;
  const double *poslb, *posub;

  bool isop(int k) const { return opcode[k] >= OP_PLUS; }
  // The id of operator node k, -1 when it has none that lies in range.
  int pos(int k) const {
    if (!isop(k)) return -1;
    double d = data[k];
    return d >= 0 && d < npos ? static_cast<int>(d) : -1;
  }
  Range range(int k) const {
    if (opcode[k] == OP_CONSTANT) return {data[k], data[k]};
    if (opcode[k] == OP_VARIABLE) {
      int j = static_cast<int>(data[k]);
      if (j < 0 || j >= pd->numvars) return {-INF, INF};
      return {pd->lb[j], pd->ub[j]};
    }
    int p = pos(k);
    return p >= 0 ? Range{poslb[p], posub[p]} : Range{-INF, INF};
  }
  bool isconst(int k) const { return opcode[k] == OP_CONSTANT; }
};

bool integral(double a) { return a - std::floor(a + 1e-10) <= 1e-10; }
bool onesided(Range r) { return r.lo >= 0 || r.hi <= 0; }

// A product of constants and one repeated non-constant factor (k copies)
// is monotone; any two different non-constant factors make it not.
int multiplycode(const ExprView &e, const int32_t *kids, int m, double *scanned) {
  int first = -1, k = 0;
  double c = 1;
  for (int i = 0; i < m; i++) {
    int ch = kids[i];
    if (e.isconst(ch)) {
      c *= e.data[ch];
      continue;
    }
    if (first >= 0 && (e.opcode[ch] != e.opcode[first] || e.data[ch] != e.data[first])) {
      *scanned += i;
      return 0;
    }
    if (first < 0) first = ch;
    k++;
  }
  *scanned += m;
  if (k == 0) return 0;
  if (k % 2 == 1) return c >= 0 ? 1 : -1;
  Range r = e.range(first);
  if (r.lo >= 0) return c >= 0 ? 1 : -1;
  if (r.hi <= 0) return c >= 0 ? -1 : 1;
  return 0;
}

// c / D decreases in D on either side of 0 for c > 0 and increases for
// c < 0; a divisor range with 0 inside (or [0, 0]) has no such side.
int dividecode(const ExprView &e, int num, int den) {
  bool cn = e.isconst(num), cd = e.isconst(den);
  if (!cn && cd) return e.data[den] > 0 ? 1 : -1;
  if (!cn || cd) return 0;
  Range r = e.range(den);
  if (!onesided(r) || (r.lo == 0 && r.hi == 0)) return 0;
  double c = e.data[num];
  return c > 0 ? -1 : c < 0 ? 1 : 0;
}

// base ^ exponent with one of the two constant.
int powcode(const ExprView &e, int base, int expo) {
  if (e.isconst(expo)) {
    double a = e.data[expo];
    Range r = e.range(base);
    if (!integral(a)) {
      // A fractional power is defined for a base >= 0 only.
      if (r.lo < 0) return 0;
      return a > 0 ? 1 : -1;
    }
    int k = static_cast<int>(std::floor(a + 0.5));
    if (k % 2 != 0) {
      if (k > 0) return 1;
      return onesided(r) ? -1 : 0;
    }
    if (r.lo >= 0) return k >= 1 ? 1 : -1;
    if (r.hi <= 0) return k >= 0 ? -1 : 1;
    return 0;
  }
  if (!e.isconst(base)) return 0;
  // a ^ x grows for a > 1 and falls for 0 < a < 1.
  double a = e.data[base];
  if (a > 1) return 1;
  if (a > 0 && a < 1) return -1;
  return 0;
}

int tancode(Range r) {
  if (!(r.hi - r.lo <= PI)) return 0;
  return std::floor((r.lo - PI / 2) / PI) == std::floor((r.hi - PI / 2) / PI) ? 1 : 0;
}

// +1 when node k increases in its non-constant arguments over their ranges,
// -1 when it decreases, 0 otherwise. kids lists its m children in argument
// order.
int nodecode(const ExprView &e, int k, const int32_t *kids, int m, double *scanned) {
  switch (e.opcode[k]) {
    case OP_PLUS:
    case OP_SQRT:
    case OP_EXP:
    case OP_LOG:
    case OP_LOG2:
    case OP_LOG10:
    case OP_LOGISTIC:
    case OP_TANH:
    case OP_SIGNPOW: return 1;
    case OP_UMINUS: return -1;
    case OP_MULTIPLY: return multiplycode(e, kids, m, scanned);
    case OP_DIVIDE: return m == 2 ? dividecode(e, kids[0], kids[1]) : 0;
    case OP_SQUARE: {
      if (m != 1) return 0;
      Range r = e.range(kids[0]);
      return r.lo >= 0 ? 1 : r.hi <= 0 ? -1 : 0;
    }
    case OP_POW: return m == 2 ? powcode(e, kids[0], kids[1]) : 0;
    case OP_COS: {
      if (m != 1) return 0;
      Range r = e.range(kids[0]);
      return cosmonotone(r.lo, r.hi);
    }
    case OP_SIN: {
      if (m != 1) return 0;
      Range r = e.range(kids[0]);
      return cosmonotone(r.lo - PI / 2, r.hi - PI / 2);
    }
    case OP_TAN: return m == 1 ? tancode(e.range(kids[0])) : 0;
    default: return 0;  // MINUS, leaves and unknown codes
  }
}

char merged(char held, char s) { return held == 0 || held == s ? s : '='; }
char opposite(char s) { return s == '<' ? '>' : s == '>' ? '<' : s; }

struct Scratch {
  Env *env;
  int32_t *stack = nullptr, *childcount = nullptr, *code = nullptr;
  char *local = nullptr;  // senses of the nodes of one expression
  explicit Scratch(Env *e) : env(e) {}
  ~Scratch() {
    envfree(env, stack);
    envfree(env, childcount);
    envfree(env, code);
    envfree(env, local);
  }
  bool allocate(int n) {
    size_t m = static_cast<size_t>(std::max(n, 1));
    stack = envalloc<int32_t>(env, m);
    childcount = envzalloc<int32_t>(env, m);
    code = envalloc<int32_t>(env, m);
    local = envalloc<char>(env, m);
    return stack && childcount && code && local;
  }
};

// The monotonicity codes of every node of the expression, from the last
// node to the first, the children of each taken from a stack of done nodes
// (first child on top). childcount is zero again on return.
void computecodes(const ExprView &e, Scratch &s, double *scanned) {
  for (int k = 1; k < e.n; k++) s.childcount[e.parent[k]]++;
  int top = 0;
  for (int k = e.n - 1; k >= 0; k--) {
    int m = s.childcount[k];
    s.childcount[k] = 0;
    // The children in argument order, first child on top: reverse the top m.
    std::reverse(s.stack + top - m, s.stack + top);
    s.code[k] = m > 0 ? nodecode(e, k, s.stack + top - m, m, scanned) : 0;
    top -= m;
    s.stack[top++] = k;
  }
}

// The senses of one record's nodes.
void recordsenses(const ExprView &e, char sense, char *senses, Scratch &s, WorkCounter *work) {
  int rootpos = e.pos(0);
  s.local[0] = rootpos >= 0 ? (senses[rootpos] = merged(senses[rootpos], sense)) : sense;
  if (sense == '=') {
    for (int k = 1; k < e.n; k++) {
      int p = e.pos(k);
      if (p >= 0) senses[p] = '=';
    }
    workcounteradd(work, e.n - 1);
    return;
  }
  double scanned = 0;
  computecodes(e, s, &scanned);
  workcounteradd(work, 0.5 * e.n + 4.0 * (e.n + 1) + scanned);
  for (int k = 1; k < e.n; k++) {
    if (!e.isop(k)) continue;
    int par = e.parent[k];
    int pp = e.pos(par);
    char ps = pp >= 0 ? senses[pp] : s.local[par];
    int p = e.pos(k);
    char held = p >= 0 ? senses[p] : 0;
    char ns;
    if (ps == '=' || held != 0 || s.code[par] == 0) ns = '=';
    else ns = s.code[par] > 0 ? ps : opposite(ps);
    s.local[k] = ns;
    if (p >= 0) senses[p] = ns;
  }
  workcounteradd(work, e.n);
}

ExprView viewof(const Model *model, const NlExpr *x, int npos, const double *poslb, const double *posub) {
  return {x->nnodes, x->opcode, x->data, x->parent, model->pdata, npos, poslb, posub};
}

}  // namespace

int cosmonotone(double lo, double hi) {
  if (!(hi - lo <= PI)) return 0;
  double j = std::floor(lo / PI);
  if (j != std::floor(hi / PI)) return 0;
  return std::fmod(std::fabs(j), 2.0) == 1.0 ? 1 : -1;
}

int nlexprmonotonicity(Model *model, const NlExpr *expr, int npos, const double *poslb, const double *posub,
                       int32_t *codes) {
  Scratch s(model->env);
  if (!s.allocate(expr->nnodes)) return TVK_ERROR_OUT_OF_MEMORY;
  double scanned = 0;
  computecodes(viewof(model, expr, npos, poslb, posub), s, &scanned);
  std::copy(s.code, s.code + expr->nnodes, codes);
  return 0;
}

int nlexprnodesenses(Model *model, int npos, char *senses, const double *poslb, const double *posub,
                     WorkCounter *work) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int nrec = pd->numnlconstrs;
  int maxn = 0;
  for (int i = 0; i < nrec; i++) {
    const NlConstr *rec = pd->nlconstrs[i];
    if (nlconstrisexpr(rec) && rec->expr) maxn = std::max(maxn, rec->expr->nnodes);
  }
  workcounteradd(work, 2.0 * nrec);
  Scratch s(env);
  if (!s.allocate(maxn)) return TVK_ERROR_OUT_OF_MEMORY;
  std::fill(senses, senses + std::max(npos, 0), 0);
  workcounteradd(work, 0.5 * npos);
  for (int i = 0; i < nrec; i++) {
    const NlConstr *rec = pd->nlconstrs[i];
    if (!nlconstrisexpr(rec) || !rec->expr || rec->expr->nnodes < 1) continue;
    recordsenses(viewof(model, rec->expr, npos, poslb, posub), rec->sense, senses, s, work);
    workcounteradd(work, 7);
  }
  return 0;
}

}  // namespace tvk
