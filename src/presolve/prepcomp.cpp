// Independent parts of the working model solved apart. Rows, SOS,
// quadratic and nonlinear constraints share one index space (in this
// order); a breadth-first walk over constraints and columns collects each
// part as a run of columns and a run of constraints. Parts are solved
// smallest first, each as a model of its own on a private copy of the
// environment, and a part solved to optimality is fixed at its solution.
// Fixing one optimal solution of a part is a dual reduction: the driver
// calls this step only while dual reductions are allowed.
#include "presolve/prepcomp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/limits.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/submip.h"
#include "lp/pwapi.h"
#include "mip/mipbuf.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "nonlinear/nlcopy.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlquery.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Running sizes are clamped here so that find can store them as int32_t: 2000000000 stays below
// the 32-bit limit of 2147483647, while the sums themselves are formed in 64 bits.
constexpr int64_t SIZECAP = 2000000000;
constexpr int SMALLPART = 500;  // parts still taken once the budget is spent
constexpr int OPVARIABLE = 1;   // expression node naming a column

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Owns the sub-model for one call of solve. The destructor frees it on every return path,
// including an error halfway through build, when the model exists but is incomplete.
struct SubModel {
  Model *m = nullptr;
  ~SubModel() {
    if (m) freemodelinternal(&m);
  }
};

// State shared by the steps for one call of prepcomponents, which runs maps, then find, then solve
// once per part taken. Part p owns cols[colbeg[p]..colbeg[p+1]) and cons[conbeg[p]..conbeg[p+1]).
// find fills these runs and the marks; order and colmap are allocated later by prepcomponents,
// once there are at least two parts.
struct Components {
  PresolveModel *pm;
  Env *env;
  WorkTimer *timer;
  // Offsets of the shared constraint index: rows come first, then SOS, quadratic and nonlinear
  // constraints. With m = 10, ns = 2 and nq = 3, nonlinear constraint 0 has index 15. Methods
  // taking such an index subtract the counts one after another to find the kind and the local
  // number.
  int n, m, ns, nq, nn, ncons;
  // Column-wise maps of the SOS, quadratic and nonlinear constraints.
  int32_t *sosstart = nullptr, *soslist = nullptr;
  // Each map pairs a start array with a list: the constraints of column j are list[start[j]] up
  // to, but excluding, list[start[j + 1]]. A map stays null when the model has no constraint of
  // its kind, and colcons tests for that.
  int32_t *qcstart = nullptr, *qclist = nullptr;
  int32_t *resstart = nullptr, *reslist = nullptr, *argstart = nullptr, *arglist = nullptr;
  MipBuf<int32_t> nlcount, colmark, conmark, cols, cons, colbeg, conbeg, size, order, colmap;
  int ncomp = 0;
  int64_t total = 0;

  // The counts are copied from pm here, so conversions that change the number of constraints have
  // to be finished before construction.
  Components(PresolveModel *p, Env *e, WorkTimer *t)
      : pm(p), env(e), timer(t), n(p->ncols), m(p->nrows), ns(p->nsos), nq(p->nqc), nn(p->nnlconstrs),
        ncons(m + ns + nq + nn), nlcount(e), colmark(e), conmark(e), cols(e), cons(e), colbeg(e), conbeg(e),
        size(e), order(e), colmap(e) {}
  ~Components() {
    for (int32_t *a : {sosstart, soslist, qcstart, qclist, resstart, reslist, argstart, arglist}) envfree(env, a);
  }

  void charge(double k) { prepcharge(pm, k); }
  // A count of zero is still live: such a column may sit in the quadratic objective or in a
  // constraint that is not a row. A negative count marks a column out of use.
  bool livecol(int j) const { return pm->colcnt[j] >= 0; }
  NlConstr *nlrec(int k) const { return pm->nlconstrs[k]; }

  int maps();
  int countnl();
  int64_t consize(int c) const;
  // The mark admits a column once per search, which is why n entries in cols are enough and why
  // the walk ends.
  void addcol(int j, int *ncols) {
    if (colmark.p[j] || !livecol(j)) return;
    colmark.p[j] = 1;
    cols.p[(*ncols)++] = j;
  }
  // Constraints of size zero are turned away without a mark, so no part ever contains one. The
  // size is added on first entry only, however many columns lead to the constraint.
  void addcon(int c, int *ncon, int64_t *compsize) {
    if (conmark.p[c]) return;
    int64_t s = consize(c);
    if (s <= 0) return;
    conmark.p[c] = 1;
    cons.p[(*ncon)++] = c;
    *compsize = std::min(SIZECAP, *compsize + s);
  }
  int concols(int c, int *ncols);
  void colcons(int j, int *ncols, int *ncon, int64_t *compsize);
  int grow(int *ncols, int *ncon, int64_t *compsize);
  int find();
  int solve(int comp, int *status, int *solved);
  int build(int comp, SubModel *sub, int *refused);
  int addconstraint(Model *sub, int c, MipBuf<int32_t> &ind, MipBuf<double> &val);
  int fold(int comp, Model *sub, int *solved);
};

int Components::maps() {
  if (ns > 0) {
    int rc = transposepattern(env, n, ns, pm->sostype, pm->sosbeg, pm->sosend, pm->sosind, &sosstart, &soslist);
    if (rc) return rc;
  }
  if (nq > 0) {
    QuadBlock quad{nq, pm->qclinbeg, pm->qclinend, pm->qclinind, pm->qclinval,
                   pm->qcqbeg, pm->qcqend, pm->qcqrow, pm->qcqcol, pm->qcqval};
    // The bilinear block is passed empty, so the transposed lists refer to quadratic constraints
    // alone and their numbers can be offset by m + ns.
    BilinBlock bilin{0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int rc = transposeqconstrs(env, n, quad, bilin, &qcstart, &qclist, nullptr, nullptr);
    if (rc) return rc;
  }
  if (nn > 0) {
    int rc = mapnlconstrcols(env, n, nn, pm->nlconstrs, &resstart, &reslist, &argstart, &arglist);
    if (rc) return rc;
  }
  return 0;
}

// Distinct argument columns per nonlinear constraint (1 for a function).
int Components::countnl() {
  // Borrows colmark as scratch, so it has to run after find allocates the marks as zero and before
  // the walk sets any. Nodes naming columns 4, 7, 4 give a count of 2, which consize turns into 3
  // by adding one for the result.
  if (nn == 0) return 0;
  if (!nlcount.alloc(static_cast<size_t>(nn), 1)) return OOM;
  for (int k = 0; k < nn; k++) {
    if (!nlconstrisexpr(nlrec(k))) continue;
    int nodes = 0, *op = nullptr, *parent = nullptr;
    double *data = nullptr;
    if (int rc = getexprarrays(nlconstrexpr(nlrec(k)), &nodes, &op, &data, &parent)) return rc;
    int distinct = 0;
    for (int t = 0; t < nodes; t++) {
      if (op[t] != OPVARIABLE) continue;
      int j = static_cast<int>(data[t]);
      if (!colmark.p[j]) distinct++;
      colmark.p[j] = 1;
    }
    // The marks are cleared by walking the same nodes again. One left set would make addcol treat
    // the column as already collected, and it would drop out of its part.
    for (int t = 0; t < nodes; t++)
      if (op[t] == OPVARIABLE) colmark.p[static_cast<int>(data[t])] = 0;
    nlcount.p[k] = distinct;
    charge(static_cast<double>(nodes));
    charge(0.5 * n);
  }
  charge(2.0 * nn);
  return 0;
}

// Zero means the constraint is to be ignored: rows with a count of zero or less and SOS with a
// type below 1 end up here. A nonlinear constraint has size at least 1 because of the added one.
int64_t Components::consize(int c) const {
  if (c < m) return pm->rowcnt[c] > 0 ? pm->rowcnt[c] : 0;
  c -= m;
  if (c < ns) return pm->sostype[c] >= 1 ? pm->sosend[c] - pm->sosbeg[c] : 0;
  c -= ns;
  if (c < nq)
    return int64_t{pm->qclinend[c]} - pm->qclinbeg[c] + std::max(0, pm->qcqend[c] - pm->qcqbeg[c]);
  c -= nq;
  return int64_t{nlcount.p[c]} + 1;
}

// Appends the unmarked columns of constraint c.
int Components::concols(int c, int *ncols) {
  // Row entries stay linked with a negative column index after removal, hence the test on z->col
  // in this loop and in the other walks over entries.
  if (c < m) {
    for (PresolveNz *z = pm->rowhead[c]; z; z = z->nextinrow) {
      charge(1);
      if (z->col >= 0) addcol(z->col, ncols);
    }
    return 0;
  }
  c -= m;
  if (c < ns) {
    for (int t = pm->sosbeg[c]; t < pm->sosend[c]; t++) addcol(pm->sosind[t], ncols);
    charge(pm->sosend[c] - pm->sosbeg[c]);
    return 0;
  }
  c -= ns;
  if (c < nq) {
    for (int t = pm->qclinbeg[c]; t < pm->qclinend[c]; t++) addcol(pm->qclinind[t], ncols);
    for (int t = pm->qcqbeg[c]; t < pm->qcqend[c]; t++) {
      addcol(pm->qcqrow[t], ncols);
      addcol(pm->qcqcol[t], ncols);
    }
    // consize expects the shared index, so the offsets subtracted above are put back.
    charge(static_cast<double>(consize(c + m + ns)));
    return 0;
  }
  c -= nq;
  NlConstr *rec = nlrec(c);
  if (nlconstrisexpr(rec)) {
    int nodes = 0, *op = nullptr, *parent = nullptr;
    double *data = nullptr;
    if (int rc = getexprarrays(nlconstrexpr(rec), &nodes, &op, &data, &parent)) return rc;
    for (int t = 0; t < nodes; t++)
      if (op[t] == OPVARIABLE) addcol(static_cast<int>(data[t]), ncols);
    charge(static_cast<double>(nodes));
  } else if (nlconstrargvar(rec) >= 0) {
    addcol(nlconstrargvar(rec), ncols);
  }
  // The result column ties in like an argument; a negative index means there is none.
  if (nlconstrresvar(rec) >= 0) addcol(nlconstrresvar(rec), ncols);
  return 0;
}

// Appends the constraints of column j (and its quadratic-objective partners
// as columns).
void Components::colcons(int j, int *ncols, int *ncon, int64_t *compsize) {
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    charge(1);
    if (z->col >= 0 && pm->rowcnt[z->row] >= 0) addcon(z->row, ncon, compsize);
  }
  if (sosstart)
    for (int t = sosstart[j]; t < sosstart[j + 1]; t++) addcon(m + soslist[t], ncon, compsize);
  // Two columns multiplied in the objective cannot be optimised apart even when no constraint
  // joins them, so partners enter the same part directly as columns.
  if (pm->qcnt && pm->qbeg)
    for (int t = pm->qbeg[j]; t < pm->qbeg[j] + pm->qcnt[j]; t++) addcol(pm->qind[t], ncols);
  if (qcstart)
    for (int t = qcstart[j]; t < qcstart[j + 1]; t++) addcon(m + ns + qclist[t], ncon, compsize);
  if (argstart)
    for (int t = argstart[j]; t < argstart[j + 1]; t++) addcon(m + ns + nq + arglist[t], ncon, compsize);
  if (resstart)
    for (int t = resstart[j]; t < resstart[j + 1]; t++) addcon(m + ns + nq + reslist[t], ncon, compsize);
}

// Breadth-first closure of the component whose runs end at *ncols and
// *ncon, starting from the current component's first entries.
int Components::grow(int *ncols, int *ncon, int64_t *compsize) {
  // The runs serve as queues, with cj and cc as their read positions. If row 0 holds columns 2 and
  // 5, and row 3 holds 5 and 8, seeding row 0 appends 2 and 5, column 5 appends row 3, and row 3
  // appends 8. Both positions then reach the ends and the part is closed.
  int cj = colbeg.p[ncomp], cc = conbeg.p[ncomp];
  while (cj < *ncols || cc < *ncon) {
    while (cc < *ncon)
      if (int rc = concols(cons.p[cc++], ncols)) return rc;
    while (cj < *ncols) colcons(cols.p[cj++], ncols, ncon, compsize);
  }
  return 0;
}

int Components::find() {
  // A part starts from a constraint or a column not yet marked, so there are at most n + ncons of
  // them; the begin arrays need one more entry for the final end.
  if (!colmark.alloc(static_cast<size_t>(n), 0) || !conmark.alloc(static_cast<size_t>(ncons), 0) ||
      !cols.alloc(static_cast<size_t>(n), 0) || !cons.alloc(static_cast<size_t>(ncons), 0) ||
      !colbeg.alloc(static_cast<size_t>(n) + ncons + 1, 0) || !conbeg.alloc(static_cast<size_t>(n) + ncons + 1, 0) ||
      !size.alloc(static_cast<size_t>(n) + ncons, 0))
    return OOM;
  if (int rc = countnl()) return rc;
  int ncols = 0, ncon = 0;
  for (int c = 0; c < ncons; c++) {
    if (conmark.p[c] || consize(c) <= 0) continue;
    int64_t compsize = 0;
    addcon(c, &ncon, &compsize);
    if (int rc = grow(&ncols, &ncon, &compsize)) return rc;
    size.p[ncomp] = static_cast<int32_t>(compsize);
    colbeg.p[++ncomp] = ncols;
    conbeg.p[ncomp] = ncon;
  }
  // Second pass for columns joined by the quadratic objective alone. It is skipped when the first
  // pass already reached all live columns. A live column with neither a constraint nor a quadratic
  // term gets no part and stays in the working model.
  if (pm->qcnt && pm->qbeg && ncols < n - pm->ncolsdel) {
    for (int j = 0; j < n; j++) {
      if (colmark.p[j] || !livecol(j)) continue;
      bool diag = pm->qdiag && pm->qdiag[j] != 0.0;
      if (!diag && pm->qcnt[j] <= 0) continue;
      // The size remains 0 here, since the first pass has already taken every nonempty constraint;
      // these parts therefore sort to the front.
      int64_t compsize = 0;
      addcol(j, &ncols);
      if (int rc = grow(&ncols, &ncon, &compsize)) return rc;
      size.p[ncomp] = static_cast<int32_t>(compsize);
      colbeg.p[++ncomp] = ncols;
      conbeg.p[ncomp] = ncon;
    }
  }
  return 0;
}

// One constraint of the component added to the sub-model.
int Components::addconstraint(Model *sub, int c, MipBuf<int32_t> &ind, MipBuf<double> &val) {
  // ind and val are scratch buffers sized by build to the number of columns in the part, which
  // bounds the length of a row or SOS with distinct members.
  TVKmodel *h = handle(sub);
  const int32_t *map = colmap.p;
  if (c < m) {
    int k = 0;
    for (PresolveNz *z = pm->rowhead[c]; z; z = z->nextinrow)
      if (z->col >= 0 && map[z->col] >= 0) {
        ind.p[k] = map[z->col];
        val.p[k++] = z->value;
      }
    return TVKaddconstr(h, k, ind.p, val.p, pm->sense[c], pm->rhs[c], nullptr);
  }
  c -= m;
  if (c < ns) {
    // The working model keeps no weights: members in order get 0, 1, 2, ...
    int k = 0, beg = 0, type = pm->sostype[c];
    for (int t = pm->sosbeg[c]; t < pm->sosend[c]; t++, k++) {
      ind.p[k] = map[pm->sosind[t]];
      val.p[k] = k;
    }
    return TVKaddsos(h, 1, k, &type, &beg, ind.p, val.p);
  }
  c -= ns;
  if (c < nq) {
    int nl = pm->qclinend[c] - pm->qclinbeg[c], nqq = std::max(0, pm->qcqend[c] - pm->qcqbeg[c]);
    MipBuf<int32_t> lind(env), qrow(env), qcol(env);
    if (!lind.alloc(static_cast<size_t>(nl), 0) || !qrow.alloc(static_cast<size_t>(nqq), 0) ||
        !qcol.alloc(static_cast<size_t>(nqq), 0))
      return OOM;
    // Indices are translated to the sub-model's numbering, whereas coefficients are passed
    // straight from the working arrays because their order is unchanged.
    for (int t = 0; t < nl; t++) lind.p[t] = map[pm->qclinind[pm->qclinbeg[c] + t]];
    for (int t = 0; t < nqq; t++) {
      qrow.p[t] = map[pm->qcqrow[pm->qcqbeg[c] + t]];
      qcol.p[t] = map[pm->qcqcol[pm->qcqbeg[c] + t]];
    }
    const double *lval = pm->qclinval + pm->qclinbeg[c];
    // With its quadratic part empty the constraint is passed on as an ordinary linear row.
    if (nqq == 0) return TVKaddconstr(h, nl, lind.p, lval, pm->qcsense[c], pm->qcrhs[c], nullptr);
    return TVKaddqconstr(h, nl, lind.p, lval, nqq, qrow.p, qcol.p, pm->qcqval + pm->qcqbeg[c], pm->qcsense[c],
                         pm->qcrhs[c], nullptr);
  }
  c -= nq;
  return addnlconstrcopies(sub, 1, &pm->nlconstrs[c], colmap.p);
}

// The sub-model of component comp; *refused set when its piecewise-linear
// data was refused (the part then stays).
int Components::build(int comp, SubModel *sub, int *refused) {
  *refused = 0;
  int first = colbeg.p[comp], k = colbeg.p[comp + 1] - first;
  const int32_t *cc = cols.p + first;
  MipBuf<double> obj(env), lb(env), ub(env);
  MipBuf<char> type(env);
  if (!obj.alloc(static_cast<size_t>(k), 0.0) || !lb.alloc(static_cast<size_t>(k), 0.0) ||
      !ub.alloc(static_cast<size_t>(k), 0.0) || !type.alloc(static_cast<size_t>(k), 'C'))
    return OOM;
  bool semirow = false;
  for (int t = 0; t < k; t++) {
    int j = cc[t];
    obj.p[t] = pm->obj[j];
    lb.p[t] = pm->lb[j];
    ub.p[t] = pm->ub[j];
    type.p[t] = pm->coltype ? pm->coltype[j] : 'C';
    if (!(pm->colflags[j] & PCF_SEMI) || !pm->semibound) continue;
    // Example: threshold 5 with working lower bound 2. The sub-model gets bound 5, meaning x = 0
    // or x >= 5, and the row -x <= -2 added further down rules out zero, leaving x >= 5. With
    // lower bound 0 no row is needed. Negative thresholds mirror this on the upper bound.
    double th = pm->semibound[j], l = pm->lb[j], u = pm->ub[j];
    // The sub-model holds the threshold as the semi-continuous bound; a
    // nonzero working bound that excludes zero comes back as a row.
    if (th > 1e-10 && l >= 0 && l < th) {
      lb.p[t] = th;
      semirow = semirow || l != 0;
    } else if (th < -1e-10 && u <= 0 && u > th) {
      ub.p[t] = th;
      semirow = semirow || u != 0;
    } else {
      continue;
    }
    type.p[t] = type.p[t] == 'C' ? 'S' : 'N';
  }
  int rc = newmodelinternal(env, &sub->m, 0, "sub", k, obj.p, lb.p, ub.p, type.p, nullptr);
  if (rc) return rc;
  Model *s = sub->m;
  s->submipdepth = pm->model ? pm->model->submipdepth : 0;
  // The working objective is in minimisation form, the sub-model's default.
  if (pm->qcnt && pm->qbeg) {
    for (int t = 0; t < k; t++) {
      int j = cc[t];
      if (pm->qdiag && pm->qdiag[j] != 0.0) {
        // The diagonal is stored for the form one half x'Qx, so an entry of 6 becomes the
        // coefficient 3 on the square. An off-diagonal pair occurs twice in that form, and the two
        // halves add up to the full stored value used below.
        double v = 0.5 * pm->qdiag[j];
        if ((rc = TVKaddqpterms(handle(s), 1, &t, &t, &v))) return rc;
      }
      for (int e = pm->qbeg[j]; e < pm->qbeg[j] + pm->qcnt[j]; e++) {
        int p = pm->qind[e];
        // A pair is listed under both of its columns; taking it from the smaller index alone
        // avoids adding it twice.
        if (p <= j) continue;
        int q = colmap.p[p];
        if ((rc = TVKaddqpterms(handle(s), 1, &t, &q, &pm->qval[e]))) return rc;
      }
    }
  }
  if ((rc = applypendingchanges(s))) return rc;
  if (pm->npwlcols > 0 && pm->pwlcnt) {
    MipBuf<int32_t> beg(env), cnt(env);
    if (!beg.alloc(static_cast<size_t>(k), 0) || !cnt.alloc(static_cast<size_t>(k), 0)) return OOM;
    bool any = false;
    for (int t = 0; t < k; t++)
      if (pm->pwlcnt[cc[t]] > 0) {
        // Begin and count point into the piecewise arrays of the whole working model, which are
        // handed over unsplit. Columns without pieces keep count 0.
        beg.p[t] = pm->pwlbeg[cc[t]];
        cnt.p[t] = pm->pwlcnt[cc[t]];
        any = true;
      }
    if (any && (rc = loadpwlobj(s, beg.p, cnt.p, pm->pwlslope, pm->pwlicept, pm->pwlbrk, 1))) {
      // Running out of memory is still an error; other failures merely turn the part down, and
      // solve then returns with status 0.
      if (rc == OOM) return rc;
      *refused = 1;
      return 0;
    }
  }
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env);
  if (!ind.alloc(static_cast<size_t>(std::max(k, 1)), 0) || !val.alloc(static_cast<size_t>(std::max(k, 1)), 0.0))
    return OOM;
  for (int t = conbeg.p[comp]; t < conbeg.p[comp + 1]; t++)
    if ((rc = addconstraint(s, cons.p[t], ind, val))) return rc;
  if (semirow) {
    for (int t = 0; t < k; t++) {
      int j = cc[t];
      if (!(pm->colflags[j] & PCF_SEMI)) continue;
      double th = pm->semibound[j], l = pm->lb[j], u = pm->ub[j], one = 1.0, minus = -1.0;
      // Once any column needs a row, this loop covers all semi-continuous columns with a nonzero
      // bound on the threshold's side. Where the bound already reaches the threshold, the row just
      // repeats it.
      if (th > 1e-10 && l > 0) rc = TVKaddconstr(handle(s), 1, &t, &minus, '<', -l, nullptr);
      else if (th < -1e-10 && u < 0) rc = TVKaddconstr(handle(s), 1, &t, &one, '<', u, nullptr);
      if (rc) return rc;
    }
  }
  if ((rc = applypendingchanges(s))) return rc;
  if (s->pdata->pwlstate > 0 && s->pdata->numpwl == 0 && (rc = buildpwlpoints(s))) return rc;
  return 0;
}

// Fixes the component at the sub-model's optimal solution when it holds
// within the tolerances.
int Components::fold(int comp, Model *sub, int *solved) {
  *solved = 0;
  int first = colbeg.p[comp], k = colbeg.p[comp + 1] - first;
  // Integer values are rounded before X is read, so columns get fixed at the rounded values, and
  // the check below measures the violation that this rounding may cause.
  int rc = roundintsol(sub);
  MipBuf<double> x(env);
  if (!rc && !x.alloc(static_cast<size_t>(std::max(k, 1)), 0.0)) rc = OOM;
  if (!rc) rc = TVKgetdblattrarray(handle(sub), "X", 0, k, x.p);
  // Comes before maxsolvio so that violations are measured on the unscaled sub-model.
  if (!rc) rc = unscalemodel(sub, 0);
  double viol = 0.0, intviol = 0.0;
  if (!rc) rc = maxsolvio(sub, x.p, 1, &viol, &intviol, 0);
  if (rc) return rc;
  // Written as a negated conjunction so that a NaN violation also rejects the point. Nothing in
  // the working model has been touched yet, so returning here leaves the part as it was.
  if (!(viol < env->FeasibilityTol && intviol < env->IntFeasTol)) return 0;
  double inf = env->TORV_PAR_INFBOUND;
  for (int t = 0; t < k; t++)
    if ((rc = prepfixcol(env, pm, cols.p[first + t], 1, x.p[t], inf))) return rc;
  // Only linear rows are removed here; the part's SOS, quadratic and nonlinear constraints stay in
  // the working model with their columns fixed.
  for (int t = conbeg.p[comp]; t < conbeg.p[comp + 1]; t++)
    if (cons.p[t] < m) prepremoverow(pm, cons.p[t]);
  *solved = 1;
  return 0;
}

// Builds and solves component comp; *status the sub-solve's status (0 when
// the part was dropped unbuilt).
int Components::solve(int comp, int *status, int *solved) {
  *status = 0;
  *solved = 0;
  int first = colbeg.p[comp], last = colbeg.p[comp + 1];
  // colmap is -1 outside the current part. Filling and resetting just this part's entries keeps
  // the work proportional to its size, and Reset restores the -1 on every return, so the next part
  // starts from a clear map.
  for (int t = first; t < last; t++) colmap.p[cols.p[t]] = t - first;
  struct Reset {
    Components *c;
    int first, last;
    ~Reset() {
      for (int t = first; t < last; t++) c->colmap.p[c->cols.p[t]] = -1;
    }
  } reset{this, first, last};
  // One marked column is enough to leave the whole part alone; status stays 0, which the caller
  // treats as not optimal.
  for (int t = first; t < last; t++)
    if (pm->colflags[cols.p[t]] & PCF_MARKED) return 0;
  SubModel sub;
  int refused = 0;
  if (int rc = build(comp, &sub, &refused)) return rc;
  if (refused) return 0;
  Model *s = sub.m;
  Env *senv = s->env;
  WorkCounter local{};
  WorkCounter *counter = pm->workcounter;
  if (!counter) {
    workcounterinit(&local, 0);
    counter = &local;
  }
  double nnz = static_cast<double>(s->pdata->numnz);
  // With 1000 nonzeros the base is 1e8. At the top level 5e7 is added, plus 2e8 when the step
  // budget is 1e9 (a fifth of it), for 3.5e8 in total. With an unlimited step budget the last term
  // is 1000 * 2e5, again 2e8.
  double budget = nnz * 1e5;
  if (env->submiplevel == 0) {
    double stepbudget = worktimerbudget(timer);
    budget += 5e7 + (stepbudget < 1e100 ? 0.2 * stepbudget : nnz * 2e5);
  }
  // Sets the general sub-solve parameters first; the assignments that follow must come later to
  // take precedence.
  setsubmipparams(senv, env, 0, counter, 1e100, budget, 1e100);
  // A stop requested for the run also stops the sub-solve.
  inheritterminate(senv, env);
  senv->Threads = env->Threads;
  // Both gaps are zero because the result gets fixed for good: a point accepted within a positive
  // gap could cut off the true optimum of the whole model.
  senv->MIPGap = 0;
  senv->MIPGapAbs = 0;
  senv->submiplevel = env->submiplevel;
  senv->TORV_PAR_QPSDCHECK = -1;
  senv->TORV_PAR_AGGMULTLIMIT = 100;
  senv->LiftProjectCuts = 0;
  // A cutoff on the full objective says nothing about the share contributed by one part, so none
  // is applied.
  senv->Cutoff = 1e100;
  if (env->submiplevel == 0) senv->TORV_PAR_MIPCLEANUP = 2;
  senv->SoftMemLimit = env->SoftMemLimit;
  int rc = forwardcallback(pm->model, s);
  if (!rc) rc = solvemodel(s, counter);
  if (!rc) rc = TVKgetintattr(handle(s), "Status", status);
  if (rc) return rc;
  // The memory limit is returned as an error code and ends the whole step, unlike other statuses.
  if (*status == TVK_MEM_LIMIT) return TVK_MEM_LIMIT;
  // Infeasible, unbounded and interrupted sub-solves all end here with the part unchanged; the
  // caller sees the status.
  if (*status != TVK_OPTIMAL) return 0;
  return fold(comp, s, solved);
}

}  // namespace

int prepcomponents(PresolveModel *pm, Env *env, WorkTimer *timer, int *fixed) {
  *fixed = 0;
  // General constraints have no place in the shared index, so columns they link would wrongly
  // appear independent.
  if (pm->ngenconstrs > 0 || pm->compressed) return 0;
  WorkCounter *wc = pm->workcounter;
  bool tore = false;
  if (pm->nldag) {
    if (env->TORV_PAR_NLDAGCOMPONENTS == 0) return 0;
    // The walk reads nonlinear constraints from pm->nlconstrs, so the DAG has to be turned back
    // into such records and split before Components copies the counts.
    if (int rc = nldagtonlconstrs(env, pm, wc)) return rc;
    if (int rc = prepsplitnlexprs(env, pm, 1, wc)) return rc;
    tore = true;
  }
  if (pm->nsemi > 0)
    if (int rc = prepsemicontbounds(env, pm, env->TORV_PAR_INFBOUND)) return rc;
  Components cs(pm, env, timer);
  if (int rc = cs.maps()) return rc;
  if (int rc = cs.find()) return rc;
  int ncomp = cs.ncomp;
  if (ncomp < 2) return 0;
  if (!cs.order.alloc(static_cast<size_t>(ncomp), 0) || !cs.colmap.alloc(static_cast<size_t>(pm->ncols), -1))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int c = 0; c < ncomp; c++) {
    cs.order.p[c] = c;
    cs.total += cs.size.p[c];
  }
  // Sorted sizes in size.p, component numbers alongside in order.p.
  MipBuf<int32_t> sorted(env);
  if (!sorted.alloc(static_cast<size_t>(ncomp), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  // The sort works on a copy: afterwards sorted.p[t] is the size of part order.p[t], while size.p
  // stays indexed by part number.
  for (int c = 0; c < ncomp; c++) sorted.p[c] = cs.size.p[c];
  sortintint(ncomp, sorted.p, cs.order.p);
  int64_t half = cs.total / 2;
  bool allsolved = true, normal = true;
  for (int t = 0; t < ncomp; t++) {
    int comp = cs.order.p[t], status = 0, solved = 0;
    int rc = cs.solve(comp, &status, &solved);
    if (solved) *fixed += cs.colbeg.p[comp + 1] - cs.colbeg.p[comp];
    allsolved = allsolved && solved;
    if (!rc) rc = presolveprogress(env, pm);
    if (rc) return rc;
    // Under the setting -1, the first part not solved to optimality ends the loop, including parts
    // turned down unbuilt with status 0.
    if (status != TVK_OPTIMAL && env->TORV_PAR_PRECONNECTED == -1) break;
    if (wc && worktimerbudgetspent(timer, wc)) {
      // With the budget spent, the loop goes on only while every part so far was solved and the
      // next one has size at most SMALLPART.
      if (!allsolved || (t + 1 < ncomp && sorted.p[t + 1] > SMALLPART)) {
        normal = false;
        break;
      }
    }
    if (t + 1 >= ncomp) break;
    // The last and largest part is left to the main solve if all others are gone, since it then is
    // the remaining model, or if it holds at least half the total. Sizes 3, 10, 40 give half = 26,
    // so 40 is left either way; with 10, 12, 14 half is 18, and 14 is solved only if an earlier
    // part remained.
    if (t + 2 == ncomp && (allsolved || sorted.p[t + 1] >= half)) break;
  }
  if (normal && tore)
    if (int rc = buildnldag(env, pm, wc)) return rc;
  return 0;
}

}  // namespace tvk
