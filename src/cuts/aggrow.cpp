// What the MIR aggregation does with every aggregated row: the row is
// prepared (columns with a defining row substituted, fixed columns moved
// into the right-hand side) and handed to the single-row generators; a cut,
// which may hold row slacks, is rewritten over the structural columns,
// limited in its coefficient range, tested and queued; and the row is used
// to tighten global bounds.
#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "cuts/cover.h"
#include "cuts/gub.h"
#include "cuts/masterknap.h"
#include "cuts/mir.h"
#include "cuts/mixing.h"
#include "cuts/onerow.h"
#include "cuts/strongcg.h"
#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/rowbds.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// One unit in the last place below 1e-5: generators must beat it strictly.
constexpr double MIN_EFFICACY = 9.999999999999999e-6;

// Callers may pass a null counter; the work is then simply not recorded.
inline void addw(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// The working row of tryaggrowcuts: a list into w->wind with its dense
// coefficients in w->wrow.
struct WorkRow {
  // Between uses every touched entry of wrow must be MIR_EMPTY, since that value alone tells add
  // whether an index is already in wind. A sum that cancels stays listed until cleanup.
  MirAggWork *w;
  int cnt = 0;
  double rhs = 0.0;
  int rank = 0;
  void add(int k, double a) {
    if (w->wrow[k] == MIR_EMPTY) {
      w->wind[cnt++] = k;
      w->wrow[k] = a;
    } else {
      w->wrow[k] += a;
    }
  }
  // Adds mu times stored row r (its slack included) and mu * b_r.
  void addrow(int r, double mu) {
    int64_t b = w->rowbeg[r];
    for (int t = 0; t < w->rowlen[r]; t++) add(w->rowind[b + t], mu * w->rowval[b + t]);
    rhs += mu * w->rhs[r];
    // Only stored rows numbered from nrows up bring a rank of their own; the aggregate takes the
    // largest one.
    if (r >= w->nrows) rank = std::max(rank, w->rank[r]);
  }
  // Drops entries within 1e-10 of zero and fixed columns (at their
  // midpoint).
  void cleanup() {
    int k = 0;
    for (int t = 0; t < cnt; t++) {
      int j = w->wind[t];
      double a = w->wrow[j];
      if (std::fabs(a) <= 1e-10) {
        w->wrow[j] = MIR_EMPTY;
        continue;
      }
      if (w->ub[j] - w->lb[j] <= 1e-10) {
        // The fixed term moves to the right-hand side: with coefficient 2 and both bounds at 3,
        // rhs falls by 6.
        rhs -= a * 0.5 * (w->lb[j] + w->ub[j]);
        w->wrow[j] = MIR_EMPTY;
        continue;
      }
      w->wind[k++] = j;
    }
    // The survivors were packed in place, which works because k never passes t. Each dropped index
    // was reset to MIR_EMPTY, so list and dense array still agree.
    cnt = k;
  }
  void clear() {
    for (int t = 0; t < cnt; t++) w->wrow[w->wind[t]] = MIR_EMPTY;
    cnt = 0;
  }
};

// Substitution of the 0x40 columns by the defining rows the MIP record
// lists; true when a row was added.
bool substrecorddefs(WorkRow &row) {
  // The loop bound row.cnt grows while addrow appends, so columns brought in by one defining row
  // are examined for substitution too.
  MirAggWork *w = row.w;
  bool added = false;
  for (int t = 0; t < row.cnt; t++) {
    int k = w->wind[t];
    double a = w->wrow[k];
    if (std::fabs(a) <= 1e-10 || !(w->flags[k] & MIRF_DEFREC)) continue;
    int r = w->defrow[k];
    // The multiplier cancels column k: with a = 3 and a defining coefficient of -1.5, mu is 2 and
    // 3 + 2 * (-1.5) = 0. The cancelled entry stays in the list, so the caller has to run cleanup
    // afterwards.
    double mu = -a / w->defcoef[k];
    int64_t b = w->rowbeg[r];
    bool shared = false, otherbin = true;
    for (int e = 0; e < w->rowlen[r]; e++) {
      int j = w->rowind[b + e];
      if (j == k) continue;
      if (std::fabs(w->wrow[j]) > 1e-10) shared = true;
      if (w->vtype[j] != 'B') otherbin = false;
    }
    // A defining row is used if it shares another column with the working row, or if k is not
    // binary while all its other entries are and the row does not have exactly two entries.
    if (shared || (w->vtype[k] != 'B' && otherbin && w->rowlen[r] != 2)) {
      row.addrow(r, mu);
      added = true;
    }
  }
  return added;
}

// The row's fractional general-integer and VUB entries, for the flow cover
// rule of level 1.
bool flowcoverfits(const MirAggWork *w, int cnt) {
  // One fractional integer entry rules the row out at once; otherwise at least one VUB entry is
  // required.
  bool vub = false;
  for (int t = 0; t < cnt; t++) {
    int32_t f = w->flags[w->wind[t]];
    if (f & MIRF_VUB) vub = true;
    if ((f & MIRF_INT) && mirfractional(f)) return false;
  }
  return vub;
}

// The GUB cover work arrays cover columns and model-row slacks only: a row
// holding a cut-row slack is not given to that generator.
bool gubpositions(const MirAggWork *w, int cnt) {
  int npos = w->gub->n + w->gub->m + 1;
  for (int t = 0; t < cnt; t++)
    if (w->wind[t] >= npos) return false;
  return true;
}

// Spreads a packed cut of count entries into the dense cut array.
void spread(MirAggWork *w, int count) {
  // submitaggcut reads its coefficients from the dense array, so generators that write packed
  // values need this step before submit. The packed array may be overwritten afterwards.
  for (int t = 0; t < count; t++) w->cutdense[w->cutind[t]] = w->cutpack[t];
}

// The dynamic limit of -1 makes submitaggcut choose the coefficient range from the rank.
int submit(MirAggWork *w, int count, double cutrhs, double reltol, double cnttol, int type, int rank, int *queued,
           WorkCounter *counter) {
  return submitaggcut(w->node, w->mip, w->x, count, w->cutind, w->cutdense, w->cutpack, w->rhs, cutrhs, reltol,
                      cnttol, -1.0, w->rowbeg, w->rowlen, w->rowind, w->rowval, type, rank, queued, counter);
}

// The generators of the table in their order on the prepared row.
int rungenerators(MirAggWork *w, WorkRow &row, int step, int mixing, int *queued, WorkCounter *counter) {
  const int cnt = row.cnt;
  const double rhs = row.rhs;
  // A cut derived from the row ranks one above it, while the row handed to the mixing store at the
  // end keeps its own rank.
  const int rank = row.rank + 1;
  double work = 0.0;
  int rc = 0;
  if (w->flowlevel >= 2 || (w->flowlevel == 1 && flowcoverfits(w, cnt))) {
    // The flow cover generator works on a copy of the index list, so the generators after it still
    // find w->wind as prepared.
    std::copy(w->wind, w->wind + cnt, w->itmp1);
    int oc = 0;
    double orhs = 0.0;
    genflowcovercut(cnt, w->itmp1, w->wrow, w->lb, w->ub, w->x, w->dtmp1, w->dtmp2, w->dtmp3, rhs, w->inf, w->inttol,
                    MIN_EFFICACY, w->vtype, w->vub, w->itmp2, w->dtmp4, w->dtmp5, w->dtmp6, w->dtmp7, &oc, &orhs,
                    w->cutind, w->cutdense, &work);
    if (oc > 0 && (rc = submit(w, oc, orhs, 0.0, 1e-6, 8, rank, queued, counter))) return rc;
  }
  bool aggregated = step >= 1;
  // Level 1 runs this generator only at the first aggregation step, level 2 at every later step as
  // well. The GUB and master knapsack generators follow the same pattern; none of the three sees
  // the unaggregated row of step 0.
  if (aggregated && w->coverlevel >= 1 && (step == 1 || w->coverlevel >= 2) && w->coverscratch) {
    int oc = 0;
    double orhs = 0.0;
    if ((rc = gencovercut(w->mip, w->next, w->vtype, w->lb, w->ub, w->x, w->tiewt, nullptr, rhs, w->inttol, cnt,
                          w->wind, w->wrow, w->coverscratch, &oc, &orhs, w->cutind, w->cutpack, counter)))
      return rc;
    if (oc > 0) {
      spread(w, oc);
      if ((rc = submit(w, oc, orhs, 0.0, 0.0, 3, rank, queued, counter))) return rc;
    }
  }
  if (aggregated && w->gublevel >= 1 && (step == 1 || w->gublevel >= 2) && w->gubwork && gubpositions(w, cnt)) {
    int oc = 0;
    double orhs = 0.0;
    if ((rc = gengubcovercut(w->mip, w->vtype, w->lb, w->ub, w->x, w->gub, nullptr, cnt, rhs, 0.001, w->inttol,
                             w->wind, w->wrow, w->gubwork, &oc, &orhs, w->cutind, w->cutpack, counter)))
      return rc;
    if (oc > 0) {
      spread(w, oc);
      if ((rc = submit(w, oc, orhs, 0.0, 0.0, 10, rank, queued, counter))) return rc;
    }
  }
  if (aggregated && w->masterlevel >= 1 && (step == 1 || w->masterlevel >= 2)) {
    int oc = 0;
    double orhs = 0.0;
    // The temporary arrays are shared by several generators, so nothing left in them may be relied
    // on after a generator returns.
    MasterKnapWork kw{w->itmp1, w->itmp2, w->itmp3, w->dtmp1, w->dtmp2, w->dtmp3, w->cutdense};
    if ((rc = genknapsackfromagg(w->mip, w->worker, w->vtype, w->lb, w->ub, w->x, w->vb, cnt, rhs, w->wind, w->wrow,
                                 &kw, &oc, &orhs, w->cutind, w->cutpack, counter)))
      return rc;
    if (oc > 0) {
      spread(w, oc);
      if ((rc = submit(w, oc, orhs, 0.0, 0.0, 32, rank, queued, counter))) return rc;
    }
  }
  if (w->mirlevel >= 1) {
    int oc = 0;
    double orhs = 0.0;
    genmircut(cnt, w->wind, w->wrow, w->lb, w->ub, w->vub, w->x, w->dtmp1, rhs, w->inf, w->inttol, MIN_EFFICACY,
              w->vtype, nullptr, w->itmp2, w->ncols, w->dtmp2, w->itmp3, w->dtmp3, &oc, &orhs, w->cutind,
              w->cutdense, &work);
    if (oc > 0 && (rc = submit(w, oc, orhs, 0.0, 1e-6, 7, rank, queued, counter))) return rc;
  }
  if (w->cglevel >= 1) {
    int oc = 0;
    double orhs = 0.0;
    StrongCgWork cw{w->itmp1, w->itmp2, w->itmp3, w->dtmp1, w->dtmp2, w->dtmp3, w->dtmp4, w->dtmp5, w->dtmp6};
    if ((rc = genstrongcgcut(w->mip, w->flags, cnt, w->wind, w->wrow, w->lb, w->ub, w->x, rhs, MIN_EFFICACY,
                             w->inttol, w->vub, w->ncols, &cw, &oc, &orhs, w->cutind, w->cutdense, counter)))
      return rc;
    if (oc > 0 && (rc = submit(w, oc, orhs, 0.0, 1e-6, 21, rank, queued, counter))) return rc;
  }
  // Flow cover and MIR count into the local total, which reaches the shared counter here.
  addw(counter, work);
  if (mixing && (rc = addmixrow(w->env, w->mixing, cnt, row.rank, w->wind, w->wrow, nullptr, counter, rhs)))
    return rc;
  return 0;
}

}  // namespace

// On success out receives the number of cuts queued, or -1 if no column is left after the
// substitutions and cleanup. On an error it stays 0 and the code is returned.
int tryaggrowcuts(MirAggWork *w, int n, const int32_t *ind, const double *dense, int rank, int step, int subst40,
                  int mixing, double rhs, int *out, WorkCounter *counter) {
  *out = 0;
  WorkRow row{w};
  row.rhs = rhs;
  row.rank = rank;
  const double cI = w->multlimit;
  bool substituted = false;
  for (int t = 0; t < n; t++) {
    int k = ind[t];
    double a = dense[k];
    if (std::fabs(a) <= 1e-10) continue;
    row.add(k, a);
    if (step > 0 && (w->flags[k] & MIRF_DEFROW) && w->defrow[k] >= 0 && w->ub[k] - w->lb[k] > 1e-10) {
      double mu = -a / w->defcoef[k];
      // Multipliers outside [1/cI, cI] are refused because they would spread the coefficient
      // sizes. With cI = 1000, a = 2 and a defining coefficient of -0.5, mu = 4 is accepted; with
      // a = 2000, mu = 4000 is not, and the column stays.
      if (std::fabs(mu) >= 1.0 / cI && std::fabs(mu) <= cI) {
        row.addrow(w->defrow[k], mu);
        substituted = true;
      }
    }
  }
  addw(counter, 3.0 * n);
  row.cleanup();
  int rc = 0;
  // Propagation sees the row before the record's defining rows are added, and only if a
  // substitution has changed it. It may reorder wind but keeps the same set of indices, so the
  // later clear still reaches each entry.
  if (substituted && row.cnt > 0) rc = propagateaggrow(w->mip, row.cnt, w->wind, w->wrow, w->cutpack, counter, row.rhs);
  if (!rc && row.cnt > 0 && subst40 && substrecorddefs(row)) row.cleanup();
  // No clear is needed on this path: an empty list means cleanup has already reset the entries it
  // dropped.
  if (!rc && row.cnt == 0) {
    *out = -1;
    return 0;
  }
  int queued = 0;
  if (!rc) rc = rungenerators(w, row, step, mixing, &queued, counter);
  // This runs after a generator error too, because the next call expects wrow to be empty.
  row.clear();
  if (!rc) *out = queued;
  return rc;
}

// The cut is a '<' row given by ind and dense, where index ncols + i stands for the slack of
// stored row i. On return the dense entries it used are MIR_EMPTY again, and ind and packed have
// been overwritten. ncuts may be null.
int submitaggcut(NodeHandle *node, MipWork *mip, const double *x, int count, int32_t *ind, double *dense,
                 double *packed, const double *rowrhs, double rhs, double reltol, double cnttol, double dynlimit,
                 const int64_t *rowbeg, const int32_t *rowlen, const int32_t *rowind, const double *rowval,
                 int cuttype, int rank, int *ncuts, WorkCounter *counter) {
  const int ncols = mip->model->pdata->numvars;
  int cnt = count;
  double wk = 0.0;
  for (int t = 0; t < count; t++) {
    int k = ind[t];
    double wv = dense[k];
    if (k < ncols || !(std::fabs(wv) > 1e-10)) continue;
    int i = k - ncols;
    dense[k] = 0.0;
    // The slack is replaced by b_i minus the row activity. For x1 + 2s <= 5 and the row 3x1 + x2 +
    // s = 4, the right-hand side becomes 5 - 8 = -3 and the cut -5x1 - 2x2 <= -3.
    rhs -= wv * rowrhs[i];
    int64_t b = rowbeg[i];
    int len = rowlen[i];
    // A slack stored as the last entry of its own row is skipped, otherwise the eliminated index
    // would come back.
    if (len > 0 && rowind[b + len - 1] == k) len--;
    for (int e = 0; e < len; e++) {
      int j = rowind[b + e];
      if (dense[j] == MIR_EMPTY) {
        ind[cnt++] = j;
        dense[j] = 0.0;
      }
      dense[j] -= wv * rowval[b + e];
    }
    wk += 3.0 * len;
  }
  int np = 0;
  double big = 0.0, small = 1e100;
  for (int t = 0; t < cnt; t++) {
    int j = ind[t];
    double a = dense[j];
    // Each entry is reset before the size test, so dropped coefficients do not linger for the next
    // generator. Eliminated slacks hold 0 and fall out here.
    dense[j] = MIR_EMPTY;
    if (!(std::fabs(a) > 1e-10)) continue;
    ind[np] = j;
    packed[np++] = a;
    big = std::max(big, std::fabs(a));
    small = std::min(small, std::fabs(a));
  }
  addw(counter, wk + 2.0 * cnt);
  if (np == 0) return 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  double limit = dynlimit >= 0 ? dynlimit : rank <= 1 ? 1e8 : 1e6;
  // Coefficients below big / limit are handed over for removal together with the bounds, and the
  // right-hand side may change. At rank 2 with a largest coefficient of 1000 the threshold is 1000
  // / 1e6 = 0.001.
  if (big > limit * small) dropsmallcutcoefs(glb, gub, &np, &rhs, ind, packed, big / limit);
  if (np == 0) return 0;
  // With both tolerances at zero the violation test is skipped, which is how the cover, GUB and
  // master knapsack cuts are submitted.
  if ((reltol > 0 || cnttol > 0) && !iscutviolated(np, ind, packed, '<', glb, gub, x, rhs, reltol, cnttol)) return 0;
  if (int rc = addsepcut(node, np, ind, packed, '<', cuttype, rank, 0, rhs, 1.0, 0, counter)) return rc;
  if (ncuts) (*ncuts)++;
  return 0;
}

// Partitions ind so that columns and model-row slacks come first and the other slacks last, then
// propagates the front part alone as a '<' row.
int propagateaggrow(MipWork *mip, int n, int32_t *ind, const double *dense, double *packed, WorkCounter *counter,
                    double rhs) {
  if (isparallelsearch(mip)) return 0;
  const ProblemData *pd = mip->model->pdata;
  const int lim = pd->numvars + pd->numconstrs;
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int k = ind[lo];
    if (k < lim) {
      packed[lo] = dense[k];
      lo++;
      continue;
    }
    // A nonnegative slack with a positive coefficient can be left out of a '<' row without making
    // it invalid. With any other coefficient the shortened row would not follow, so the whole row
    // is given up.
    if (!(dense[k] > 0)) return 0;
    std::swap(ind[lo], ind[hi]);
    hi--;
  }
  addw(counter, 2.0 * n);
  if (lo == 0) return 0;
  return propagaterowbds(mip, nullptr, lo, ind, packed, nullptr, counter, rhs, 1);
}

}  // namespace tvk
