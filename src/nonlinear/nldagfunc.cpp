// Logarithms and exponentials of the expression DAG brought into a flat
// form, and SIN / COS arguments into a nonnegative leading coefficient, with
// the scratch every function pass of the DAG shares.
#include "nonlinear/nldagfunc.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/nldag.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

// ---- Scratch shared by the passes -------------------------------------------

int nlfuncpassbegin(Env *env, PresolveModel *pm, WorkCounter *work, double estimate, NlFuncPass *pass, bool *skip) {
  *pass = NlFuncPass{};
  pass->env = env;
  pass->pm = pm;
  pass->dag = pm->nldag;
  pass->work = work ? &work->work : nullptr;
  pass->unit = pm->workscale;
  *skip = nldagtoobig(estimate);
  // On a skip the pass holds no memory, so callers return at once and don't go through
  // nlfuncpassend. The size test also has to come before the cast below, which relies on the
  // estimate fitting an int32_t.
  if (*skip) return 0;
  pass->ordercap = static_cast<int32_t>(std::max(estimate, 1.0));
  pass->order = envalloc<int32_t>(env, static_cast<size_t>(pass->ordercap));
  return pass->order ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

int nlfuncpassend(NlFuncPass *pass, int rc, int *counter, const char *label) {
  // A nonzero rc leaves the DAG on its old order list. The count and the release of the scratch
  // list below happen on both paths, so a caller that started a pass ends it here even after an
  // error.
  if (!rc)
    nldagendpass(pass->env, pass->dag, pass->order, pass->norder, pass->changes, label, pass->work, pass->unit);
  if (counter) *counter += pass->changes;
  envfree(pass->env, pass->order);
  pass->order = nullptr;
  return rc;
}

void nlfunccharge(NlFuncPass *pass, double units) {
  if (pass->work) *pass->work += units * pass->unit;
}

void nlfuncinvalidate(NlFuncPass *pass) {
  // The flag makes repeated calls free, so each rewrite can call this before it makes its first
  // node without tracking whether an earlier rewrite already did.
  if (pass->invalid) return;
  nldagfreetables(pass->env, pass->dag);
  pass->invalid = true;
}

int nlfuncpush(NlFuncPass *pass, int id) {
  if (pass->norder == pass->ordercap) {
    // The estimates bound what a pass makes; growing keeps a wrong one safe.
    int64_t cap = std::max<int64_t>(int64_t{pass->ordercap} * 3 / 2, int64_t{pass->ordercap} + 16);
    // Capacity 10 grows to 26 (the +16 wins) and 100 grows to 150 (the 3/2 wins). The arithmetic
    // is 64-bit and the size limit is tested before the value is narrowed to int32_t below.
    if (nldagtoobig(static_cast<double>(cap)) || !envresize(pass->env, &pass->order, static_cast<size_t>(cap)))
      return TVK_ERROR_OUT_OF_MEMORY;
    pass->ordercap = static_cast<int32_t>(cap);
  }
  pass->order[pass->norder++] = id;
  return 0;
}

// The child is passed by value, so out may point at the very slot the child was read from, as in
// nlfuncscale(pass, terms[i], w, &terms[i]).
int nlfuncscale(NlFuncPass *pass, int child, double factor, int *out) {
  if (int rc = nldagscale(pass->env, pass->pm, pass->dag, child, out, pass->work, factor)) return rc;
  return nlfuncpush(pass, *out);
}

int nlfuncunary(NlFuncPass *pass, int kind, int child, int withparam, double param, int *out) {
  int rc = nldagunary(pass->env, pass->pm, pass->dag, kind, '=', -1, child, withparam, param, 0, out, pass->work);
  if (rc) return rc;
  return nlfuncpush(pass, *out);
}

int nlfuncnary(NlFuncPass *pass, int kind, const int32_t *children, int count, int *out) {
  if (int rc = nldagnary(pass->env, pass->pm, pass->dag, kind, '=', -1, children, count, out, pass->work)) return rc;
  return nlfuncpush(pass, *out);
}

int nlfuncweightedsum(NlFuncPass *pass, int32_t *terms, const double *weights, int count, int *out) {
  for (int i = 0; i < count; i++) {
    if (std::fabs(weights[i] - 1) <= 1e-13) continue;
    if (int rc = nlfuncscale(pass, terms[i], weights[i], &terms[i])) return rc;
  }
  // A PLUS over one child means param + child in this DAG, so a single term is handed back as it
  // is. The result may then be a node that existed before, or a column.
  if (count == 1) {
    *out = terms[0];
    return 0;
  }
  nlfunccharge(pass, 4.0 * count);
  return nlfuncnary(pass, NLDAG_PLUS, terms, count, out);
}

int32_t *nlfuncints(NlFuncPass *pass, int64_t n) {
  // A count of 0 is raised to 1, so an empty request still asks for a real block and the callers'
  // null tests mean out of memory.
  return envalloc<int32_t>(pass->env, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

double *nlfuncdoubles(NlFuncPass *pass, int64_t n) {
  return envalloc<double>(pass->env, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

namespace {

// Negative ids stand for columns, which have no node. The result is null for them and callers have
// to test it unless they have already checked the id.
NlDagNode *nodeat(const NlFuncPass *pass, int id) { return id >= 0 ? pass->dag->nodes[id] : nullptr; }

bool iskind(const NlFuncPass *pass, int id, int kind) { return id >= 0 && pass->dag->nodes[id]->kind == kind; }

bool isonechild(const NlFuncPass *pass, int id, int kind) {
  return iskind(pass, id, kind) && pass->dag->nodes[id]->nchildren == 1;
}

// +1 for a factor that cannot be negative, -1 for one that cannot be
// positive, 0 for one whose range holds both signs.
int signof(const NlFuncPass *pass, int id) {
  // Zero counts as either sign: a range [0, 5] gives 1 and [-5, 0] gives -1. That is enough for
  // factors of a product or quotient, because flattenlog has already required the whole argument
  // to be positive, so no factor can be zero there.
  if (nldagchildlb(pass->pm, pass->dag, id) >= 0) return 1;
  if (nldagchildub(pass->pm, pass->dag, id) <= 0) return -1;
  return 0;
}

// Stricter than signof: a range that touches zero fails. A power needs this because a positive x^p
// does not prove x nonzero; x^0 is 1 at x = 0, where log(x) has no value.
bool signdefinite(const NlFuncPass *pass, int id) {
  return nldagchildlb(pass->pm, pass->dag, id) > 0 || nldagchildub(pass->pm, pass->dag, id) < 0;
}

// ---- Logarithms ---------------------------------------------------------------

enum LogShape { LOGSKIP, LOGPRODUCT, LOGQUOTIENT, LOGPOWER };

// The argument of a logarithm as factors with the multipliers that make
// each of them positive; factors[0] carries the constant when there is one.
struct LogArg {
  // The shape stays LOGSKIP until a helper has recognized the argument, so returning early from
  // logshape means the logarithm is left alone.
  int shape = LOGSKIP;
  const int32_t *factors = nullptr;
  int nfactors = 0;
  int32_t quotient[2];
  double firstmult = 1;  // multiplier of the first factor
  bool hasconst = false;
  // Read for LOGPOWER, where log|c| is added as a separate constant. For products and quotients
  // the size of c goes into firstmult instead.
  double constant = 1;
  double exponent = 1;
};

void logfactors(const NlDagNode *x, LogArg *arg) {
  if (x->kind == NLDAG_DIVIDE) {
    arg->quotient[0] = x->children[0];
    arg->quotient[1] = x->children[1];
    arg->factors = arg->quotient;
    arg->nfactors = 2;
    arg->shape = LOGQUOTIENT;
  } else {
    arg->factors = x->children;
    arg->nfactors = x->nchildren;
    arg->shape = LOGPRODUCT;
  }
}

// The power shape c * x^p (c = 1 without a constant) over a sign-definite x.
void logpower(const NlFuncPass *pass, const NlDagNode *pw, LogArg *arg) {
  int x = pw->children[0];
  if (!signdefinite(pass, x)) return;
  arg->quotient[0] = x;
  arg->factors = arg->quotient;
  arg->nfactors = 1;
  // The sign of x is not stored here; logmultipliers finds it. For x < 0, log(x^2) becomes 2
  // log(-x), and log(-2 x^3) becomes 3 log(-x) + log(2).
  arg->exponent = pw->param;
  arg->shape = LOGPOWER;
}

LogArg logshape(const NlFuncPass *pass, const NlDagNode *a) {
  LogArg arg;
  bool product = a->kind == NLDAG_DIVIDE || (a->kind == NLDAG_MULTIPLY && a->nchildren >= 2);
  // A one-child MULTIPLY is param * child, so this looks through the constant c to the product,
  // quotient or power below it. A constant times a column has no such structure and falls through
  // to LOGSKIP.
  if (isonechild(pass, a->id, NLDAG_MULTIPLY) && a->children[0] >= 0) {
    const NlDagNode *x = nodeat(pass, a->children[0]);
    arg.hasconst = true;
    arg.constant = a->param;
    if (x->kind == NLDAG_POW) {
      logpower(pass, x, &arg);
      return arg;
    }
    if (x->kind != NLDAG_DIVIDE && !(x->kind == NLDAG_MULTIPLY && x->nchildren >= 2)) return arg;
    logfactors(x, &arg);
    // The constant is merged into the first factor, which saves a separate term. For log(-6 x y)
    // with x <= 0 and y >= 0, s is -1 and firstmult is 6 * -1 = -6, giving log(-6 x) + log(y).
    int s = signof(pass, arg.factors[0]);
    if (s == 0) arg.shape = LOGSKIP;
    // |c| * sign(f) * f is positive whatever the sign of c.
    arg.firstmult = std::fabs(a->param) * s;
  } else if (product) {
    logfactors(a, &arg);
  } else if (a->kind == NLDAG_POW) {
    logpower(pass, a, &arg);
  }
  return arg;
}

// Multipliers of the factors after the first that carries the constant;
// false when a factor's range holds both signs.
bool logmultipliers(NlFuncPass *pass, const LogArg &arg, double *mult) {
  // For a product or quotient with a constant, slot 0 already holds sign and size, so the loop
  // starts at 1. For a power the constant is kept apart and slot 0 gets just the sign of x.
  int first = arg.hasconst && arg.shape != LOGPOWER ? 1 : 0;
  if (first) mult[0] = arg.firstmult;
  for (int i = first; i < arg.nfactors; i++) {
    nlfunccharge(pass, 3);
    int s = signof(pass, arg.factors[i]);
    if (s == 0) return false;
    mult[i] = s;
  }
  return true;
}

// log(m * f) of the same kind and base as the logarithm L.
int logof(NlFuncPass *pass, const NlDagNode *l, int factor, double mult, int *out) {
  if (std::fabs(mult - 1) > 1e-10)
    if (int rc = nlfuncscale(pass, factor, mult, &factor)) return rc;
  nlfunccharge(pass, 4);
  // The kind and the parameter of L are carried over, so a LOGA keeps its base; the parameter is
  // flagged as present for LOGA alone.
  return nlfuncunary(pass, l->kind, factor, l->kind == NLDAG_LOGA, l->param, out);
}

int logpowerresult(NlFuncPass *pass, const NlDagNode *l, const LogArg &arg, int logx, int *out) {
  // log(c x^p) = p log|x| + log|c|. With natural logarithms and x > 0, log(8 x^2) becomes 2 log(x)
  // + 2.079. The absolute value is right because c and x^p have the same sign when the argument is
  // positive.
  if (int rc = nlfuncscale(pass, logx, arg.exponent, out)) return rc;
  if (!arg.hasconst) return 0;
  double c = funcvalue(nldagkindtogc(l->kind), 0, nullptr, std::fabs(arg.constant), l->param);
  return nlfuncunary(pass, NLDAG_PLUS, *out, 1, c, out);
}

int rewritelog(NlFuncPass *pass, NlDagNode *l, const LogArg &arg, const double *mult, int32_t *logs) {
  nlfuncinvalidate(pass);
  pass->changes++;
  for (int i = 0; i < arg.nfactors; i++)
    if (int rc = logof(pass, l, arg.factors[i], mult[i], &logs[i])) return rc;
  int result = -1;
  int rc = 0;
  if (arg.shape == LOGPOWER) {
    rc = logpowerresult(pass, l, arg, logs[0], &result);
  } else {
    // log(n / d) = log(n) - log(d), so the second logarithm is scaled by -1 and the quotient then
    // shares the sum with the product case. log(6 x / y) with positive x and y ends as log(6 x) +
    // (-1) log(y).
    if (arg.shape == LOGQUOTIENT) rc = nlfuncscale(pass, logs[1], -1.0, &logs[1]);
    if (!rc) rc = nlfuncnary(pass, NLDAG_PLUS, logs, arg.nfactors, &result);
  }
  if (!rc) rc = nldagreplacenode(pass->env, pass->dag, l, result, pass->work, pass->unit);
  return rc;
}

int flattenlog(NlFuncPass *pass, NlDagNode *l, double *mult, int32_t *logs) {
  int a = l->children[0];
  // The split needs an argument proven positive by its lower bound. Without that, log(x y) could
  // be split where x y is zero and a factor's logarithm does not exist. Logarithms of a column
  // have nothing to split.
  if (a < 0 || nodeat(pass, a)->lb < 1e-13) return 0;
  LogArg arg = logshape(pass, nodeat(pass, a));
  if (arg.shape == LOGSKIP || !logmultipliers(pass, arg, mult)) return 0;
  return rewritelog(pass, l, arg, mult, logs);
}

bool islog(int kind) { return kind == NLDAG_LOG || kind == NLDAG_LOGA; }
bool isexp(int kind) { return kind == NLDAG_EXP || kind == NLDAG_EXPA; }

// Order entries a log pass may add, and the largest product it reaches.
double logestimate(const NlDag *dag, int *widest) {
  double estimate = dag->nnodes;
  *widest = 2;
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *l = dag->nodes[dag->order[i]];
    if (!islog(l->kind) || l->children[0] < 0) continue;
    const NlDagNode *a = dag->nodes[l->children[0]];
    // Looks through a constant just as logshape does, so that log(c * product) is counted by the
    // width of the product.
    if (a->kind == NLDAG_MULTIPLY && a->nchildren == 1 && a->children[0] >= 0) a = dag->nodes[a->children[0]];
    if (a->kind == NLDAG_MULTIPLY) {
      estimate += 2.0 * a->nchildren + 2;
      *widest = std::max(*widest, a->nchildren);
    }
    // A quotient makes at most six nodes: two scaled factors, two logarithms, the -1 scaling and
    // the sum. A power makes at most four: scaled base, logarithm, exponent scaling and added
    // constant.
    if (a->kind == NLDAG_DIVIDE) estimate += 8;
    if (a->kind == NLDAG_POW) estimate += 4;
  }
  return estimate;
}

}  // namespace

int flattenlogs(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  const int32_t *kc = dag->kindcount;
  if (kc[NLDAG_LOG] + kc[NLDAG_LOGA] == 0 || kc[NLDAG_MULTIPLY] + kc[NLDAG_DIVIDE] + kc[NLDAG_POW] == 0) return 0;
  int widest = 2;
  double estimate = logestimate(dag, &widest);
  NlFuncPass pass;
  bool skip = false;
  if (int rc = nlfuncpassbegin(env, pm, work, estimate, &pass, &skip); rc || skip) return rc;
  double *mult = nlfuncdoubles(&pass, widest);
  int32_t *logs = nlfuncints(&pass, widest);
  int rc = mult && logs ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  nlfunccharge(&pass, 2.0 * (dag->norder + kc[NLDAG_LOG] + kc[NLDAG_LOGA]));
  // The length is read once, so the loop covers the entries present at the start.
  int norder = dag->norder;
  for (int i = 0; i < norder && !rc; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    if (islog(n->kind)) rc = flattenlog(&pass, n, mult, logs);
    // The logarithm follows the nodes made for it. A replaced one is listed too and is left to the
    // clean-up of unused nodes at the end of the pass.
    if (!rc) rc = nlfuncpush(&pass, n->id);
  }
  nlfunccharge(&pass, 4.0 * norder + 4.0 * pass.changes);
  envfree(env, mult);
  envfree(env, logs);
  return nlfuncpassend(&pass, rc, counter, "Logs flattened");
}

// ---- Exponentials -------------------------------------------------------------

namespace {

// The argument of an exponential and the weight that makes it natural:
// exp(x) = exp(1 * x), a^x = exp(log(a) * x).
double expweight(const NlDagNode *e) { return e->kind == NLDAG_EXP ? 1.0 : std::log(e->param); }

// Every parent entry of the node is `parent`.
bool usedonlyby(NlFuncPass *pass, const NlDagNode *n, int parent) {
  for (int e = 0; e < n->nparents; e++) {
    nlfunccharge(pass, 1);
    if (n->parents[e] != parent) return false;
  }
  return true;
}

int replaceby(NlFuncPass *pass, NlDagNode *n, int target) {
  return nldagreplacenode(pass->env, pass->dag, n, target, pass->work, pass->unit);
}

// exp(sum_i w_i x_i) times the factors that are no exponentials of N alone.
int foldexpproduct(NlFuncPass *pass, NlDagNode *n, int32_t *args, double *weights, int32_t *others) {
  int nexp = 0, nother = 0;
  for (int k = 0; k < n->nchildren; k++) {
    int c = n->children[k];
    nlfunccharge(pass, 2);
    const NlDagNode *e = nodeat(pass, c);
    // An exponential with another user would have to stay in the DAG after the fold, so it is
    // treated as an ordinary factor. One that fills two slots of this product still qualifies, as
    // both parent entries name N.
    if (e && isexp(e->kind) && usedonlyby(pass, e, n->id)) {
      nlfunccharge(pass, 4);
      args[nexp] = e->children[0];
      weights[nexp++] = expweight(e);
    } else {
      others[nother++] = c;
    }
  }
  // One exponential alone gives nothing to merge. Up to here only scratch was written, so
  // returning leaves the DAG unchanged. As an example of a fold, exp(x) * 2^y * z becomes z *
  // exp(x + 0.693 y).
  if (nexp < 2) return 0;
  nlfuncinvalidate(pass);
  pass->changes++;
  int sum = -1, ex = -1, result = -1;
  int rc = nlfuncweightedsum(pass, args, weights, nexp, &sum);
  if (!rc) rc = nlfuncunary(pass, NLDAG_EXP, sum, 0, 0, &ex);
  // With no other factors the new exponential is the whole result. A MULTIPLY over one child would
  // mean param * child, not a product.
  if (!rc && nother == 0) result = ex;
  // This extra entry is why flattenexps sizes the arrays to the widest product plus one.
  others[nother++] = ex;
  if (!rc && result < 0) rc = nlfuncnary(pass, NLDAG_MULTIPLY, others, nother, &result);
  if (!rc) rc = replaceby(pass, n, result);
  return rc;
}

// exp(wn * num argument + wd * den argument).
int foldexpquotient(NlFuncPass *pass, NlDagNode *n) {
  const NlDagNode *num = nodeat(pass, n->children[0]), *den = nodeat(pass, n->children[1]);
  // Both sides have to be exponentials, but other users of them are no obstacle here, in contrast
  // to the product case. exp(x) / 2^y becomes exp(x - 0.693 y).
  if (!num || !den || !isexp(num->kind) || !isexp(den->kind)) return 0;
  nlfuncinvalidate(pass);
  pass->changes++;
  int32_t terms[2] = {num->children[0], den->children[0]};
  double wn = expweight(num), wd = -expweight(den);
  int rc = 0, sum = -1, ex = -1;
  if (std::fabs(wn - 1) > 1e-13) rc = nlfuncscale(pass, terms[0], wn, &terms[0]);
  if (!rc) rc = nlfuncscale(pass, terms[1], wd, &terms[1]);
  if (!rc) rc = nlfuncnary(pass, NLDAG_PLUS, terms, 2, &sum);
  if (!rc) rc = nlfuncunary(pass, NLDAG_EXP, sum, 0, 0, &ex);
  if (!rc) rc = replaceby(pass, n, ex);
  return rc;
}

// (e^x)^p = exp(p * x), (a^x)^p = exp(p log(a) * x).
int foldexppower(NlFuncPass *pass, NlDagNode *n) {
  const NlDagNode *e = nodeat(pass, n->children[0]);
  if (!e || !isexp(e->kind)) return 0;
  nlfuncinvalidate(pass);
  pass->changes++;
  int scaled = -1, ex = -1;
  // (2^x)^3 scales x by 3 * 0.693 = 2.079, so exponent and base merge into one factor.
  int rc = nlfuncscale(pass, e->children[0], n->param * expweight(e), &scaled);
  if (!rc) rc = nlfuncunary(pass, NLDAG_EXP, scaled, 0, 0, &ex);
  if (!rc) rc = replaceby(pass, n, ex);
  return rc;
}

int flattenexp(NlFuncPass *pass, NlDagNode *n, int32_t *args, double *weights, int32_t *others) {
  // A one-child MULTIPLY is a constant times its child and is left as it is.
  if (n->kind == NLDAG_MULTIPLY && n->nchildren >= 2) return foldexpproduct(pass, n, args, weights, others);
  if (n->kind == NLDAG_DIVIDE) return foldexpquotient(pass, n);
  if (n->kind == NLDAG_POW) return foldexppower(pass, n);
  return 0;
}

}  // namespace

int flattenexps(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  const int32_t *kc = dag->kindcount;
  if (kc[NLDAG_EXP] + kc[NLDAG_EXPA] == 0 || kc[NLDAG_MULTIPLY] + kc[NLDAG_DIVIDE] + kc[NLDAG_POW] == 0) return 0;
  int widest = 1;
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *n = dag->nodes[dag->order[i]];
    if (n->kind == NLDAG_MULTIPLY) widest = std::max(widest, n->nchildren + 1);
  }
  double estimate = static_cast<double>(dag->nnodes) + kc[NLDAG_MULTIPLY] + kc[NLDAG_DIVIDE] +
                    2.0 * (2.0 * kc[NLDAG_EXPA] + kc[NLDAG_EXP]);
  NlFuncPass pass;
  bool skip = false;
  if (int rc = nlfuncpassbegin(env, pm, work, estimate, &pass, &skip); rc || skip) return rc;
  int32_t *args = nlfuncints(&pass, widest), *others = nlfuncints(&pass, widest);
  double *weights = nlfuncdoubles(&pass, widest);
  int rc = args && others && weights ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  int norder = dag->norder;
  nlfunccharge(&pass, 2.0 * norder);
  for (int i = 0; i < norder && !rc; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    rc = nlfuncpush(&pass, n->id);
    if (!rc) rc = flattenexp(&pass, n, args, weights, others);
  }
  nlfunccharge(&pass, 3.0 * norder + 3.0 * pass.changes);
  envfree(env, args);
  envfree(env, others);
  envfree(env, weights);
  return nlfuncpassend(&pass, rc, counter, "Exp flattened");
}

// ---- SIN and COS --------------------------------------------------------------

namespace {

// Leading coefficient of a SIN / COS argument; false when it has none.
bool leadingcoef(NlFuncPass *pass, const NlDagNode *u, double *k) {
  if (u->kind != NLDAG_PLUS && u->kind != NLDAG_MULTIPLY) return false;
  // A one-child MULTIPLY k * x leads with k, and a one-child PLUS k + x leads with its constant:
  // -3 + x counts as negative. An empty PLUS reports 0, which does not trigger a rewrite.
  if (u->nchildren == 1 || (u->kind == NLDAG_PLUS && u->nchildren == 0)) {
    *k = u->nchildren == 1 ? u->param : 0.0;
    return true;
  }
  if (u->kind != NLDAG_PLUS) return false;
  // The term over the smallest id, columns (negative ids) first.
  int best = 0;
  for (int s = 0; s < u->nchildren; s++) {
    nlfunccharge(pass, 1);
    int c = u->children[s];
    double w = 1;
    if (isonechild(pass, c, NLDAG_MULTIPLY)) {
      // The weight has to be read before c is overwritten with the child's id. The id compared is
      // that of the scaled child, so the choice does not depend on the scaling node.
      w = nodeat(pass, c)->param;
      c = nodeat(pass, c)->children[0];
    }
    // The strict comparison keeps the first term among equal ids. For -2 * (node 4) + (column -3)
    // the column wins with weight 1, so the argument counts as nonnegative.
    if (s == 0 || c < best) {
      best = c;
      *k = w;
    }
  }
  return true;
}

// sin(u) = -sin(-u), cos(u) = cos(-u): T takes t = (-1) * u, and for SIN
// s = (-1) * T takes over T's parents, results and bounds.
int standardize(NlFuncPass *pass, NlDagNode *t) {
  int u = t->children[0];
  nlfuncinvalidate(pass);
  pass->changes++;
  int neg = -1;
  if (int rc = nlfuncscale(pass, u, -1.0, &neg)) return rc;
  // The old child's parent entry is removed before slot 0 receives the negated argument, so that U
  // does not keep T as a parent.
  nldagdropparent(pass->dag, t, u, 0, pass->work, pass->unit);
  if (int rc = nldagsetchild(pass->env, pass->dag, t->id, neg, 0)) return rc;
  if (int rc = nlfuncpush(pass, t->id)) return rc;
  // COS is even, so T still has the value it had and keeps its parents and bounds.
  if (t->kind == NLDAG_COS) return 0;
  int s = -1;
  if (int rc = nldagscale(pass->env, pass->pm, pass->dag, t->id, &s, pass->work, -1.0)) return rc;
  if (int rc = nldagreplacenode(pass->env, pass->dag, t, s, pass->work, pass->unit)) return rc;
  // T now computes sin(-u), the negative of its former value, so its old bounds no longer hold for
  // it. A range [0.2, 1] would have to be [-1, -0.2]; S has taken over the old one.
  t->lb = -1e30;
  t->ub = 1e30;
  return nlfuncpush(pass, s);
}

}  // namespace

int standardizesincos(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  const int32_t *kc = dag->kindcount;
  if (kc[NLDAG_SIN] + kc[NLDAG_COS] == 0) return 0;
  // Each rewrite adds at most two nodes: the negated argument and, for SIN, the negated result.
  double estimate = static_cast<double>(dag->nnodes) + 2.0 * (kc[NLDAG_SIN] + kc[NLDAG_COS]);
  NlFuncPass pass;
  bool skip = false;
  if (int rc = nlfuncpassbegin(env, pm, work, estimate, &pass, &skip); rc || skip) return rc;
  int rc = 0, norder = dag->norder;
  for (int i = 0; i < norder && !rc; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    double k = 0;
    bool trig = n->kind == NLDAG_SIN || n->kind == NLDAG_COS;
    // standardize lists N itself, between its new argument and the negated result, so the plain
    // push belongs to the other branch alone; otherwise N would be listed twice.
    if (trig && n->children[0] >= 0 && leadingcoef(&pass, nodeat(&pass, n->children[0]), &k) && k < 0)
      rc = standardize(&pass, n);
    else
      rc = nlfuncpush(&pass, n->id);
  }
  nlfunccharge(&pass, 3.0 * norder + 4.0 * pass.changes);
  return nlfuncpassend(&pass, rc, counter, "COS/SIN standardized");
}

}  // namespace tvk
