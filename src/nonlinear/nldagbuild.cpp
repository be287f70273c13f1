// Building the expression DAG from the nonlinear-constraint records of the
// presolve working model: every expression node becomes DAG nodes through
// the sharing tables, so equal subexpressions of all records are one node,
// and every function record of a univariate kind becomes one node.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/genconstr.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlrecord.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int MIN_CAP = 1023;
constexpr double NO_BOUND = 1e30;

// One operand on the build stack: a constant, a column or a node.
struct Operand {
  int code;      // build code of a leaf, or the kind of a node
  int id;        // node id, -1 for a leaf
  double value;  // the constant, or the column
  bool constant() const { return code == NLDAG_CONSTANT; }
  // The child encoding of the DAG: a node id or -(column + 2).
  int child() const { return id >= 0 ? id : -(static_cast<int>(value) + 2); }
};

struct Build {
  Env *env;
  PresolveModel *pm;
  NlDag *dag = nullptr;
  double *work;
  double unit;
  Operand *stack = nullptr;  // grows upwards; a node's operands end with its first
  int *nops = nullptr;       // operands seen per expression node
  int *list = nullptr;       // children of an n-ary node
  int top = 0;

  Build(Env *e, PresolveModel *p)
      : env(e), pm(p), work(p->workcounter ? &p->workcounter->work : nullptr), unit(p->workscale) {}
  ~Build() {
    envfree(env, stack);
    envfree(env, nops);
    envfree(env, list);
    freenldag(env, &dag);
  }
  void charge(double k) { prepcharge(pm, k); }

  int create(int nodecap, int rootcap, int longest);
  void boundcolumn(int j, double d);
  void artificialbounds(double d);
  int function(const NlConstr *rec);
  int expression(const NlConstr *rec);
  int op(const NlExpr *e, int j, char sense, int column, int *last);
  int unary(int kind, char sense, int column, int child, double param, int *id);
  int unaryparam(int kind, char sense, int column, int child, double param, int *id);
  int sumorproduct(int kind, const Operand *args, int k, char sense, int column, int *id);
  void initialbounds(double d);
  void install();
};

// Node kinds of a build code or of a kind.
bool isleafcode(int c) { return c == NLDAG_CONSTANT || c == NLDAG_VARIABLE; }

int Build::create(int nodecap, int rootcap, int longest) {
  if (int rc = newnldag(env, &dag, nodecap, rootcap, pm->ncols)) return rc;
  if (longest > 0) {
    stack = envalloc<Operand>(env, static_cast<size_t>(longest));
    nops = envalloc<int>(env, static_cast<size_t>(longest));
    list = envalloc<int>(env, static_cast<size_t>(longest));
    if (!stack || !nops || !list) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void Build::boundcolumn(int j, double d) {
  double lb = pm->lb[j], ub = pm->ub[j], nl = std::max(lb, -d), nu = std::min(ub, d);
  if (nl == lb && nu == ub) return;
  pm->lb[j] = nl;
  pm->ub[j] = nu;
  pm->nbndtight += (nl != lb) + (nu != ub);
  preppushcol(pm->stacks, j);
  prepupdateactivity(pm, j, lb, ub, nl, nu, env->TORV_PAR_INFBOUND);
}

// The columns that the nonlinear terms read (not the result columns of
// expressions) get bounds within [-d, d].
void Build::artificialbounds(double d) {
  logprintf(env, "Nonlinear expressions terms artificially bounded to be in [%g,%g]\n", -d, d);
  for (int k = 0; k < pm->nnlconstrs; k++) {
    const NlConstr *rec = pm->nlconstrs[k];
    if (nlconstrisexpr(rec)) {
      const NlExpr *e = nlconstrexpr(rec);
      for (int j = 0; j < e->nnodes; j++) {
        if (e->opcode[j] != OP_VARIABLE) continue;
        boundcolumn(static_cast<int>(e->data[j]), d);
        charge(3);
      }
      charge(e->nnodes);
    } else {
      if (rec->argvar >= 0) boundcolumn(rec->argvar, d);
      if (rec->resvar >= 0) boundcolumn(rec->resvar, d);
      charge(8);
    }
  }
  charge(pm->nnlconstrs);
}

int Build::unary(int kind, char sense, int column, int child, double param, int *id) {
  return nldagunary(env, pm, dag, kind, sense, column, child, 0, param, 0, id, work);
}

int Build::unaryparam(int kind, char sense, int column, int child, double param, int *id) {
  return nldagunary(env, pm, dag, kind, sense, column, child, 1, param, 0, id, work);
}

// Constants folded (sum from 0, product from 1), the other operands one
// n-ary node; with constants a one-child node of the same kind adds or
// multiplies the folded value on top.
int Build::sumorproduct(int kind, const Operand *args, int k, char sense, int column, int *id) {
  bool plus = kind == NLDAG_PLUS;
  if (k == 2 && (args[0].constant() || args[1].constant())) {
    const Operand &c = args[0].constant() ? args[0] : args[1];
    const Operand &x = args[0].constant() ? args[1] : args[0];
    charge(5);
    return unaryparam(kind, sense, column, x.child(), c.value, id);
  }
  double folded = plus ? 0.0 : 1.0;
  int n = 0;
  bool constants = false;
  for (int a = 0; a < k; a++) {
    if (args[a].constant()) {
      folded = plus ? folded + args[a].value : folded * args[a].value;
      constants = true;
    } else {
      list[n++] = args[a].child();
    }
  }
  charge(5.0 * std::max(k, 1));
  if (!constants) return nldagnary(env, pm, dag, kind, sense, column, list, n, id, work);
  int inner = -1;
  if (int rc = nldagnary(env, pm, dag, kind, '=', -1, list, n, &inner, work)) return rc;
  return unaryparam(kind, sense, column, inner, folded, id);
}

// The nodes of one operator over its operands args (the first argument
// first); *last is the node that stands for the operator.
int Build::op(const NlExpr *e, int j, char sense, int column, int *last) {
  int c = opcodetonldagkind(e->opcode[j]);
  int k = nops[j];
  Operand args[2] = {{NLDAG_CONSTANT, -1, 0.0}, {NLDAG_CONSTANT, -1, 0.0}};
  const Operand *all = stack + top - 1;  // all[-a] is argument a
  for (int a = 0; a < k && a < 2; a++) args[a] = all[-a];
  const Operand &x = args[0], &y = args[1];
  int t = -1;
  switch (c) {
    case NLDAG_PLUS:
    case NLDAG_MULTIPLY: {
      Operand *ordered = stack + top - k;
      std::reverse(ordered, ordered + k);
      return sumorproduct(c, ordered, k, sense, column, last);
    }
    case NLDAG_MINUS:
      if (y.constant()) return unaryparam(NLDAG_PLUS, sense, column, x.child(), -y.value, last);
      if (int rc = unaryparam(NLDAG_MULTIPLY, '=', -1, y.child(), -1.0, &t)) return rc;
      if (x.constant()) return unaryparam(NLDAG_PLUS, sense, column, t, x.value, last);
      charge(2);
      list[0] = x.child(), list[1] = t;
      return nldagnary(env, pm, dag, NLDAG_PLUS, sense, column, list, 2, last, work);
    case NLDAG_DIVIDE:
      if (y.constant()) return unaryparam(NLDAG_MULTIPLY, sense, column, x.child(), 1.0 / y.value, last);
      if (x.constant()) {
        if (int rc = unaryparam(NLDAG_POW, '=', -1, y.child(), -1.0, &t)) return rc;
        return unaryparam(NLDAG_MULTIPLY, sense, column, t, x.value, last);
      }
      return nldagbinary(env, pm, dag, NLDAG_DIVIDE, sense, column, x.child(), y.child(), last, work);
    case NLDAG_POW:
      if (y.constant()) return unaryparam(NLDAG_POW, sense, column, x.child(), y.value, last);
      if (x.constant()) {
        // A power of a base <= 0 is undefined at almost every exponent.
        if (!(x.value > 0)) {
          seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "Operation POW(CONSTANT, VARIABLE) needs a positive base");
          return TVK_ERROR_NOT_SUPPORTED;
        }
        return unaryparam(NLDAG_EXPA, sense, column, y.child(), x.value, last);
      }
      seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "Operation POW(VARIABLE, VARIABLE) is not supported");
      return TVK_ERROR_NOT_SUPPORTED;
    case NLDAG_SIGNPOW: {
      double p = y.value;
      if (p - std::floor(p + 1e-10) <= 1e-10) {
        double n = std::floor(p + 0.5);
        bool odd = std::fmod(std::fabs(n), 2.0) == 1.0;
        return unaryparam(odd ? NLDAG_POW : NLDAG_SIGNPOW, sense, column, x.child(), n, last);
      }
      return unaryparam(NLDAG_SIGNPOW, sense, column, x.child(), p, last);
    }
    case NLDAG_UMINUS: return unaryparam(NLDAG_MULTIPLY, sense, column, x.child(), -1.0, last);
    case NLDAG_SQUARE: return unaryparam(NLDAG_POW, sense, column, x.child(), 2.0, last);
    case NLDAG_SQRT: return unaryparam(NLDAG_POW, sense, column, x.child(), 0.5, last);
    case NLDAG_LOG2: return unaryparam(NLDAG_LOGA, sense, column, x.child(), 2.0, last);
    case NLDAG_LOG10: return unaryparam(NLDAG_LOGA, sense, column, x.child(), 10.0, last);
    case NLDAG_TANH: {
      // tanh x = 2 logistic(2 x) - 1
      int t1 = -1, t2 = -1, t3 = -1;
      if (int rc = unaryparam(NLDAG_MULTIPLY, '=', -1, x.child(), 2.0, &t1)) return rc;
      if (int rc = unary(NLDAG_LOGISTIC, '=', -1, t1, 0.0, &t2)) return rc;
      if (int rc = unaryparam(NLDAG_MULTIPLY, '=', -1, t2, 2.0, &t3)) return rc;
      return unaryparam(NLDAG_PLUS, sense, column, t3, -1.0, last);
    }
    case NLDAG_SIN:
    case NLDAG_COS:
    case NLDAG_TAN:
    case NLDAG_EXP:
    case NLDAG_LOG:
    case NLDAG_LOGISTIC: return unary(c, sense, column, x.child(), 0.0, last);
    default:
      seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Internal Error: Unknown operation");
      return TVK_ERROR_INVALID_ARGUMENT;
  }
}

// The expression's nodes from the last to the first, so that the operands
// of a node are complete when it is reached.
int Build::expression(const NlConstr *rec) {
  const NlExpr *e = nlconstrexpr(rec);
  int n = e->nnodes;
  std::fill(nops, nops + n, 0);
  top = 0;
  for (int j = n - 1; j >= 0; j--) {
    int code = opcodetonldagkind(e->opcode[j]);
    int parent = e->parent[j];
    if (isleafcode(code)) {
      if (parent < 0) continue;
      stack[top++] = Operand{code, -1, e->data[j]};
      nops[parent]++;
      continue;
    }
    bool root = parent < 0;
    int last = -1;
    if (int rc = op(e, j, root ? rec->sense : '=', root ? rec->resvar : -1, &last)) return rc;
    top -= nops[j];
    if (!root) {
      stack[top++] = Operand{code, last, 0.0};
      nops[parent]++;
    }
  }
  charge(15.0 * (n + 1));
  return 0;
}

// Types EXP to LOGISTIC become one node over the argument column.
int Build::function(const NlConstr *rec) {
  int kind = gctonldagkind(rec->type);
  if (rec->type < GC_EXP || rec->type > GC_LOGISTIC || kind < 0) return 0;
  bool withparam = rec->type == GC_EXPA || rec->type == GC_LOGA || rec->type == GC_POW;
  int id = -1;
  return nldagunary(env, pm, dag, kind, rec->sense, rec->resvar, -(rec->argvar + 2), withparam ? 1 : 0,
                    withparam ? rec->param : 0.0, 1, &id, work);
}

void Build::initialbounds(double d) {
  double inf = env->TORV_PAR_INFBOUND;
  for (int id = 0; id < dag->nnodes; id++) {
    NlDagNode *node = dag->nodes[id];
    if (node->nout > 0) {
      for (int k = 0; k < node->nout; k++) {
        int y = node->outvars[k];
        char s = static_cast<char>(node->outsense[k]);
        if (s != '>') node->lb = pm->lb[y];
        if (s != '<') node->ub = pm->ub[y];
      }
      charge(3.0 * node->nout);
    } else if (node->kind == NLDAG_PLUS || (node->kind == NLDAG_MULTIPLY && node->nchildren == 1)) {
      node->lb = -inf, node->ub = inf;
    } else {
      node->lb = -d, node->ub = d;
    }
  }
}

// Records that became nodes go; those that did not (polynomials, SIGNPOW
// records, expressions of a single leaf) stay in the working model.
bool madenode(const NlConstr *rec) {
  if (nlconstrisexpr(rec)) return nlconstrexpr(rec)->nnodes > 1;
  return rec->type >= GC_EXP && rec->type <= GC_LOGISTIC;
}

void Build::install() {
  int kept = 0;
  bool expr = false;
  for (int k = 0; k < pm->nnlconstrs; k++) {
    NlConstr *rec = pm->nlconstrs[k];
    pm->nlconstrs[k] = nullptr;
    if (madenode(rec)) {
      freenlconstr(env, &rec);
      continue;
    }
    expr = expr || nlconstrisexpr(rec);
    pm->nlconstrs[kept++] = rec;
  }
  charge(pm->nnlconstrs);
  pm->nnlconstrs = kept;
  pm->nlhasexpr = expr ? 1 : 0;
  pm->nldag = dag;
  dag = nullptr;
}

}  // namespace

int buildnldag(Env *env, PresolveModel *pm, WorkCounter *) {
  int first = -1;
  for (int k = 0; k < pm->nnlconstrs && first < 0; ++k)
    if (nlconstrisexpr(pm->nlconstrs[k])) first = k;
  prepcharge(pm, first < 0 ? pm->nnlconstrs : first);
  if (first < 0) return 0;
  double d = env->TORV_PAR_BOUNDINGBOX;
  if (d >= NO_BOUND) d = env->TORV_PAR_INFBOUND;
  freenldag(env, &pm->nldag);
  // Sizes: the operator nodes of the expressions, one or two nodes per
  // function record.
  int64_t estimate = 0;
  int longest = 0;
  bool functions = false;
  for (int k = 0; k < pm->nnlconstrs; ++k) {
    const NlConstr *rec = pm->nlconstrs[k];
    if (nlconstrisexpr(rec)) {
      const NlExpr *e = nlconstrexpr(rec);
      for (int j = 0; j < e->nnodes; j++) estimate += e->opcode[j] != OP_CONSTANT && e->opcode[j] != OP_VARIABLE;
      longest = std::max(longest, e->nnodes);
      prepcharge(pm, e->nnodes);
    } else if (rec->type != GC_POLY) {
      estimate += rec->type == GC_EXPA || rec->type == GC_LOGA || rec->type == GC_POW ? 2 : 1;
      functions = true;
    }
  }
  prepcharge(pm, pm->nnlconstrs);
  if (functions) longest = std::max(longest, 3);
  if (estimate > 2000000000 - 1) return TVK_ERROR_OUT_OF_MEMORY;
  int nodecap = static_cast<int>(std::max<int64_t>(estimate, MIN_CAP)) + 1;
  int rootcap = std::max(pm->nnlconstrs, MIN_CAP) + 1;
  Build b(env, pm);
  if (int rc = b.create(nodecap, rootcap, longest)) return rc;
  if (d < NO_BOUND) b.artificialbounds(d);
  for (int k = 0; k < pm->nnlconstrs; ++k) {
    const NlConstr *rec = pm->nlconstrs[k];
    int rc = nlconstrisexpr(rec) ? b.expression(rec) : b.function(rec);
    if (rc) return rc;
  }
  NlDag *dag = b.dag;
  for (int id = 0; id < dag->nnodes; id++) dag->order[id] = id;
  dag->norder = dag->nnodes;
  prepcharge(pm, dag->nnodes);
  b.initialbounds(d);
  b.install();
  return 0;
}

}  // namespace tvk
