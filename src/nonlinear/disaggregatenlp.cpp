// Disaggregation of nonlinear expressions: every operator node of the
// expression records of a presolved model becomes a column, tied to its
// arguments by a linear row, a bilinear equation or a univariate function
// record, so that the relaxation of the MIP search meets only relations it
// knows. Products of more than two columns wait in the product store and
// are split into pairs at the end.
#include "nonlinear/disaggregatenlp.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "model/adds.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/proddisag.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double FREE = 1e100;         // bound of a column without known bounds
constexpr double DEFAULTUB = 1e30;     // the model's default upper bound
constexpr double UNUSED = 1e-200;      // marks a free entry of the dense array
constexpr double DROP = 1e-13;         // row terms this small are left out
constexpr double MAXCOUNT = 2e9;
constexpr int NOCOL = -1;

constexpr const char *NOTALLOWED = "Internal Error: Operation not allowed in disaggregation";
constexpr const char *UNKNOWN = "Internal Error: Unknown operation";

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

double clip(double x) { return std::max(-FREE, std::min(FREE, x)); }

int fail(Env *env, int code, const char *msg) {
  seterror(env, code, 1, "%s", msg);
  return code;
}

bool validid(const DisaggWork *dw, int id) { return id >= 0 && id < dw->nids; }

// ---- Model changes ------------------------------------------------------------

// A new continuous column without objective; its index is returned in *col.
int newcolumn(DisaggWork *dw, double lo, double hi, int *col) {
  double l = clip(lo), u = hi >= FREE ? DEFAULTUB : clip(hi);
  if (int rc = TVKaddvars(handle(dw->model), 1, 0, nullptr, nullptr, nullptr, nullptr, &l, &u, nullptr, nullptr))
    return rc;
  *col = dw->ncols + dw->added++;
  return 0;
}

int freecolumn(DisaggWork *dw, int *col) { return newcolumn(dw, -FREE, DEFAULTUB, col); }

// Room in the dense array for every column the model has now.
int densefits(DisaggWork *dw) {
  int64_t cols = static_cast<int64_t>(dw->ncols) + dw->added;
  if (cols + 1 < dw->densecap) return 0;
  double grown = (dw->added + 1) * 1.5 + dw->ncols;
  if (grown >= MAXCOUNT) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t cap = static_cast<int64_t>(grown);
  if (!envresize(dw->model->env, &dw->dense, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
  std::fill(dw->dense + dw->densecap, dw->dense + cap, UNUSED);
  dw->densecap = cap;
  return 0;
}

// A linear row over count (column, coefficient) terms; terms on one column
// are merged, and merged coefficients of magnitude <= 1e-13 left out. The
// column and value arrays are reused for the merged row.
int addrow(DisaggWork *dw, int count, int *cols, double *vals, char sense, double rhs) {
  if (int rc = densefits(dw)) return rc;
  double *dense = dw->dense;
  int distinct = 0;
  for (int i = 0; i < count; i++) {
    int j = cols[i];
    if (dense[j] == UNUSED) {
      dense[j] = vals[i];
      cols[distinct++] = j;
    } else {
      dense[j] += vals[i];
    }
  }
  int kept = 0;
  for (int i = 0; i < distinct; i++) {
    int j = cols[i];
    if (std::fabs(dense[j]) > DROP) {
      cols[kept] = j;
      vals[kept++] = dense[j];
    }
    dense[j] = UNUSED;
  }
  workcounteradd(dw->work, 3.0 * count + 3.0 * distinct);
  const int64_t beg = 0;
  return addconstrsinternal(dw->model, 1, kept, &beg, cols, vals, &sense, nullptr, &rhs, nullptr);
}

// a * x + b * y (sense) rhs.
int addrow2(DisaggWork *dw, int x, double a, int y, double b, char sense, double rhs) {
  int cols[2] = {x, y};
  double vals[2] = {a, b};
  return addrow(dw, 2, cols, vals, sense, rhs);
}

int addrow1(DisaggWork *dw, int x, double a, char sense, double rhs) {
  int cols[1] = {x};
  double vals[1] = {a};
  return addrow(dw, 1, cols, vals, sense, rhs);
}

// x * y = 1.
int addreciprocal(DisaggWork *dw, int x, int y) {
  const double one = 1.0;
  return TVKaddqconstr(handle(dw->model), 0, nullptr, nullptr, 1, &x, &y, &one, '=', 1.0, nullptr);
}

// Adds the free columns the product store handed out beyond the model.
int addstorecolumns(DisaggWork *dw, int count) {
  for (int i = 0; i < count; i++) {
    int col;
    if (int rc = freecolumn(dw, &col)) return rc;
  }
  return 0;
}

// The column equal to the product of the k factor columns (sorted in place):
// *target on entry, or the column of an equal product registered before.
int registerproduct(DisaggWork *dw, int k, int *factors, int *target) {
  int threshold = dw->ncols + dw->added, count = 0;
  if (int rc = productstoreadd(dw->model->env, dw->store, k, factors, target, threshold, &count, dw->work))
    return rc;
  return addstorecolumns(dw, count);
}

int registerpair(DisaggWork *dw, int a, int b, int *target) {
  int threshold = dw->ncols + dw->added, count = 0;
  if (int rc = productstoreaddpair(dw->model->env, dw->store, a, b, target, threshold, &count)) return rc;
  return addstorecolumns(dw, count);
}

// The index the next new column gets.
int freshindex(const DisaggWork *dw) { return dw->ncols + dw->added; }

// ---- One expression -------------------------------------------------------------

// A done node on the stack: its node index and its representation
// coef * col (col NOCOL: the constant coef).
struct Done {
  int node;
  int col;
  double coef;
};

struct Child {
  int op;
  int id;  // for an operator child, -1 when it has none
  int col;
  double coef;
  double lb, ub;  // of the child's value
  bool constant() const { return col == NOCOL; }
};

struct Expr {
  int n;
  const int32_t *opcode;
  const double *data;
  const int32_t *parent;
};

struct Scratch {
  Env *env;
  Done *stack = nullptr;
  int32_t *childcount = nullptr;
  int32_t *factors = nullptr;
  int32_t *rowcols = nullptr;
  double *rowvals = nullptr;
  Child *kids = nullptr;
  explicit Scratch(Env *e) : env(e) {}
  ~Scratch() {
    envfree(env, stack);
    envfree(env, childcount);
    envfree(env, factors);
    envfree(env, rowcols);
    envfree(env, rowvals);
    envfree(env, kids);
  }
  bool allocate(int maxn) {
    size_t m = static_cast<size_t>(std::max(maxn, 1)) + 1;
    stack = envalloc<Done>(env, m);
    childcount = envzalloc<int32_t>(env, m);
    factors = envalloc<int32_t>(env, m);
    rowcols = envalloc<int32_t>(env, m);
    rowvals = envalloc<double>(env, m);
    kids = envalloc<Child>(env, m);
    return stack && childcount && factors && rowcols && rowvals && kids;
  }
};

// The state of one record.
struct Record {
  DisaggWork *dw;
  Scratch *s;
  Expr e;
  int r;       // resultant
  char sense;  // of the record
  int id(int k) const {
    double d = e.data[k];
    return d >= 0 && d < dw->nids ? static_cast<int>(d) : -1;
  }
  char nodesense(int w) const {
    if (!validid(dw, w)) return '=';
    char c = dw->senses[w];
    return c ? c : '=';
  }
  // The node's own column: r for the root of an equation, else a new one
  // with the node's bounds (free without an id), remembered in the map.
  int nodecolumn(int w, bool root, int *col) {
    if (root) {
      *col = r;
      return 0;
    }
    if (!validid(dw, w)) return newcolumn(dw, -FREE, FREE, col);
    if (int rc = newcolumn(dw, dw->lb[w], dw->ub[w], col)) return rc;
    dw->map[w] = *col;
    return 0;
  }
  int run();
  int node(int k, int m, bool root, Done *out);
  int plus(int w, int m, bool root, Done *out);
  int multiply(int w, int m, bool root, Done *out);
  int divide(int w, bool root, Done *out);
  int unary(int k, int w, int m, bool root, Done *out);
};

// The children of a node from the stack entries (first child on top).
void readchildren(const Record &rc, const Done *top, int m, Child *kids) {
  const DisaggWork *dw = rc.dw;
  const ProblemData *pd = dw->model->pdata;
  for (int i = 0; i < m; i++) {
    const Done &d = top[-1 - i];
    Child &c = kids[i];
    c.op = rc.e.opcode[d.node];
    c.col = d.col;
    c.coef = d.coef;
    c.id = -1;
    if (c.op == OP_CONSTANT) {
      c.lb = c.ub = d.coef;
    } else if (c.op == OP_VARIABLE) {
      c.lb = pd->lb[d.col];
      c.ub = pd->ub[d.col];
    } else {
      c.id = rc.id(d.node);
      c.lb = c.id >= 0 ? dw->lb[c.id] : -FREE;
      c.ub = c.id >= 0 ? dw->ub[c.id] : FREE;
    }
  }
}

int Record::plus(int w, int m, bool root, Done *out) {
  int *cols = s->rowcols;
  double *vals = s->rowvals;
  int count = 0;
  double c0 = 0;
  for (int i = 0; i < m; i++) {
    const Child &c = s->kids[i];
    if (c.constant()) c0 += c.coef;
    else cols[count] = c.col, vals[count++] = c.coef;
  }
  workcounteradd(dw->work, 7.0 * m);
  int v;
  if (int rc = nodecolumn(w, root, &v)) return rc;
  cols[count] = v;
  vals[count++] = -1.0;
  *out = {0, v, 1.0};
  return addrow(dw, count, cols, vals, '=', -c0);
}

int Record::multiply(int w, int m, bool root, Done *out) {
  double p = 1;
  int k = 0;
  for (int i = 0; i < m; i++) {
    const Child &c = s->kids[i];
    p *= c.coef;
    if (!c.constant()) s->factors[k++] = c.col;
  }
  workcounteradd(dw->work, std::max(9.0 * m, 2.0));
  if (std::fabs(p) <= DROP || k == 0) {
    // A constant node: a column fixed at its value.
    double value = std::fabs(p) <= DROP ? 0.0 : p;
    if (root) {
      *out = {0, r, 1.0};
      return addrow1(dw, r, 1.0, '=', value);
    }
    int v;
    if (int rc = newcolumn(dw, value, value, &v)) return rc;
    if (validid(dw, w)) dw->map[w] = v;
    *out = {0, v, 1.0};
    return 0;
  }
  if (k == 1) {
    *out = {0, s->factors[0], p};
    return 0;
  }
  int v;
  if (int rc = nodecolumn(w, root, &v)) return rc;
  int q = p == 1.0 ? v : freshindex(dw);
  if (int rc = registerproduct(dw, k, s->factors, &q)) return rc;
  *out = {0, v, 1.0};
  if (q != v) return addrow2(dw, q, p, v, -1.0, '=', 0.0);
  return 0;
}

int Record::divide(int w, bool root, Done *out) {
  const Child &N = s->kids[0], &D = s->kids[1];
  if (D.constant()) {
    // Division by a constant scales the numerator.
    if (D.coef == 0) return fail(dw->model->env, TVK_ERROR_INVALID_ARGUMENT, NOTALLOWED);
    *out = {0, N.col, N.coef / D.coef};
    return 0;
  }
  bool positive = D.lb >= 1e-10 && D.ub <= 1e20, negative = D.lb >= -1e20 && D.ub <= -1e-10;
  if (!N.constant() && (positive || negative)) {
    // v = N / D as n = z * d with v = rho * z.
    double rho = N.coef / D.coef;
    int v;
    if (int rc = nodecolumn(w, root, &v)) return rc;
    int zz = v;
    if (rho != 1.0) {
      double lo = validid(dw, w) ? dw->lb[w] : -FREE, hi = validid(dw, w) ? dw->ub[w] : FREE;
      double zl = 0, zu = 0;
      if (std::fabs(rho) >= 1e-10) {
        zl = lo / rho;
        zu = hi / rho;
        if (rho <= -1e-10) std::swap(zl, zu);
      }
      if (int rc = newcolumn(dw, zl, zu, &zz)) return rc;
    }
    int q = N.col;
    if (int rc = registerpair(dw, zz, D.col, &q)) return rc;
    // The store may answer an equal pair made before: n must equal it.
    if (q != N.col)
      if (int rc = addrow2(dw, q, 1.0, N.col, -1.0, '=', 0.0)) return rc;
    if (zz != v)
      if (int rc = addrow2(dw, zz, rho, v, -1.0, '=', 0.0)) return rc;
    *out = {0, v, 1.0};
    return 0;
  }
  // The reciprocal w = D^-1 as a column of its own.
  DisaggArg arg{D.col, D.coef, D.lb, D.ub, D.id};
  int wcol;
  if (int rc = disaggunarynode(dw, -1.0, '=', GC_POW, -1, 0, &arg, &wcol)) return rc;
  if (N.constant()) {
    *out = {0, wcol, N.coef};
    return 0;
  }
  int q = root && N.coef == 1.0 ? r : freshindex(dw);
  if (int rc = registerpair(dw, N.col, wcol, &q)) return rc;
  *out = {0, q, N.coef};
  return 0;
}

int Record::unary(int k, int w, int m, bool root, Done *out) {
  Env *env = dw->model->env;
  int op = e.opcode[k];
  int type = opcodetogc(op);
  double a = -1;
  const Child *argchild = &s->kids[0];
  if (op == OP_LOG2 || op == OP_LOG10) {
    a = op == OP_LOG2 ? 2 : 10;
  } else if (op == OP_POW || op == OP_SIGNPOW) {
    if (m != 2) return fail(env, TVK_ERROR_INVALID_ARGUMENT, UNKNOWN);
    const Child &base = s->kids[0], &expo = s->kids[1];
    if (expo.constant()) {
      a = expo.coef;
    } else if (op == OP_SIGNPOW) {
      return fail(env, TVK_ERROR_NOT_SUPPORTED,
                  base.constant() ? "Operation SIGNPOW(CONSTANT, VARIABLE) is currently not supported"
                                  : "Operation SIGNPOW(VARIABLE, VARIABLE) is currently not supported");
    } else if (base.constant()) {
      type = GC_EXPA;
      a = base.coef;
      argchild = &expo;
    } else {
      return fail(env, TVK_ERROR_NOT_SUPPORTED, "Operation POW(VARIABLE, VARIABLE) is currently not supported");
    }
  } else if (m != 1) {
    return fail(env, TVK_ERROR_INVALID_ARGUMENT, UNKNOWN);
  }
  // A function of a constant is a constant; expressions written back by
  // the DAG have none.
  if (argchild->constant()) return fail(env, TVK_ERROR_INVALID_ARGUMENT, NOTALLOWED);
  DisaggArg arg{argchild->col, argchild->coef, argchild->lb, argchild->ub, argchild->id};
  int d = r;
  if (int rc = disaggunarynode(dw, a, nodesense(w), type, w, root, &arg, &d)) return rc;
  *out = {0, d, 1.0};
  return 0;
}

// The operation of node k with m children already read into s->kids.
int Record::node(int k, int m, bool root, Done *out) {
  Env *env = dw->model->env;
  int op = e.opcode[k], w = id(k);
  switch (op) {
    case OP_PLUS: return plus(w, m, root, out);
    case OP_MULTIPLY: return multiply(w, m, root, out);
    case OP_DIVIDE:
      if (m != 2) return fail(env, TVK_ERROR_INVALID_ARGUMENT, UNKNOWN);
      return divide(w, root, out);
    case OP_SIN:
    case OP_COS:
    case OP_TAN:
    case OP_EXP:
    case OP_LOG:
    case OP_LOGISTIC:
    case OP_LOG2:
    case OP_LOG10:
    case OP_POW:
    case OP_SIGNPOW: return unary(k, w, m, root, out);
    case OP_SQUARE:
    case OP_SQRT:
    case OP_TANH: return fail(env, TVK_ERROR_INVALID_ARGUMENT, NOTALLOWED);
    default: return fail(env, TVK_ERROR_INVALID_ARGUMENT, UNKNOWN);
  }
}

// The nodes from the last to the first, so that the children of a node are
// done before it; the stack of done nodes hands each node its children in
// argument order.
int Record::run() {
  Env *env = dw->model->env;
  const int n = e.n;
  const bool equation = sense == '=';
  // An inequality whose root another expression already represents needs
  // only the row between the two columns.
  int w0 = e.opcode[0] >= OP_PLUS ? id(0) : -1;
  if (!equation && w0 >= 0 && dw->map[w0] >= 0)
    return addrow2(dw, dw->map[w0], 1.0, r, -1.0, sense == '<' ? '>' : '<', 0.0);
  for (int k = 1; k < n; k++) s->childcount[e.parent[k]]++;
  int top = 0, opsdone = 0;
  int rc = 0;
  for (int k = n - 1; k >= 0 && !rc; k--) {
    int m = s->childcount[k];
    s->childcount[k] = 0;
    Done *stk = s->stack;
    int op = e.opcode[k];
    if (op == OP_CONSTANT || op == OP_VARIABLE) {
      int col = op == OP_VARIABLE ? static_cast<int>(e.data[k]) : NOCOL;
      stk[top++] = {k, col, op == OP_VARIABLE ? 1.0 : e.data[k]};
      continue;
    }
    if (opsdone++ % 1000 == 0 && (rc = checklimits(env, dw->work))) break;
    int w = id(k);
    // The root of an equation is its resultant; an inequality's root is a
    // node like any other, tied to the resultant by a row in the record's
    // sense below.
    bool root = k == 0 && equation;
    Done out{k, NOCOL, 0.0};
    if (root && w >= 0) dw->map[w] = r;
    if (!root && w >= 0 && dw->map[w] >= 0) {
      out.col = dw->map[w];
      out.coef = 1.0;
    } else {
      readchildren(*this, stk + top, m, s->kids);
      rc = node(k, m, root, &out);
      out.node = k;
    }
    top -= m;
    stk[top++] = out;
  }
  // The childcount entries of nodes left unvisited after a failure.
  std::fill(s->childcount, s->childcount + n, 0);
  if (rc) return rc;
  const Done &res = s->stack[0];
  if (equation && res.col == r && res.coef == 1.0) return 0;
  // The root row coef * col - r (sense) 0; for an inequality y <= g it
  // reads g - y >= 0.
  char rowsense = equation ? '=' : sense == '<' ? '>' : '<';
  if (res.col == NOCOL) return addrow1(dw, r, -1.0, rowsense, -res.coef);
  return addrow2(dw, res.col, res.coef, r, -1.0, rowsense, 0.0);
}

// ---- The whole call --------------------------------------------------------------

struct UpdateModeGuard {
  Env *env;
  int saved;
  explicit UpdateModeGuard(Env *e) : env(e), saved(e->UpdateMode) { env->UpdateMode = 1; }
  ~UpdateModeGuard() { env->UpdateMode = saved; }
};

struct Sizes {
  int nexpr = 0;  // expression records
  int maxn = 0;   // nodes of the longest expression
  int64_t muldiv = 0;  // MULTIPLY and DIVIDE nodes
};

Sizes measure(const ProblemData *pd, WorkCounter *work) {
  Sizes z;
  for (int i = 0; i < pd->numnlconstrs; i++) {
    const NlConstr *rec = pd->nlconstrs[i];
    if (!nlconstrisexpr(rec) || !rec->expr) continue;
    int n = 0, *opcode = nullptr, *parent = nullptr;
    double *data = nullptr;
    getexprarrays(rec->expr, &n, &opcode, &data, &parent);
    z.nexpr++;
    z.maxn = std::max(z.maxn, n);
    for (int k = 0; k < n; k++)
      if (opcode[k] == OP_MULTIPLY || opcode[k] == OP_DIVIDE) z.muldiv++;
    workcounteradd(work, n + 5.0);
  }
  return z;
}

// Everything one call owns until it returns.
struct Call {
  Env *env;
  DisaggWork dw{};
  char *senses = nullptr;
  explicit Call(Env *e) : env(e) {}
  ~Call() {
    envfree(env, dw.map);
    envfree(env, senses);
    envfree(env, dw.dense);
    productstorefree(env, &dw.store);
  }
};

// Drops the expression records (all done now) from the committed list and
// lets every function record tighten the bounds of its two columns.
// 0, or 3 when a record cannot hold within the bounds.
int finishrecords(Model *model, WorkCounter *work) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int kept = 0;
  for (int i = 0; i < pd->numnlconstrs; i++) {
    NlConstr *rec = pd->nlconstrs[i];
    if (nlconstrisexpr(rec)) freenlconstr(env, &rec);
    else pd->nlconstrs[kept++] = rec;
  }
  workcounteradd(work, pd->numnlconstrs + 6.0 * kept);
  pd->numnlconstrs = kept;
  double units = 0;
  int status = 0;
  for (int i = 0; i < kept; i++) {
    NlConstr *rec = pd->nlconstrs[i];
    int y = rec->resvar, x = rec->argvar, infeasible = 0;
    if (int rc = propagatenlconstr(env, rec, pd->vtype, &pd->lb[y], &pd->ub[y], &pd->lb[x], &pd->ub[x],
                                   &infeasible, &units))
      return rc;
    if (infeasible) {
      status = TVK_INFEASIBLE;
      break;
    }
  }
  workcounteradd(work, units);
  return status;
}

int disaggregate(Model *model, Call &c, int *done, int nids, const double *lb, const double *ub, WorkCounter *work) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  Sizes z = measure(pd, work);
  if (z.nexpr == 0) return 0;
  *done = 1;
  DisaggWork &dw = c.dw;
  dw.model = model;
  dw.ncols = pd->numvars;
  dw.nids = std::max(nids, 0);
  dw.lb = lb;
  dw.ub = ub;
  dw.work = work;
  size_t ids = static_cast<size_t>(std::max(nids, 1));
  dw.map = envalloc<int32_t>(env, ids);
  c.senses = envalloc<char>(env, ids);
  if (!dw.map || !c.senses) return TVK_ERROR_OUT_OF_MEMORY;
  dw.senses = c.senses;
  std::fill(dw.map, dw.map + ids, -1);
  // An equation's root is its resultant column wherever the node occurs.
  for (int i = 0; i < pd->numnlconstrs; i++) {
    const NlConstr *rec = pd->nlconstrs[i];
    if (!nlconstrisexpr(rec) || !rec->expr || rec->sense != '=') continue;
    const NlExpr *x = rec->expr;
    if (x->opcode[0] < OP_PLUS) continue;
    double d = x->data[0];
    if (d >= 0 && d < dw.nids) dw.map[static_cast<int>(d)] = rec->resvar;
  }
  workcounteradd(work, 5.0 * z.nexpr);
  if (int rc = nlexprnodesenses(model, dw.nids, c.senses, lb, ub, work)) return rc;
  int64_t hint = 10 * static_cast<int64_t>(z.nexpr);
  if (int rc = productstorenew(env, &dw.store, static_cast<int>(std::min<int64_t>(hint, 200000000)))) return rc;
  double size = static_cast<double>(dw.nids) + dw.ncols + 2.0 * static_cast<double>(z.muldiv);
  if (size >= MAXCOUNT) return TVK_ERROR_OUT_OF_MEMORY;
  dw.densecap = static_cast<int64_t>(size) + 1;
  dw.dense = envalloc<double>(env, static_cast<size_t>(dw.densecap));
  if (!dw.dense) return TVK_ERROR_OUT_OF_MEMORY;
  std::fill(dw.dense, dw.dense + dw.densecap, UNUSED);
  workcounteradd(work, static_cast<double>(dw.densecap));
  Scratch s(env);
  if (!s.allocate(z.maxn)) return TVK_ERROR_OUT_OF_MEMORY;
  // The committed list does not change until the update below.
  for (int i = 0; i < pd->numnlconstrs; i++) {
    const NlConstr *rec = pd->nlconstrs[i];
    if (!nlconstrisexpr(rec) || !rec->expr || rec->expr->nnodes < 1) continue;
    const NlExpr *x = rec->expr;
    Record one{&dw, &s, {x->nnodes, x->opcode, x->data, x->parent}, rec->resvar, rec->sense};
    if (int rc = one.run()) return rc;
  }
  logprintf(env, "Added %i variables to disaggregate expressions\n", dw.added);
  if (int rc = disaggregateproducts(model, dw.store, dw.ncols + dw.added, work)) return rc;
  if (int rc = applypendingchanges(model)) return rc;
  return finishrecords(model, work);
}

}  // namespace

int disaggunarynode(DisaggWork *dw, double a, char sense, int type, int id, int root, DisaggArg *arg, int *col) {
  Env *env = dw->model->env;
  int d = *col;
  if (!root) {
    int rc = validid(dw, id) ? newcolumn(dw, dw->lb[id], dw->ub[id], &d) : newcolumn(dw, -FREE, FREE, &d);
    if (rc) return rc;
    if (validid(dw, id)) dw->map[id] = d;
  }
  *col = d;
  int h = arg->col;
  if (arg->coef != 1.0) {
    // A scaled argument c * h gets a column z = c * h of its own.
    int zc;
    if (int rc = newcolumn(dw, arg->lb, arg->ub, &zc)) return rc;
    if (validid(dw, arg->id)) dw->map[arg->id] = zc;
    if (int rc = addrow2(dw, zc, -1.0, h, arg->coef, '=', 0.0)) return rc;
    h = zc;
  }
  if (type == GC_POW && env->TORV_PAR_POWTOSQR == 1) {
    if (std::fabs(a) <= 1e-10) return addrow1(dw, d, 1.0, '=', 1.0);
    if (a == 2.0) {
      int q = d;
      if (int rc = registerpair(dw, h, h, &q)) return rc;
      return q != d ? addrow2(dw, q, 1.0, d, -1.0, '=', 0.0) : 0;
    }
    bool onesigned = (arg->lb >= 0 && arg->lb <= 1e20) || (arg->ub <= 0 && arg->ub >= -1e20);
    if (a == -1.0 && onesigned) {
      NlConstrArgs args;
      args.a = a;
      if (int rc = queuenewnlconstr(dw->model, nullptr, type, sense, d, h, args)) return rc;
      return addreciprocal(dw, d, h);
    }
  }
  NlConstrArgs args;
  args.a = a;
  return queuenewnlconstr(dw->model, nullptr, type, sense, d, h, args);
}

int disaggregatenlexprs(Model *model, int *done, int nids, const double *lb, const double *ub, int *maplen,
                        int32_t **map, WorkCounter *work) {
  *done = 0;
  *maplen = 0;
  *map = nullptr;
  Env *env = model->env;
  if (!hasnlconstr(model)) return 0;
  if (islocaltarget(model) && env->TORV_PAR_NLBARDISAGG != 1 && env->subsolve == 0) return 0;
  UpdateModeGuard mode(env);
  Call c(env);
  int rc = disaggregate(model, c, done, nids, lb, ub, work);
  if (rc || !c.dw.map) return rc;
  *map = c.dw.map;
  *maplen = c.dw.nids;
  c.dw.map = nullptr;
  return 0;
}

}  // namespace tvk
