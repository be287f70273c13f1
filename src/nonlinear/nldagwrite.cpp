// Writing the expression DAG back into nonlinear-constraint records of the
// presolve working model: one record per result variable of every root,
// the pending links as linear rows, and the bounds of the nodes kept for
// the disaggregation, which finds a subexpression's bounds through the
// position its operator node carries in its data entry.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlmodel.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int64_t MAX_COUNT = 2000000000;
constexpr int CONSTANT_ENTRY = -1;  // an output or stack entry standing for a constant

// The arrays of one expression, reused from root to root.
struct Scratch {
  Env *env;
  int cap = 0;
  int *opcode = nullptr, *parent = nullptr, *stack = nullptr, *expanded = nullptr, *output = nullptr;
  double *data = nullptr, *constants = nullptr, *stackvalue = nullptr;
  explicit Scratch(Env *e) : env(e) {}
  ~Scratch() { release(); }
  void release() {
    for (int **a : {&opcode, &parent, &stack, &expanded, &output}) envfreep(env, a);
    for (double **a : {&data, &constants, &stackvalue}) envfreep(env, a);
  }
  // Room for need entries; the arrays keep their contents.
  int reserve(int64_t need) {
    if (need <= cap) return 0;
    int64_t grown = std::max<int64_t>(static_cast<int64_t>(1.5 * cap), need);
    if (grown > MAX_COUNT) return TVK_ERROR_OUT_OF_MEMORY;
    size_t n = static_cast<size_t>(grown);
    for (int **a : {&opcode, &parent, &stack, &expanded, &output})
      if (!envresize(env, a, n)) return TVK_ERROR_OUT_OF_MEMORY;
    for (double **a : {&data, &constants, &stackvalue})
      if (!envresize(env, a, n)) return TVK_ERROR_OUT_OF_MEMORY;
    std::fill(expanded + cap, expanded + grown, 0);
    cap = static_cast<int>(grown);
    return 0;
  }
};

struct WriteBack {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  Scratch s;
  int *position = nullptr;  // per node slot: its place in order
  NlConstrList *records = nullptr;
  int nout = 0;   // output entries of the current expression
  int nconst = 0; // constants of the current expression
  int nemit = 0;  // nodes of the emitted arrays

  WriteBack(Env *e, PresolveModel *p) : env(e), pm(p), dag(p->nldag), s(e) {}
  ~WriteBack() {
    envfree(env, position);
    freenlconstrlist(env, &records);
  }
  void charge(double k) { prepcharge(pm, k); }
  int push(int *top, int entry, double value);
  int walk(const NlDagNode *root);
  int emit();
  int functionrecords(const NlDagNode *root);
  int expressionrecords(const NlDagNode *root);
};

bool onechild(const NlDagNode *n) { return n->nchildren == 1; }

int WriteBack::push(int *top, int entry, double value) {
  if (int rc = s.reserve(static_cast<int64_t>(*top) + 1)) return rc;
  s.stack[*top] = entry;
  s.stackvalue[*top] = value;
  s.expanded[*top] = 0;
  (*top)++;
  return 0;
}

// Depth first from the root: an expanded node follows its operands in the
// output list, which read backwards is the pre-order of the expression. A
// node that an equation defines elsewhere stands as that equation's
// result column.
int WriteBack::walk(const NlDagNode *root) {
  int top = 0;
  nout = nconst = 0;
  if (int rc = push(&top, root->id, 0.0)) return rc;
  while (top > 0) {
    int e = s.stack[top - 1];
    bool isnode = e >= 0 && !s.expanded[top - 1];
    charge(5);
    if (isnode) {
      const NlDagNode *n = dag->nodes[e];
      // A fixed node that a parent still reads (the exponent of a power of
      // two expressions) is its value.
      if (n->state == NLDAG_FIXED && top > 1) {
        s.stack[top - 1] = CONSTANT_ENTRY;
        s.stackvalue[top - 1] = n->param;
        continue;
      }
      if (top > 1 && n->nout > 0 && n->outsense[0] == '=') {
        top--;
        if (int rc = s.reserve(static_cast<int64_t>(nout) + 1)) return rc;
        s.output[nout++] = -(n->outvars[0] + 2);
        continue;
      }
      s.expanded[top - 1] = 1;
      bool constfirst = onechild(n) && (n->kind == NLDAG_PLUS || n->kind == NLDAG_MULTIPLY || n->kind == NLDAG_EXPA);
      bool constlast = onechild(n) && (n->kind == NLDAG_POW || n->kind == NLDAG_SIGNPOW);
      if (constfirst)
        if (int rc = push(&top, CONSTANT_ENTRY, n->param)) return rc;
      for (int k = 0; k < n->nchildren; k++)
        if (int rc = push(&top, n->children[k], 0.0)) return rc;
      if (constlast)
        if (int rc = push(&top, CONSTANT_ENTRY, n->param)) return rc;
      charge(2.0 * n->nchildren);
      continue;
    }
    top--;
    if (int rc = s.reserve(static_cast<int64_t>(nout) + 1)) return rc;
    s.output[nout++] = e;
    if (e == CONSTANT_ENTRY) s.constants[nconst++] = s.stackvalue[top];
  }
  return 0;
}

// The output list backwards as pre-order arrays; the parent of each entry
// is the top of a parent stack on which every node leaves one entry per
// operand.
// A logarithm to a base other than 2 and 10 has no opcode of its own:
// it is written as (1 / ln a) * log(z).
bool oddbaselog(const NlDagNode *n) { return n->kind == NLDAG_LOGA && n->param != 2 && n->param != 10; }

int WriteBack::emit() {
  // An odd-base logarithm takes three entries.
  if (int rc = s.reserve(3 * static_cast<int64_t>(nout) + 1)) return rc;
  int *parents = s.stack;  // reused: the walk is over
  int ptop = 0;
  parents[ptop++] = -1;
  int constat = nconst;
  nemit = 0;
  auto put = [&](int op, double data) {
    int t = nemit++;
    s.parent[t] = parents[--ptop];
    s.opcode[t] = op;
    s.data[t] = data;
    return t;
  };
  for (int k = nout - 1; k >= 0; k--) {
    int e = s.output[k];
    if (e == CONSTANT_ENTRY) {
      put(OP_CONSTANT, s.constants[--constat]);
    } else if (e <= -2) {
      put(OP_VARIABLE, -e - 2);
    } else {
      const NlDagNode *n = dag->nodes[e];
      if (oddbaselog(n)) {
        int t = put(OP_MULTIPLY, position[e]);
        parents[ptop++] = t;
        parents[ptop++] = t;
        put(OP_CONSTANT, 1.0 / std::log(n->param));
        parents[ptop++] = put(OP_LOG, position[e]);
        continue;
      }
      int op = nldagkindtoopcode(n->kind, n->param);
      int t = put(op, position[e]);
      int slots = n->nchildren;
      if (onechild(n) && (op == OP_PLUS || op == OP_MULTIPLY || op == OP_POW || op == OP_SIGNPOW)) slots++;
      for (int c = 0; c < slots; c++) parents[ptop++] = t;
    }
  }
  charge(6.0 * (nout + 2));
  return 0;
}

int WriteBack::functionrecords(const NlDagNode *root) {
  int type = nldagkindtogc(root->kind);
  int arg = -root->children[0] - 2;
  NlConstrArgs args;
  args.a = root->param;
  for (int k = 0; k < root->nout; k++) {
    if (int rc = appendnlconstr(env, records, nullptr, type, static_cast<char>(root->outsense[k]), root->outvars[k],
                                arg, args))
      return rc;
    charge(2);
  }
  return 0;
}

int WriteBack::expressionrecords(const NlDagNode *root) {
  if (int rc = walk(root)) return rc;
  if (int rc = emit()) return rc;
  NlConstrArgs args;
  args.n = nemit;
  args.opcode = s.opcode;
  args.data = s.data;
  args.parent = s.parent;
  for (int k = 0; k < root->nout; k++) {
    if (int rc = appendnlconstr(env, records, nullptr, NLTYPE_EXPR, static_cast<char>(root->outsense[k]),
                                root->outvars[k], -1, args))
      return rc;
    charge(2);
  }
  return 0;
}

void freehandoff(Env *env, PresolveModel *pm) {
  envfreep(env, &pm->nldaglb);
  envfreep(env, &pm->nldagub);
  pm->nldagnorder = 0;
}

}  // namespace

int nldaglinkrows(Env *env, PresolveModel *pm, WorkCounter *) {
  NlDag *dag = pm->nldag;
  if (!dag || dag->nlinks == 0) return 0;
  int first = pm->nrows, n = dag->nlinks;
  if (int rc = prepgrowrows(env, pm, n)) return rc;
  for (int b = 0; b < n; b++) {
    int row = first + b;
    // Rows are held as '<' or '=': a - c >= 0 is kept as c - a <= 0.
    char sense = dag->linksense[b];
    double sign = sense == '>' ? -1.0 : 1.0;
    PresolveNz *nz = nullptr;
    if (int rc = prepaddnz(env, pm, row, dag->linkvar[b], &nz, sign)) return rc;
    if (int rc = prepaddnz(env, pm, row, dag->linkvar2[b], &nz, -sign)) return rc;
    preppushcol(pm->stacks, dag->linkvar[b]);
    preppushcol(pm->stacks, dag->linkvar2[b]);
    pm->sense[row] = sense == '=' ? '=' : '<';
    pm->rhs[row] = 0.0;
    prepcharge(pm, 3);
  }
  for (int b = 0; b < n; b++) {
    int32_t row = first + b;
    prepcomputeactivity(pm, env, 1, &row);
    prepcharge(pm, 1);
  }
  dag->nlinks = 0;
  return 0;
}

int nldagtonlconstrs(Env *env, PresolveModel *pm, WorkCounter *counter) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  WriteBack w(env, pm);
  // The DAG goes whatever the outcome.
  struct Release {
    Env *env;
    PresolveModel *pm;
    ~Release() { freenldag(env, &pm->nldag); }
  } release{env, pm};
  if (dag->nnodes > MAX_COUNT) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = w.s.reserve(std::max(dag->nnodes, 1024))) return rc;
  if (dag->nnodes > 0 && !(w.position = envalloc<int>(env, static_cast<size_t>(dag->nnodes))))
    return TVK_ERROR_OUT_OF_MEMORY;
  double *lb = nullptr, *ub = nullptr;
  if (dag->norder > 0) {
    lb = envalloc<double>(env, static_cast<size_t>(dag->norder));
    ub = envalloc<double>(env, static_cast<size_t>(dag->norder));
  }
  EnvGuard glb(env, lb), gub(env, ub);
  if (dag->norder > 0 && (!lb || !ub)) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = nldaglinkrows(env, pm, counter)) return rc;
  if (int rc = createnlconstrlist(env, &w.records, std::max(dag->nroots, 1))) return rc;
  for (int j = 0; j < dag->norder; j++) {
    const NlDagNode *n = dag->nodes[dag->order[j]];
    w.position[n->id] = j;
    lb[j] = n->lb;
    ub[j] = n->ub;
  }
  prepcharge(pm, 2.0 * dag->norder);
  sortint(dag->nroots, dag->roots);
  for (int r = 0; r < dag->nroots; r++) {
    const NlDagNode *root = dag->nodes[dag->roots[r]];
    int rc = root->fromfunc ? w.functionrecords(root) : w.expressionrecords(root);
    if (rc) return rc;
  }
  if (int rc = prepaddnlconstrs(env, w.records, pm)) return rc;
  freehandoff(env, pm);
  pm->nldagnorder = dag->norder;
  pm->nldaglb = static_cast<double *>(glb.release());
  pm->nldagub = static_cast<double *>(gub.release());
  prepcharge(pm, 2.0 * dag->nroots);
  return 0;
}

}  // namespace tvk
