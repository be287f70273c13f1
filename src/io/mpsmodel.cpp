// readmps: the model of an MPS file. The rows that become quadratic,
// bilinear and indicator constraints are taken out of the linear rows, the
// objective rows out of the constraints; the linear and quadratic data are
// loaded in one step and everything else is added through the model calls.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "io/io.h"
#include "io/mps.h"
#include "io/mpsread.h"
#include "nonlinear/nlrecord.h"
#include "lp/lp.h"
#include "model/genconstr.h"
#include "model/load.h"
#include "model/model.h"
#include "model/qconstr.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Where the rows of the file go, and the arrays of the load.
struct Assembly {
  // Rows below it are objective rows. It is at least 1, so row 0 is set aside and gets no linear
  // index.
  int first;      // first constraint row
  // Also the shift between the two numberings: quadratic constraint q is section q + objsec.
  int objsec;     // 1 when quadratic section 0 is the objective's
  int nqc;        // quadratic constraints of the sections
  int nextra;     // quadratic, bilinear and indicator constraints
  int m;          // linear constraints
  // Extra constraints are numbered in one run: the quadratic ones from 0, the bilinear ones from
  // nqc, the indicators from nqc + numbilin. xbeg uses the same numbers.
  int *owner;     // per row: extra constraint, or -1
  int *linear;    // per row: linear constraint index, or -1
  int *lazy;      // per row: Lazy value of a constraint row
  // Linear parts of the extra constraints.
  int64_t *xbeg;  // nextra + 1
  int *xind;
  double *xval;
  // The load.
  double *obj;
  // Starts only, one per column with no closing entry; the end of column j is vbeg[j] + vlen[j].
  int64_t *vbeg;
  int *vlen;
  int *vind;
  double *vval;
  char *sense;
  double *rhs;
  // The array belongs to the assembly, the strings in it to the MpsData, so freeing this array
  // must not free them.
  char **rownames;
  int *lazyvals;  // per linear constraint
  // Entries kept in qrow, qcol and qval; it may be less than their allocated length, as objectiveq
  // skips tiny values.
  int numq;
  int *qrow;
  int *qcol;
  double *qval;
};

// Also serves a build that stopped halfway: mpsreadmodel zeroes the Assembly, so arrays not
// reached are still null here. vind and vval may have come from the MpsData, whose own pointers
// splitentries has then cleared, so they are released once.
void freeassembly(Env *env, Assembly *a) {
  void *arrays[] = {a->owner, a->linear, a->lazy, a->xbeg, a->xind, a->xval, a->obj,      a->vbeg, a->vlen,
                    a->vind,  a->vval,   a->sense, a->rhs, a->rownames, a->lazyvals, a->qrow, a->qcol, a->qval};
  for (void *p : arrays) envfree(env, p);
}

int nomem(Env *env) {
  logprintf(env, "Error: out of memory.\n");
  seterror(env, TVK_ERROR_OUT_OF_MEMORY, 1, "Out of memory in MPS reader");
  return TVK_ERROR_OUT_OF_MEMORY;
}

// The specific text goes to the log only; the error recorded in the environment is the same for
// each of these failures.
int badfile(Env *env, const char *text) {
  logprintf(env, "%s", text);
  seterror(env, TVK_ERROR_FILE_READ, 1, "Error in MPS file");
  return TVK_ERROR_FILE_READ;
}

// Allocates n zeroed elements, at least one, so that a null result means failure even for an empty
// model. Counters such as xbeg rely on the zeros.
template <class T> bool take(Env *env, T **p, int64_t n) {
  *p = envzalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
  return *p != nullptr;
}

// ---- Rows -------------------------------------------------------------------------------

// Marks the rows of quadratic sections, bilinear and indicator constraints.
int markrows(Env *env, const MpsData *d, Assembly *a) {
  // -1 marks a row without an extra constraint; the checks below take any value from 0 up as a row
  // already claimed.
  for (int i = 0; i < d->numrows; i++) a->owner[i] = -1;
  for (int k = 0; k < d->numqsec; k++) {
    int &o = a->owner[d->qsecrow[k]];
    if (o >= 0) return badfile(env, "Error, Q terms of a constraint appear in more than one section.\n");
    o = k;
  }
  a->objsec = d->numqsec > 0 && d->qsecrow[0] == 0 ? 1 : 0;
  // The objective's section is not a constraint, so the later sections move down by one. With
  // sections for rows 0, 4 and 7 the owners 0, 1, 2 become -1, 0, 1. This has to come before the
  // bilinear and indicator rows are marked, since their numbers already count from the reduced
  // nqc.
  if (a->objsec) {
    a->owner[0] = -1;
    for (int i = 1; i < d->numrows; i++)
      if (a->owner[i] > 0) a->owner[i]--;
  }
  a->nqc = d->numqsec - a->objsec;
  for (int b = 0; b < d->numbilin; b++) {
    int &o = a->owner[d->bilrow[b]];
    if (o >= 0) return badfile(env, "Error, Q terms of a bilinear constraint appear in more than one section.\n");
    // The bilinear numbers follow the nqc quadratic ones; addbilinear computes the same index to
    // find the linear part.
    o = a->nqc + b;
  }
  for (int k = 0; k < d->numind; k++) {
    int &o = a->owner[d->indrow[k]];
    if (o >= 0) return badfile(env, "Error, an indicator row is also a quadratic or bilinear constraint.\n");
    o = a->nqc + d->numbilin + k;
  }
  a->nextra = a->nqc + d->numbilin + d->numind;
  return 0;
}

// The Lazy value of each constraint row from the four group starts. The
// group lines in file order have non-decreasing starts, so they are the
// groups sorted by start with ties in file order: a row belongs to the last
// line at or before it, and a group whose line is directly followed by
// another one stays empty.
void lazyvalues(const MpsData *d, Assembly *a) {
  // The list of group lines ends at the first negative lazyorder entry; k counts those present.
  // With none, each constraint row gets 0.
  int start[MPS_NUMLAZY], value[MPS_NUMLAZY], k = 0;
  for (; k < MPS_NUMLAZY && d->lazyorder[k] >= 0; k++) {
    start[k] = d->lazystart[d->lazyorder[k]];
    value[k] = lazyval[d->lazyorder[k]];
  }
  // The starts count constraint rows, not file rows, so c runs from 0 while i begins after the
  // objective rows.
  for (int i = a->first, c = 0; i < d->numrows; i++, c++) {
    int v = 0;
    // A later match overwrites an earlier one. With starts 0, 5, 5 constraint row 4 takes the
    // first value and row 5 the third, so the second group stays empty.
    for (int g = 0; g < k; g++)
      if (start[g] <= c) v = value[g];
    a->lazy[i] = v;
  }
}

// Decides the place of each row before any matrix entry is moved. The order matters: the linear
// numbering needs the owners, and the arrays per linear constraint need the final m.
int layoutrows(Env *env, const MpsData *d, Assembly *a) {
  int n = d->numrows;
  if (!take(env, &a->owner, n) || !take(env, &a->linear, n) || !take(env, &a->lazy, n)) return nomem(env);
  int rc = markrows(env, d, a);
  if (rc) return rc;
  a->first = d->numobj > 1 ? d->numobj : 1;
  a->m = 0;
  // Linear constraints are numbered without gaps in file order. With one objective and five rows
  // of which row 2 is quadratic, linear becomes -1, 0, -1, 1, 2 and m is 3.
  for (int i = 0; i < n; i++) a->linear[i] = i >= a->first && a->owner[i] < 0 ? a->m++ : -1;
  lazyvalues(d, a);
  if (!take(env, &a->sense, a->m) || !take(env, &a->rhs, a->m) || !take(env, &a->rownames, a->m) ||
      !take(env, &a->lazyvals, a->m))
    return nomem(env);
  for (int i = 0; i < n; i++) {
    int k = a->linear[i];
    if (k < 0) continue;
    a->sense[k] = d->rowsense[i];
    a->rhs[k] = d->rhs[i];
    a->rownames[k] = d->rownames[i];
    a->lazyvals[k] = a->lazy[i];
  }
  return 0;
}

// ---- Columns ------------------------------------------------------------------------------

// Splits the entries into the objective, the linear matrix and the linear
// parts of the extra constraints (entries of further objectives stay out).
// With one objective nothing reads the file's matrix afterwards, so the
// linear entries move down within its arrays, which the assembly takes
// over: the k-th linear entry never stands after the entry e it comes from.
// This spares a second matrix the size of the file's.
int splitentries(Env *env, MpsData *d, Assembly *a) {
  int n = d->numcols;
  int64_t nz = d->colbeg[n];
  // Kept as locals because the pointers in d are cleared below when the arrays are taken over,
  // while the loops still read the entries through them.
  const int *rowind = d->rowind;
  const double *val = d->val;
  // objpri is the same test with which addobjectives decides to read the file's matrix again, so
  // the two must stay in step: taking the arrays over there would leave it null pointers.
  bool inplace = !d->objpri && d->rowind && d->val;
  if (!take(env, &a->obj, n) || !take(env, &a->vbeg, n) || !take(env, &a->vlen, n) ||
      !take(env, &a->xbeg, int64_t{a->nextra} + 1))
    return nomem(env);
  // Ownership moves here in one go. Clearing the pointers in d keeps freempsdata from releasing
  // arrays that freeassembly now frees.
  if (inplace) {
    a->vind = d->rowind;
    a->vval = d->val;
    d->rowind = nullptr;
    d->val = nullptr;
  } else if (!take(env, &a->vind, nz) || !take(env, &a->vval, nz)) {
    return nomem(env);
  }
  // Counts are put one slot ahead, so the running sum below turns them into starts. Counts 2, 0, 3
  // give xbeg 0, 2, 2, 5.
  for (int64_t e = 0; e < nz; e++) {
    int o = a->owner[rowind[e]];
    if (o >= 0) a->xbeg[o + 1]++;
  }
  for (int k = 0; k < a->nextra; k++) a->xbeg[k + 1] += a->xbeg[k];
  if (!take(env, &a->xind, a->xbeg[a->nextra]) || !take(env, &a->xval, a->xbeg[a->nextra])) return nomem(env);
  // The next free slot of each extra constraint. It is a copy, because xbeg must still hold the
  // starts when the model calls use it.
  int64_t *fill = envalloc<int64_t>(env, static_cast<size_t>(a->nextra > 0 ? a->nextra : 1));
  EnvGuard guard(env, fill);
  if (!fill) return nomem(env);
  for (int k = 0; k < a->nextra; k++) fill[k] = a->xbeg[k];
  int64_t k = 0;
  for (int j = 0; j < n; j++) {
    a->vbeg[j] = k;
    for (int64_t e = d->colbeg[j]; e < d->colbeg[j + 1]; e++) {
      // Row and value are read before anything is stored: in place, the write at k may hit this
      // very entry. Entries already passed may be overwritten, those ahead are untouched.
      int row = rowind[e];
      double v = val[e];
      // Row 0 goes to the dense objective. Entries of rows with neither an owner nor a linear
      // index match no branch and are left out.
      if (row == 0 && d->numobj >= 1) {
        a->obj[j] = v;
      } else if (a->owner[row] >= 0) {
        int64_t &f = fill[a->owner[row]];
        a->xind[f] = j;
        a->xval[f++] = v;
      } else if (a->linear[row] >= 0) {
        a->vind[k] = a->linear[row];
        a->vval[k++] = v;
      }
    }
    // k has advanced only for linear entries, so the length excludes what went to the objective or
    // to extra constraints.
    a->vlen[j] = static_cast<int>(k - a->vbeg[j]);
  }
  return 0;
}

// The objective's quadratic entries; tiny ones are dropped with a warning.
int objectiveq(Env *env, const MpsData *d, Assembly *a) {
  int from = 0, to = 0;
  // Without sections all quadratic entries belong to the objective. With sections, only section 0
  // can, and only when objsec is set; otherwise the range stays empty and the objective is linear.
  if (d->numqsec == 0) {
    to = d->numqnz;
  } else if (a->objsec) {
    from = d->qsecbeg[0];
    to = d->qsecbeg[1];
  }
  int n = to - from;
  if (n <= 0) return 0;
  if (!take(env, &a->qrow, n) || !take(env, &a->qcol, n) || !take(env, &a->qval, n)) return nomem(env);
  double zero = env->TORV_PAR_ZERO;
  bool dropped = false;
  for (int t = from; t < to; t++) {
    // The comparison is strict, so a coefficient of exactly the tolerance is kept. The kept ones
    // are packed from index 0.
    if (std::fabs(d->qval[t]) < zero) {
      dropped = true;
      continue;
    }
    a->qrow[a->numq] = d->qrow[t];
    a->qcol[a->numq] = d->qcol[t];
    a->qval[a->numq++] = d->qval[t];
  }
  if (dropped)
    logprintf(env, "Warning: mps file contains small (< %g) quadratic objective coefficients, ignored\n", zero);
  return 0;
}

// ---- Additions through the model calls ----------------------------------------------------

struct Adder {
  // Receives the reader's own errors. The model carries a separate environment, model->env, where
  // errors of the model calls are picked up and the objective and scenario numbers are set.
  Env *env;       // the reading environment
  Model *model;
  TVKmodel *h;
  const MpsData *d;
  const Assembly *a;
  int noname;     // IgnoreNames
  // Set before each call that changes the model; addall skips the update when it is still 0.
  int added;      // anything added: the model needs an update
};

const char *nameof(const Adder *ad, const char *name) { return ad->noname ? nullptr : name; }

int xlen(const Assembly *a, int k) { return static_cast<int>(a->xbeg[k + 1] - a->xbeg[k]); }

int addsos(Adder *ad) {
  const MpsData *d = ad->d;
  if (d->numsos == 0) return 0;
  ad->added = 1;
  return TVKaddsos(ad->h, d->numsos, d->numsosmem, d->sostype, d->sosbeg, d->sosind, d->soswt);
}

int addqconstrs(Adder *ad) {
  const MpsData *d = ad->d;
  const Assembly *a = ad->a;
  // Two indices are in use: q addresses the linear part in xbeg, k the section in the file data.
  // They differ by one when the objective has a section.
  for (int q = 0; q < a->nqc; q++) {
    int k = q + a->objsec;
    int row = d->qsecrow[k], b = d->qsecbeg[k], nq = d->qsecbeg[k + 1] - b;
    int64_t x = a->xbeg[q];
    ad->added = 1;
    int rc = TVKaddqconstr(ad->h, xlen(a, q), a->xind + x, a->xval + x, nq, d->qrow + b, d->qcol + b, d->qval + b,
                           d->rowsense[row], d->rhs[row], nameof(ad, d->rownames[row]));
    if (rc) return rc;
  }
  return 0;
}

int addbilinear(Adder *ad) {
  const MpsData *d = ad->d;
  const Assembly *a = ad->a;
  for (int b = 0; b < d->numbilin; b++) {
    int k = a->nqc + b, row = d->bilrow[b];
    int64_t x = a->xbeg[k];
    ad->added = 1;
    int rc = addconstrinternal(ad->model->env, ad->model, xlen(a, k), a->xind + x, a->xval + x, d->bilcol1[b],
                               d->bilcol2[b], d->rowsense[row], d->bilcoef[b], d->rhs[row],
                               nameof(ad, d->rownames[row]), 0);
    if (rc) return rc;
  }
  return 0;
}

int addpwl(Adder *ad) {
  const MpsData *d = ad->d;
  // pwlcnt may be null, which means no column has a piecewise-linear objective.
  for (int j = 0; d->pwlcnt && j < d->numcols; j++) {
    if (d->pwlcnt[j] == 0) continue;
    ad->added = 1;
    int rc = TVKsetpwlobj(ad->h, j, d->pwlcnt[j], d->pwlx + d->pwlbeg[j], d->pwly + d->pwlbeg[j]);
    if (rc) return rc;
  }
  return 0;
}

int addlazy(Adder *ad) {
  const Assembly *a = ad->a;
  bool any = false;
  // Lazy is set only if some value is nonzero, so a file without lazy constraints causes no extra
  // change. lazyvals has the order in which the linear constraints were loaded, so it fits the
  // range from 0.
  for (int k = 0; k < a->m; k++) any = any || a->lazyvals[k] != 0;
  if (!any) return 0;
  ad->added = 1;
  return TVKsetintattrarray(ad->h, "Lazy", 0, a->m, a->lazyvals);
}

// Works on the objective that ObjNumber selects, which addobjectives sets before the call. The
// first failing call stops the rest.
int setobjective(Adder *ad, int i, int cnt, int *cols, double *vals) {
  const MpsData *d = ad->d;
  int rc = cnt > 0 ? TVKsetdblattrlist(ad->h, "ObjN", cnt, cols, vals) : 0;
  // The right-hand side of an objective row is the negated constant: 5 gives -5. The test for zero
  // avoids storing -0.0.
  if (!rc) rc = TVKsetdblattr(ad->h, "ObjNCon", d->rhs[i] != 0.0 ? -d->rhs[i] : 0.0);
  if (!rc) rc = TVKsetstrattr(ad->h, "ObjNName", d->rownames[i]);
  if (!rc) rc = TVKsetintattr(ad->h, "ObjNPriority", d->objpri[i]);
  if (!rc) rc = TVKsetdblattr(ad->h, "ObjNWeight", d->objweight[i]);
  if (!rc) rc = TVKsetdblattr(ad->h, "ObjNAbsTol", d->objabstol[i]);
  if (!rc) rc = TVKsetdblattr(ad->h, "ObjNRelTol", d->objreltol[i]);
  return rc;
}

int addobjectives(Adder *ad) {
  const MpsData *d = ad->d;
  if (!d->objpri) return 0;
  int o = d->numobj, n = d->numcols;
  int64_t cnt = 0;
  // Counts the entries in objective rows, the only ones cols and vals have room for.
  for (int64_t e = 0; e < d->colbeg[n]; e++) cnt += d->rowind[e] < o;
  int64_t *beg = envalloc<int64_t>(ad->env, static_cast<size_t>(o) + 1);
  int *work = envalloc<int>(ad->env, static_cast<size_t>(o));
  int *cols = envalloc<int>(ad->env, static_cast<size_t>(cnt > 0 ? cnt : 1));
  double *vals = envalloc<double>(ad->env, static_cast<size_t>(cnt > 0 ? cnt : 1));
  EnvGuard g1(ad->env, beg), g2(ad->env, work), g3(ad->env, cols), g4(ad->env, vals);
  if (!beg || !work || !cols || !vals) return nomem(ad->env);
  // The matrix is stored by column, but each objective is set as a list of columns. After the
  // transpose, objective i occupies beg[i] to beg[i + 1].
  transposematrix(o, n, d->colbeg, nullptr, d->rowind, d->val, beg, work, cols, vals, 0, nullptr);
  ad->added = 1;
  int rc = TVKsetintattr(ad->h, "NumObj", o);
  for (int i = 0; !rc && i < o; i++) {
    ad->model->env->ObjNumber = i;
    rc = setobjective(ad, i, static_cast<int>(beg[i + 1] - beg[i]), cols + beg[i], vals + beg[i]);
  }
  // Reached after a failure too, so later calls do not go on addressing the last objective.
  ad->model->env->ObjNumber = 0;
  return rc;
}

int addgencons(Adder *ad) {
  const MpsData *d = ad->d;
  TVKmodel *h = ad->h;
  for (int k = 0; k < d->numgencons; k++) {
    // The integers and doubles of a constraint share one start and one length in two parallel
    // arrays. That is why the doubles of some types begin after an offset equal to the number of
    // leading integers.
    const int *I = d->gcint + d->gcbeg[k];
    const double *D = d->gcdbl + d->gcbeg[k];
    int len = static_cast<int>(d->gcbeg[k + 1] - d->gcbeg[k]);
    const char *name = nameof(ad, d->gcname[k]);
    double c = d->gcconst[k];
    int type = d->gctype[k], rc;
    // Indexed by -2 minus the stored code: -2 gives '=', -3 gives '<', -4 gives '>'.
    static const char senses[] = {'=', '<', '>'};
    ad->added = 1;
    switch (type) {
      case GC_MAX: rc = TVKaddgenconstrMax(h, name, I[0], len - 1, I + 1, c); break;
      case GC_MIN: rc = TVKaddgenconstrMin(h, name, I[0], len - 1, I + 1, c); break;
      case GC_ABS: rc = TVKaddgenconstrAbs(h, name, I[0], I[1]); break;
      case GC_AND: rc = TVKaddgenconstrAnd(h, name, I[0], len - 1, I + 1); break;
      case GC_OR: rc = TVKaddgenconstrOr(h, name, I[0], len - 1, I + 1); break;
      case GC_NORM: rc = TVKaddgenconstrNorm(h, name, I[0], len - 1, I + 1, c); break;
      case GC_NL:
        // I[1] is -1 for the plain form, else a code for senses. I[2] is the length of each list:
        // the first integer list starts at I + 3, the second right after it.
        rc = I[1] == -1 ? TVKaddgenconstrNL(h, name, I[0], I[2], I + 3, D, I + 3 + I[2])
                        : addnlconstr(ad->model, name, 6, senses[-2 - I[1]], I[0], -1, I[2], I + 3, D, 0.0);
        break;
      // The I[2] x values start at D + 3 and the I[2] y values follow them directly.
      case GC_PWL: rc = TVKaddgenconstrPWL(h, name, I[0], I[1], I[2], D + 3, D + 3 + I[2]); break;
      default:
        // The function types form one contiguous range. Their five integers come first, so the
        // I[3] parameters start at D + 5.
        if (type < GC_POLY || type > MPS_GC_SIGNPOW) {
          seterror(ad->env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unknown general constraint type %d", type);
          return TVK_ERROR_INVALID_ARGUMENT;
        }
        // FuncNonlinear -2, -3, -4: y =, <= or >= the function, as a
        // nonlinear record; any other value is the option itself.
        rc = I[4] <= -2 && I[4] >= -4
                 ? addnlconstr(ad->model, name, type, senses[-2 - I[4]], I[1], I[0], I[3], nullptr, D + 5, D[0])
                 : addgenconstrfunc(ad->model, name, I[0], I[1], type, I[3], D + 5, I[2], D[0], D[1], D[2], D[3],
                                    I[4]);
        break;
    }
    if (rc) return rc;
  }
  return 0;
}

int addindicators(Adder *ad) {
  const MpsData *d = ad->d;
  const Assembly *a = ad->a;
  for (int k = 0; k < d->numind; k++) {
    int row = d->indrow[k], x = a->nqc + d->numbilin + k;
    // Lazy values are set for linear constraints only, so the indicator is added as usual and the
    // user is told that the mark has no effect.
    if (a->lazy[row] != 0)
      logprintf(ad->model->env, "Warning: indicator constraint %s cannot be lazy (lazyness removed)\n",
                d->rownames[row]);
    int64_t b = a->xbeg[x];
    ad->added = 1;
    int rc = TVKaddgenconstrIndicator(ad->h, nameof(ad, d->rownames[row]), d->indcol[k], d->indval[k], xlen(a, x),
                                      a->xind + b, a->xval + b, d->rowsense[row], d->rhs[row]);
    if (rc) return rc;
  }
  return 0;
}

// A scenario's right-hand sides address linear constraints.
int scenariorhs(Adder *ad, int64_t from, int64_t to, int *ind, double *val) {
  const MpsData *d = ad->d;
  int n = 0;
  for (int64_t t = from; t < to; t++) {
    int row = d->scenind[MPS_SCENRHS][t];
    int k = ad->a->linear[row];
    // Objective rows and rows that became quadratic, bilinear or indicator constraints have no
    // linear index. Such a change is refused rather than dropped silently.
    if (k < 0) {
      seterror(ad->env, TVK_ERROR_FILE_READ, 1,
               "MPS reader: scenario right-hand side of row %s, which is not a linear constraint", d->rownames[row]);
      return TVK_ERROR_FILE_READ;
    }
    ind[n] = k;
    val[n++] = d->scenval[MPS_SCENRHS][t];
  }
  // ind and val are shared by all scenarios and sized by addscenarios for the longest list; a
  // scenario without changes makes no call.
  return n > 0 ? TVKsetdblattrlist(ad->h, "ScenNRHS", n, ind, val) : 0;
}

int scenario(Adder *ad, int s, int *ind, double *val) {
  // The order must match the list index l, as attrs[l] names the attribute that list l is written
  // to.
  static const char *const attrs[MPS_NUMSCENLISTS] = {"ScenNObj", "ScenNRHS", "ScenNLB", "ScenNUB"};
  const MpsData *d = ad->d;
  char name[32];
  std::snprintf(name, sizeof name, "scenario%d", s);
  // With IgnoreNames a generated name such as scenario0 is set, unlike the constraints, which then
  // get a null name.
  int rc = TVKsetstrattr(ad->h, "ScenNName", ad->noname ? name : d->scenname[s]);
  for (int l = 0; !rc && l < MPS_NUMSCENLISTS; l++) {
    int64_t from = d->scenbeg[l][s], to = d->scenbeg[l][s + 1];
    // Right-hand sides hold file rows and need mapping; the other lists are passed on with their
    // indices as they are.
    if (l == MPS_SCENRHS) {
      rc = scenariorhs(ad, from, to, ind, val);
    } else if (to > from) {
      rc = TVKsetdblattrlist(ad->h, attrs[l], static_cast<int>(to - from), d->scenind[l] + from,
                             d->scenval[l] + from);
    }
  }
  return rc;
}

int addscenarios(Adder *ad) {
  const MpsData *d = ad->d;
  if (d->numscen == 0) return 0;
  // Starts at 1 so that the buffers are not empty when no scenario changes a right-hand side.
  int64_t most = 1;
  for (int s = 0; s < d->numscen; s++) {
    int64_t c = d->scenbeg[MPS_SCENRHS][s + 1] - d->scenbeg[MPS_SCENRHS][s];
    if (c > most) most = c;
  }
  int *ind = envalloc<int>(ad->env, static_cast<size_t>(most));
  double *val = envalloc<double>(ad->env, static_cast<size_t>(most));
  EnvGuard g1(ad->env, ind), g2(ad->env, val);
  if (!ind || !val) return nomem(ad->env);
  ad->added = 1;
  int rc = TVKsetintattr(ad->h, "NumScenarios", d->numscen);
  // The caller's scenario number is put back after the loop, whether or not it failed.
  int saved = ad->model->env->ScenarioNumber;
  for (int s = 0; !rc && s < d->numscen; s++) {
    ad->model->env->ScenarioNumber = s;
    rc = scenario(ad, s, ind, val);
  }
  ad->model->env->ScenarioNumber = saved;
  return rc;
}

int addall(Adder *ad) {
  int (*const steps[])(Adder *) = {addsos,      addqconstrs,  addbilinear, addpwl,      addlazy,
                                   addobjectives, addgencons, addindicators, addscenarios};
  // The steps stop at the first error. Their changes are applied by the single update at the end.
  for (auto step : steps) {
    int rc = step(ad);
    if (rc) return rc;
  }
  return ad->added ? TVKupdatemodel(ad->h) : 0;
}

// Moves a failure into the reading environment. Out of memory gets the reader's own message; other
// codes go through takemodelerror, with own null when no model exists yet.
int passerror(Env *env, const Env *own, int rc) {
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return nomem(env);
  return takemodelerror(env, own, rc);
}

// Does not free the assembly on failure; mpsreadmodel does that on every path after parsing.
int build(Env *env, MpsData *d, Assembly *a, Model **modelP) {
  int rc = layoutrows(env, d, a);
  if (!rc) rc = splitentries(env, d, a);
  if (!rc) rc = objectiveq(env, d, a);
  if (rc) return rc;
  double objcon = d->numobj >= 1 && d->rhs[0] != 0.0 ? -d->rhs[0] : 0.0;
  Model *model = nullptr;
  rc = loadmodelcore(env, &model, 1, 1, d->modelname, d->numcols, a->m, d->objsense, objcon, a->obj, a->sense,
                     a->rhs, a->vbeg, a->vlen, a->vind, a->vval, d->lb, d->ub, d->vtype, a->numq, a->qrow, a->qcol,
                     a->qval, d->colnames, a->rownames, 1, 0);
  if (rc) return passerror(env, nullptr, rc);
  Adder ad{env, model, reinterpret_cast<TVKmodel *>(model), d, a, env->IgnoreNames, 0};
  if ((rc = addall(&ad))) {
    // Must precede the release of the model, because the error is read from the model's own
    // environment.
    passerror(env, model->env, rc);
    freemodelinternal(&model);
    return rc;
  }
  *modelP = model;
  return 0;
}

}  // namespace

int mpsreadmodel(Env *env, const char *path, Model **modelP) {
  *modelP = nullptr;
  MpsData d;
  int rc = parsemps(env, path, &d);
  if (rc) return rc;
  // The zeroing is needed: numq is counted up from 0, and freeassembly goes through every pointer
  // whatever step was reached.
  Assembly a{};
  rc = build(env, &d, &a, modelP);
  freeassembly(env, &a);
  freempsdata(env, &d);
  return rc;
}

// The return code is dropped: a null result tells of the failure, and the details are in env.
Model *readmps(Env *env, const char *filename) {
  Model *model = nullptr;
  mpsreadmodel(env, filename, &model);
  return model;
}

}  // namespace tvk
