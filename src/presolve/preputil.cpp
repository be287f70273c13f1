// Build and free of the presolve working model.
//
// The build copies the model's problem data into a PresolveModel in one of
// two forms: compressed (an LP without SOS) or linked (everything else). It
// already turns '>' rows into '<' rows (the problem data holds them
// negated), drops coefficients of magnitude 1e-13 or less, folds a
// one-segment piecewise-linear objective into the linear one and removes
// rows marked lazy with value -1. Every step charges its work, so that
// limits and budgets of the run repeat exactly.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "lp/pwapi.h"
#include "lp/solrec.h"
#include "mip/mipwork.h"
#include "model/gcmark.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nldagprep.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Inclusive limit below which a matrix coefficient counts as zero. buildlinked applies it when
// counting and again when placing entries, and senses once more when it counts the columns; the
// three passes must agree, or row positions and live counts no longer match the lists.
constexpr double ZEROCOEF = 1e-13;
// Cap on spare nodes and on quadratic sizes. It lies below 2147483647, so positions up to it fit
// the int32_t offsets used by the quadratic arrays.
constexpr int64_t TWOBILLION = 2000000000;

bool tiny(double a) { return std::fabs(a) <= ZEROCOEF; }

// State passed through the steps of one build. rowpos and granmarks are working arrays that
// buildpresolvemodel frees whatever the outcome, while pm goes to the caller on success. The
// problem data is only read here; changes such as raised bounds go to the copies in pm.
struct Build {
  Env *env;
  Model *model;
  ProblemData *pd;
  PresolveModel *pm;
  WorkCounter *counter;
  // 1 is the MIP build, with column types, priorities and lazy rows; 0 is the LP build.
  int mode;
  int m = 0, n = 0, nsos = 0, nqc = 0, nbil = 0, ncone = 0, ngc = 0, nnl = 0;
  int64_t conemem = 0;  // members of all cones, heads included
  int64_t sosmem = 0, pwlsegs = 0;
  int nsemi = 0;
  bool haspwl = false;
  MipWork *mipwork = nullptr;
  const int32_t *priority = nullptr;
  int64_t *rowpos = nullptr;  // m + 2 row positions
  int32_t *granmarks = nullptr;

  // Charges the counter directly. sources and header use it because pm->workscale and
  // pm->workcounter are not filled until the end of header; later steps go through charge.
  void raw(double k) { chargecounter(counter, k); }
  void charge(double k) { prepcharge(pm, k); }
};

// A count of zero or less succeeds and leaves the pointer as it was, which is null in a freshly
// zeroed model. Callers rely on this to switch an array off by multiplying its count by 0. The
// contents must be written before they are read.
template <class T> bool take(Env *env, T **p, int64_t count) {
  if (count <= 0) return true;
  *p = envalloc<T>(env, static_cast<size_t>(count));
  return *p != nullptr;
}

template <class T> bool takezero(Env *env, T **p, int64_t count) {
  if (count <= 0) return true;
  *p = envzalloc<T>(env, static_cast<size_t>(count));
  return *p != nullptr;
}

// Sizes of the source and the form.
void sources(Build &b) {
  ProblemData *pd = b.pd;
  Env *env = b.env;
  b.m = pd->numconstrs;
  b.n = pd->numvars;
  b.nsos = pd->numsos;
  b.nqc = pd->numqconstrs;
  b.nbil = pd->numbilinear;
  b.ncone = pd->numcones;
  b.conemem = b.ncone > 0 ? pd->conebeg[b.ncone] - pd->conebeg[0] : 0;
  b.ngc = pd->numgenconstrs;
  b.nnl = pd->numnlconstrs;
  b.sosmem = b.nsos > 0 ? pd->sosbeg[b.nsos] : 0;
  if (b.mode == 1) {
    // A model without a type array has no semi-continuous ('S') or semi-integer ('N') columns, so
    // the null test ends the loop at once.
    for (int j = 0; pd->vtype && j < b.n; j++) b.nsemi += pd->vtype[j] == 'S' || pd->vtype[j] == 'N';
    b.raw(b.n);
  }
  // A threshold of 2000000000 or more turns priorities off altogether. Otherwise the model's own
  // priorities win over those of the MIP work, and with neither present the pointer stays null and
  // copybasics sets no flag.
  if (b.mode == 1 && env->TORV_PAR_MINBPFORBID <= 1999999999)
    b.priority = b.model->branchpriority ? b.model->branchpriority : b.mipwork ? b.mipwork->priorities : nullptr;
  b.haspwl = pd->pwlstate > 0 && pd->pwlwork[PWL_PIECECNT];
}

// Counts, estimates and the header.
void header(Build &b) {
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  int64_t nnz = 0;
  // Adds the column lengths, not differences of the starts, so gaps between stored columns do not
  // count. Tiny entries are still included, which makes nnz an upper bound on the nodes the build
  // fills.
  for (int j = 0; j < b.n; j++) nnz += pd->vlen[j];
  b.raw(b.n);
  int64_t qclin = b.nqc > 0 ? pd->qclbeg[b.nqc] : 0, qcq = b.nqc > 0 ? pd->qcqbeg[b.nqc] : 0;
  int64_t billin = b.nbil > 0 ? pd->bilinbeg[b.nbil] : 0;
  // Chunk size for the log arena that copybasics creates: a fifth of each kind of entry plus 10. A
  // plain model with 1000 nonzeros gets 1000 / 5 + 10 = 210.
  int64_t chunk = nnz / 5 + 10 + qclin / 5 + qcq / 5 + billin / 5 + b.sosmem / 5 + int64_t{pd->numqnz} / 5;
  if (b.haspwl) {
    const int32_t *cnt = pd->pwlwork[PWL_PIECECNT];
    for (int j = 0; j < b.n; j++) b.pwlsegs += std::max(cnt[j], 0);
    b.raw(b.n);
    chunk += b.pwlsegs / 5;
  }
  chunk += std::max(b.ngc, 0) + std::max(b.nnl, 0);
  int64_t bigm = std::max({int64_t{0}, int64_t{b.m}, int64_t{b.n}, int64_t{b.nsos}, int64_t{b.nqc + b.nbil + b.ncone}});
  // Room for fill-in: a tenth of the nonzeros, but at least 10000 and at least the largest
  // dimension. With 500000 nonzeros, 20000 rows and 30000 columns this is max(10000, 30000, 50000)
  // = 50000, giving 550000 nodes in all.
  int64_t spare = nnz / 10 > TWOBILLION ? TWOBILLION : std::max({int64_t{10000}, bigm, nnz / 10});
  if (b.nsos > 0) spare = std::max(spare, b.sosmem);
  pm->nodecap = nnz + spare;
  pm->freecount = pm->spare0 = spare;
  pm->logchunk = chunk;
  // Makes work units grow slowly with size. The factor is continuous at the switch, since
  // log10(100000 / 1e4) = 1; at 1e8 nonzeros it is sqrt(4) = 2.
  pm->workscale = nnz > 100000 ? std::sqrt(std::log10(static_cast<double>(nnz) / 1e4)) : 1.0;
  pm->ncols = pm->colcap = pm->ncols0 = b.n;
  pm->nrows = pm->rowcap = pm->nrows0 = b.m;
  pm->nnz = nnz;
  pm->objconst = pd->objcon;
  pm->mode = b.mode;
  // allocate, run and senses branch on this flag, so it has to be settled before any of them runs.
  // A MIP build is never compressed, which is why lazyrows can walk rowhead without a test.
  pm->compressed = b.mode == 0 && b.nsos == 0;
  pm->steplimit = env->TORV_PAR_PRELIMIT;
  pm->precrush = env->PreCrush;
  pm->intfeastol = env->IntFeasTol;
  pm->worklimit = 1e100;
  pm->nsos = pm->soscap = b.nsos;
  pm->qccap = b.nqc + b.nbil + b.ncone;
  for (int &v : pm->verdict) v = -1;
  pm->workcounter = b.counter;
}

// How the LP presolve is to treat the solution (LP build only).
int lpsolmode(const Build &b) {
  Env *env = b.env;
  if (b.nqc + b.nbil + b.ncone > 0) return 1;
  if (env->SolutionTarget == 1) return 1;
  // With a quadratic objective, Method 2 or -1 is enough for mode 1 whatever Crossover says. With
  // a linear one, Method 2 or 6 counts only together with Crossover 0.
  if (b.pd->numqnz > 0) {
    if (env->Method == 2 || env->Method == -1) return 1;
  } else if ((env->Method == 2 || env->Method == 6) && env->Crossover == 0) {
    return 1;
  }
  // Reached only when none of the cases above applied, so NumericFocus never overrides a 1.
  return env->NumericFocus > 0 ? 2 : 0;
}

// The arrays of the data model.
int allocate(Build &b) {
  Env *env = b.env;
  PresolveModel *pm = b.pm;
  int64_t m = b.m, n = b.n;
  int64_t bigm = std::max({int64_t{0}, m, n, int64_t{b.nsos}, int64_t{b.nqc + b.nbil + b.ncone}});
  // The compressed form of an LP build holds no linked lists (the heads come
  // with the first conversion to the linked form, and so does the int
  // scratch per column, which only reductions of the linked form use),
  // keeps its substitution factors implicit while they are all 1.0, and
  // takes the double scratch only for the reductions that use it.
  bool lean = prepleanform(pm);
  // Factor for the counts of arrays that the lean form does without: times 0, take and takezero
  // leave the pointer null and still report success.
  int64_t linked = lean ? 0 : 1;
  // The chain stops at the first failed allocation and frees nothing itself. Arrays already taken
  // hang on pm or on b.rowpos and are released by buildpresolvemodel. rowpos must start zeroed
  // with two entries more than there are rows, because buildlinked counts row r at index r + 2.
  bool ok = takezero(env, &b.rowpos, m + 2) && take(env, &pm->rowcnt, m) && takezero(env, &pm->maxinf, m) &&
            takezero(env, &pm->mininf, m) && takezero(env, &pm->maxrel, m) && takezero(env, &pm->minrel, m) &&
            take(env, &pm->rhs, m) && take(env, &pm->sense, m) && takezero(env, &pm->rowhead, linked * m) &&
            take(env, &pm->rowmap, m) && take(env, &pm->colcnt, n) && take(env, &pm->multlo, linked * n) &&
            take(env, &pm->multhi, linked * n) && take(env, &pm->lb, n) && take(env, &pm->ub, n) &&
            take(env, &pm->obj, n) && takezero(env, &pm->colflags, n) && takezero(env, &pm->colhead, linked * n) &&
            take(env, &pm->colmap, n) && takezero(env, &pm->colbyte, n) && take(env, &pm->colint, linked * n) &&
            takezero(env, &pm->zero8, std::max(m, n + 1)) && take(env, &pm->rowint, m + 2) &&
            take(env, &pm->iscratch2, bigm + 2) && take(env, &pm->iscratch1, bigm + 1) &&
            take(env, &pm->iscratch0, bigm) && take(env, &pm->dscratch2, linked * (bigm + 2)) &&
            take(env, &pm->dscratch0, linked * bigm) && takezero(env, &pm->marks, bigm) &&
            takezero(env, &pm->accum, bigm) && take(env, &pm->nodes, pm->compressed ? 0 : pm->nodecap);
  if (ok && b.mode == 1) ok = take(env, &pm->coltype, n);
  // Tells prepdscratchtake and prepdscratchgive that the double scratch comes and goes with its
  // users instead of living as long as the model.
  pm->dscratchlazy = lean ? 1 : 0;
  return ok ? 0 : 10001;
}

// Bounds, objective, sides, types and priorities.
int copybasics(Build &b) {
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  int m = b.m, n = b.n;
  // memcpy must not be given null pointers even for zero bytes, and arrays of an empty model may
  // be null; the same holds for the rows below.
  if (n > 0) {
    std::memcpy(pm->obj, pd->obj, sizeof(double) * n);
    std::memcpy(pm->lb, pd->lb, sizeof(double) * n);
    std::memcpy(pm->ub, pd->ub, sizeof(double) * n);
  }
  if (m > 0) {
    std::memcpy(pm->rhs, pd->rhs, sizeof(double) * m);
    std::memcpy(pm->sense, pd->sense, m);
  }
  b.charge(1.5 * n + m);
  if (pm->multlo)
    for (int j = 0; j < n; j++) pm->multlo[j] = pm->multhi[j] = 1.0;
  b.charge(2.0 * n);
  pm->logarena = arenanew(b.env, static_cast<uint64_t>(pm->logchunk));
  if (!pm->logarena) return 10001;
  if (b.mode == 1) {
    // Without a type array every column is continuous.
    for (int j = 0; j < n; j++) pm->coltype[j] = pd->vtype ? pd->vtype[j] : 'C';
    b.charge(0.5 * n);
    if (b.priority) {
      for (int j = 0; j < n; j++)
        if (b.priority[j] >= b.env->TORV_PAR_MINBPFORBID) pm->colflags[j] |= PCF_PRIORITY;
      b.charge(n);
    }
  }
  return 0;
}

// SOS constraints without their weights.
int copysos(Build &b) {
  if (b.nsos <= 0) return 0;
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  int k = b.nsos;
  if (!take(env, &pm->sostype, k) || !take(env, &pm->sosbeg, k + 1) || !take(env, &pm->sosend, k) ||
      !take(env, &pm->sosind, b.sosmem))
    return 10001;
  std::memcpy(pm->sostype, pd->sostype, sizeof(int32_t) * k);
  std::memcpy(pm->sosbeg, pd->sosbeg, sizeof(int32_t) * (k + 1));
  // Ends are kept apart from the starts, so a set can become shorter without the sets behind it
  // moving.
  for (int s = 0; s < k; s++) pm->sosend[s] = pd->sosbeg[s + 1];
  if (b.sosmem > 0) std::memcpy(pm->sosind, pd->sosind, sizeof(int32_t) * b.sosmem);
  pm->sosmemcap = static_cast<int32_t>(b.sosmem);
  b.charge(1.5 * k + 0.5 * static_cast<double>(b.sosmem));
  prepmarksoscols(pm, 0, k, b.counter);
  return 0;
}

// The quadratic objective, held symmetrically, each model term
// (i, j, q) standing for q/2 x_i x_j.
int copyqobj(Build &b) {
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  int64_t terms = pd->numqnz;
  if (terms <= 0) return 0;
  int64_t size = 0, offdiag = 0;
  for (int64_t t = 0; t < terms; t++) {
    bool diag = pd->qrow[t] == pd->qcol[t];
    // An off-diagonal term is stored once in each of its two columns. A diagonal term goes to
    // qdiag but is counted here as well, so size is an upper bound for qind and qval.
    size += diag ? 1 : 2;
    offdiag += !diag;
  }
  b.charge(2.0 * static_cast<double>(terms));
  // Tested before any allocation, because the starts in qbeg are 32-bit.
  if (size > TWOBILLION) {
    logprintf(env, "Error: converted symmetric Q matrix has more than two billion nonzeros\n");
    seterror(env, 10025, 1, "converted symmetric Q matrix has more than two billion nonzeros");
    return 10025;
  }
  int n = b.n;
  if (!takezero(env, &pm->qdiag, n)) return 10001;
  if (!take(env, &pm->qbeg, int64_t{n} + 1) || !takezero(env, &pm->qcnt, n) || !take(env, &pm->qind, size) ||
      !take(env, &pm->qval, size))
    return 10001;
  pm->qcap = size;
  for (int64_t t = 0; t < terms; t++) {
    int i = pd->qrow[t], j = pd->qcol[t];
    if (i == j) {
      // The diagonal keeps q whole while off-diagonal terms are halved below. Under the form 1/2
      // x'Qx both then give q/2 times the product.
      pm->qdiag[i] = pd->qval[t];
      pm->colflags[i] |= PCF_QOBJ;
    } else {
      pm->qcnt[i]++;
      pm->qcnt[j]++;
    }
  }
  b.charge(4.0 * static_cast<double>(terms));
  pm->qbeg[0] = 0;
  for (int j = 0; j < n; j++) {
    // Prefix sums give the starts, and qcnt goes back to zero to serve as the fill cursor of the
    // next pass. Counts 2, 1, 1 give starts 0, 2, 3, 4, and after filling qcnt holds the counts
    // again.
    pm->qbeg[j + 1] = pm->qbeg[j] + pm->qcnt[j];
    pm->qcnt[j] = 0;
  }
  b.charge(2.0 * std::max(n, 1));
  for (int64_t t = 0; t < terms; t++) {
    int i = pd->qrow[t], j = pd->qcol[t];
    if (i == j) continue;
    // The term (0, 1, 6) stands for 3 x0 x1. It is stored as 3 in column 0 and 3 in column 1, and
    // 1/2 (3 + 3) gives the 3 back.
    double h = pd->qval[t] / 2;
    int32_t pi = pm->qbeg[i] + pm->qcnt[i]++, pj = pm->qbeg[j] + pm->qcnt[j]++;
    pm->qind[pi] = j;
    pm->qval[pi] = h;
    pm->qind[pj] = i;
    pm->qval[pj] = h;
    pm->colflags[i] |= PCF_QOBJ;
    pm->colflags[j] |= PCF_QOBJ;
  }
  b.charge(2.0 * static_cast<double>(terms) + 8.0 * static_cast<double>(offdiag));
  return 0;
}

// The piecewise-linear objective; a one-segment column becomes
// linear.
int copypwl(Build &b) {
  if (!b.haspwl) return 0;
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  int n = b.n;
  if (!take(env, &pm->pwlbeg, n) || !takezero(env, &pm->pwlcnt, n) || !take(env, &pm->pwlslope, b.pwlsegs) ||
      !take(env, &pm->pwlicept, b.pwlsegs) || !take(env, &pm->pwlbrk, b.pwlsegs))
    return 10001;
  pm->pwlsegcap = b.pwlsegs;
  const int32_t *beg = pd->pwlwork[PWL_PIECEBEG], *cnt = pd->pwlwork[PWL_PIECECNT];
  int32_t place = 0;
  for (int j = 0; j < n; j++) {
    // Columns without pieces get a start too, so pwlbeg is valid for every column; pwlcnt 0 tells
    // them apart.
    pm->pwlbeg[j] = place;
    int k = cnt[j];
    if (k <= 0) continue;
    for (int s = 0; s < k; s++) {
      pm->pwlslope[place + s] = pd->pieceslope[beg[j] + s];
      pm->pwlicept[place + s] = pd->pieceicpt[beg[j] + s];
      pm->pwlbrk[place + s] = pd->pieceend[beg[j] + s];
    }
    b.charge(6.0 * k);
    // A single piece with slope 2 and intercept 5 becomes cost 2 and adds 5 to the constant. The
    // copied slope replaces the cost taken over in copybasics. place does not advance, so the next
    // column with pieces overwrites these slots, and neither the count nor the flag is set.
    if (k == 1) {
      pm->obj[j] = pm->pwlslope[place];
      pm->objconst += pm->pwlicept[place];
      continue;
    }
    pm->pwlcnt[j] = k;
    pm->colflags[j] |= PCF_PWL;
    pm->npwlcols++;
    place += k;
  }
  b.charge(3.0 * n);
  return 0;
}

// Quadratic constraints and single-product constraints, '>'
// turned into '<'. Each linear range leaves room for as many extra linear
// terms as the constraint has quadratic terms. A second-order cone
// (t, y1, ..., yk) follows them as y1² + ... + yk² − t² ≤ 0 with t ≥ 0,
// a constraint of no user row (origin −1): the reductions then treat its
// columns as they treat any quadratic constraint's, and the conversion
// into cones at the end of presolve gives the cone back.
int copyqconstrs(Build &b) {
  int p = b.nqc, s = b.nbil, total = p + b.nbil + b.ncone;
  if (total <= 0) return 0;
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  int64_t linroom = 0, quad = 0;
  for (int k = 0; k < p; k++) {
    // Room for a constraint with 3 linear and 2 quadratic terms is 5 linear slots and 2 quadratic
    // ones. The sums are 64-bit so that the limit below is tested before anything is narrowed.
    int64_t l = pd->qclbeg[k + 1] - pd->qclbeg[k], q = pd->qcqbeg[k + 1] - pd->qcqbeg[k];
    linroom += l + q;
    quad += q;
  }
  for (int t = 0; t < s; t++) linroom += pd->bilinbeg[t + 1] - pd->bilinbeg[t] + 1;
  quad += s;
  // Cones have no linear terms at the start, but each member is one square and reserves one linear
  // slot like any other quadratic term.
  linroom += b.conemem;
  quad += b.conemem;
  // Offsets into these arrays are 32-bit. Too large a total is reported with the same code as a
  // failed allocation.
  if (linroom > TWOBILLION || quad > TWOBILLION) return 10001;
  if (!take(env, &pm->qcorig, total) || !take(env, &pm->qclinbeg, int64_t{total} + 1) ||
      !take(env, &pm->qclinend, total) || !take(env, &pm->qcqbeg, int64_t{total} + 1) ||
      !take(env, &pm->qcqend, total) || !take(env, &pm->qcsense, total) || !take(env, &pm->qcrhs, total) ||
      !take(env, &pm->qclinind, linroom) || !take(env, &pm->qclinval, linroom) || !take(env, &pm->qcqrow, quad) ||
      !take(env, &pm->qcqcol, quad) || !take(env, &pm->qcqval, quad))
    return 10001;
  pm->qclincap = linroom;
  pm->qcqcap = quad;
  pm->primalonly = 1;
  pm->nqc = total;
  b.charge(0.5 * total);
  int32_t lin = 0, qq = 0;
  int64_t lincopied = 0, quadcopied = 0;
  // Writes the linear terms of constraint k at lin and closes its range there. The caller then
  // moves lin past the reserved slots, so the gap lies between this end and the next start;
  // advancing before the call would put the gap in front of the terms.
  auto linear = [&](int k, const int32_t *ind, const double *val, int64_t from, int64_t to, double sign) {
    pm->qclinbeg[k] = lin;
    for (int64_t t = from; t < to; t++) {
      pm->qclinind[lin] = ind[t];
      pm->qclinval[lin++] = sign * val[t];
      pm->colflags[ind[t]] |= PCF_QCLIN;
    }
    pm->qclinend[k] = lin;
    lincopied += to - from;
  };
  // Appends one quadratic term. These ranges are packed without gaps, which lets qcqend be taken
  // from the next start at the end. A square passes the same column twice and sets its flag twice,
  // to no other effect.
  auto product = [&](int i, int j, double v) {
    pm->qcqrow[qq] = i;
    pm->qcqcol[qq] = j;
    pm->qcqval[qq++] = v;
    pm->colflags[i] |= PCF_QCQUAD;
    pm->colflags[j] |= PCF_QCQUAD;
    quadcopied++;
  };
  for (int k = 0; k < p; k++) {
    // The factor has to reach the right side, the linear and the quadratic terms alike: x² + y ≥ 4
    // becomes −x² − y ≤ −4. Equations keep their signs.
    double sign = pd->qcsense[k] == '>' ? -1.0 : 1.0;
    pm->qcorig[k] = k;
    pm->qcsense[k] = pd->qcsense[k] == '=' ? '=' : '<';
    pm->qcrhs[k] = sign * pd->qcrhs[k];
    int64_t qb = pd->qcqbeg[k], qe = pd->qcqbeg[k + 1];
    linear(k, pd->qclind, pd->qclval, pd->qclbeg[k], pd->qclbeg[k + 1], sign);
    lin += static_cast<int32_t>(qe - qb);
    pm->qcqbeg[k] = qq;
    for (int64_t t = qb; t < qe; t++) product(pd->qcqrow[t], pd->qcqcol[t], sign * pd->qcqval[t]);
  }
  for (int t = 0; t < s; t++) {
    int k = p + t;
    double sign = pd->bilinsense[t] == '>' ? -1.0 : 1.0;
    // Single-product constraints continue the numbering after the general quadratic ones: with 3
    // of those, the first product constraint has origin 3.
    pm->qcorig[k] = p + t;
    pm->qcsense[k] = pd->bilinsense[t] == '=' ? '=' : '<';
    pm->qcrhs[k] = sign * pd->bilinrhs[t];
    linear(k, pd->bilinind, pd->bilinval, pd->bilinbeg[t], pd->bilinbeg[t + 1], sign);
    lin += 1;
    pm->qcqbeg[k] = qq;
    product(pd->bilinvar1[t], pd->bilinvar2[t], sign * pd->bilincoef[t]);
  }
  for (int c = 0; c < b.ncone; c++) {
    int k = p + s + c;
    int64_t cb = pd->conebeg[c], ce = pd->conebeg[c + 1];
    pm->qcorig[k] = -1;
    pm->qcsense[k] = '<';
    pm->qcrhs[k] = 0.0;
    pm->qclinbeg[k] = pm->qclinend[k] = lin;
    lin += static_cast<int32_t>(ce - cb);
    pm->qcqbeg[k] = qq;
    // A cone without members stays as the empty constraint 0 ≤ 0; its starts are already set, so
    // the ranges around it remain valid.
    if (ce <= cb) continue;
    int head = pd->coneind[cb];
    // Without t ≥ 0 the quadratic form would also admit the mirrored cone with negative t. The
    // bound is raised in the copy, so copybasics must have run before.
    pm->lb[head] = std::max(pm->lb[head], 0.0);
    product(head, head, -1.0);
    for (int64_t t = cb + 1; t < ce; t++) product(pd->coneind[t], pd->coneind[t], 1.0);
  }
  pm->qclinbeg[total] = lin;
  pm->qcqbeg[total] = qq;
  b.charge(2.0 * b.ncone + static_cast<double>(b.conemem));
  b.charge(2.0 * p + 3.0 * s + 4.0 * p + 3.0 * s);
  b.charge(5.0 * static_cast<double>(lincopied) + 8.0 * static_cast<double>(quadcopied));
  // Needs the closing start at index total, which was written just above.
  for (int k = 0; k < total; k++) pm->qcqend[k] = pm->qcqbeg[k + 1];
  b.charge(2.0 * total);
  return 0;
}

// The spare nodes behind the first nnz are the free nodes, handed
// out in order from the untouched range. The compressed form gets its
// node array, of the same capacity, only when it is first linked.
void chainfree(Build &b) {
  PresolveModel *pm = b.pm;
  PresolveNz *z = pm->nodes;
  pm->freelist = nullptr;
  // Both pointers stay null while there is no node array. The range starts after the source count
  // of nonzeros, so nodes not needed because of dropped tiny entries lie in front of it and are
  // not handed out from here.
  pm->freshnext = z && pm->nodecap > pm->nnz ? z + pm->nnz : nullptr;
  pm->freshend = z && pm->nodecap > pm->nnz ? z + pm->nodecap : nullptr;
  // Charged from the capacity alone, so the compressed form pays the same although it has no nodes
  // yet.
  b.charge(static_cast<double>(pm->nodecap - pm->nnz - 1));
}

// The linked form: nodes laid out row by row, column
// lists in stored order, and the class of the matrix.
int buildlinked(Build &b) {
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  int m = b.m, n = b.n;
  if (b.mode == 1) {
    int rc = prepobjgransetup(b.env, pm, pd, &b.granmarks);
    if (rc) return rc;
  }
  int64_t *pos = b.rowpos;
  int64_t scanned = 0, longest = 0;
  // First pass of a counting sort: the entries of row r are counted at pos[r + 2]. After the
  // prefix sums row r starts at pos[r + 1], and the second pass moves that entry on to the row's
  // end. Row counts 2, 0, 3 give starts 0, 2, 2 and finally pos = 0, 2, 2, 5, so that row r
  // occupies pos[r] up to pos[r + 1].
  for (int j = 0; j < n; j++) {
    int64_t e = pd->vbeg[j] + pd->vlen[j];
    longest = std::max<int64_t>(longest, pd->vlen[j]);
    for (int64_t p = pd->vbeg[j]; p < e; p++)
      if (!tiny(pd->vval[p])) pos[pd->vind[p] + 2]++;
    scanned += pd->vlen[j];
  }
  b.charge(3.0 * static_cast<double>(scanned) + 2.0 * std::max(n, 1));
  for (int r = 0; r < m; r++) pos[r + 2] += pos[r + 1];
  b.charge(m + 1.0);
  int64_t plus = 0, minus = 0, other = 0;
  for (int j = 0; j < n; j++) {
    // tail points at the link to be filled next, first the head and then the last node's
    // nextincol. Entries are thus appended in stored order without a special case for the first
    // one.
    PresolveNz **tail = &pm->colhead[j];
    int64_t e = pd->vbeg[j] + pd->vlen[j];
    for (int64_t p = pd->vbeg[j]; p < e; p++) {
      double a = pd->vval[p];
      if (tiny(a)) continue;
      int r = pd->vind[p];
      PresolveNz *z = &pm->nodes[pos[r + 1]++];
      z->value = a;
      z->row = r;
      z->col = j;
      z->nextincol = nullptr;
      *tail = z;
      tail = &z->nextincol;
      if (a == 1.0) plus++;
      else if (a == -1.0) minus++;
      else other++;
    }
  }
  b.charge(6.0 * static_cast<double>(scanned) + 2.0 * n);
  int64_t links = 0;
  for (int r = 0; r < m; r++) {
    // pos now holds the row boundaries. A row's nodes are neighbours in the array, so linking them
    // needs no search.
    int64_t s = pos[r], e = pos[r + 1];
    pm->rowhead[r] = s < e ? &pm->nodes[s] : nullptr;
    for (int64_t p = s; p < e; p++) pm->nodes[p].nextinrow = p + 1 < e ? &pm->nodes[p + 1] : nullptr;
    if (e > s) links += e - s - 1;
  }
  b.charge(static_cast<double>(links) + 3.0 * m);
  // The class of the matrix.
  pm->matclass = PMC_GENERAL;
  // PMC_PM1EQ asks for coefficients of 1 and -1 only, both present, a column longer than 4 and
  // equations in more than half of the rows: with 10 rows at least 6. PMC_NETWORK asks for columns
  // of at most 2 entries, as many 1 as -1 entries, and nothing but equations. longest comes from
  // the stored lengths, tiny entries included.
  if (plus > 0 && longest > 4) {
    int neq = 0;
    for (int r = 0; r < m; r++) neq += pm->sense[r] == '=';
    b.charge(m);
    if (other == 0 && minus > 0 && m < 2 * neq) pm->matclass = PMC_PM1EQ;
  } else if (other == 0 && longest < 3 && plus == minus) {
    int r = 0;
    while (r < m && pm->sense[r] == '=') r++;
    b.charge(std::min(r + 1, m));
    if (r == m) pm->matclass = PMC_NETWORK;
  }
  // Second half of the work begun by prepobjgransetup at the top; it runs once the lists and the
  // matrix class stand.
  if (b.mode == 1) return prepobjgranfinish(b.env, pm, pd, b.granmarks);
  return 0;
}

// Senses and live counts.
void senses(Build &b) {
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  int m = b.m, n = b.n;
  for (int r = 0; r < m; r++)
    if (pm->sense[r] == '>') pm->sense[r] = '<';
  b.charge(std::max(m, 1));
  // Relies on rowpos holding the row boundaries, as buildlinked leaves them.
  for (int r = 0; r < m; r++) pm->rowcnt[r] = static_cast<int32_t>(b.rowpos[r + 1] - b.rowpos[r]);
  b.charge(2.0 * std::max(m, 1));
  int64_t scanned = 0;
  if (pm->compressed) {
    // The compressed build kept exactly the entries that are not tiny.
    for (int j = 0; j < n; j++) {
      pm->colcnt[j] = pm->collen[j];
      // Adds the source lengths although no entry is read, so both forms are charged the same
      // amount.
      scanned += pd->vlen[j];
    }
  } else {
    for (int j = 0; j < n; j++) {
      int c = 0;
      int64_t e = pd->vbeg[j] + pd->vlen[j];
      for (int64_t p = pd->vbeg[j]; p < e; p++) c += !tiny(pd->vval[p]);
      pm->colcnt[j] = c;
      scanned += pd->vlen[j];
    }
  }
  b.charge(2.0 * static_cast<double>(scanned) + 3.0 * n);
}

// Bounds and costs beyond the presolve's own infinities.
void largevalues(Build &b) {
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  double inf = env->TORV_PAR_INFBOUND, bnd = env->TORV_PAR_PREINFBND, big = env->TORV_PAR_PREINFOBJ;
  int n = b.n;
  // Bounds at or beyond the smaller presolve limit become truly infinite. This comes before the
  // cost test, which then compares against the widened bounds.
  if (inf > bnd) {
    for (int j = 0; j < n; j++) {
      if (pm->lb[j] <= -bnd) pm->lb[j] = -inf;
      if (pm->ub[j] >= bnd) pm->ub[j] = inf;
    }
    b.charge(2.0 * n);
  }
  if (inf > big) {
    // Under minimisation a cost below -big drives a column to its upper bound and one above big to
    // its lower, so the column is fixed there. The test against 100000 leaves out huge and
    // infinite bounds, at which fixing would be meaningless.
    for (int j = 0; j < n; j++) {
      if (pm->obj[j] < -big && pm->ub[j] < 100000) pm->lb[j] = pm->ub[j];
      else if (pm->obj[j] > big && pm->lb[j] > -100000) pm->ub[j] = pm->lb[j];
    }
    b.charge(3.0 * n);
  }
}

// Rows with Lazy value -1 leave a MIP build.
void lazyrows(Build &b) {
  Model *model = b.model;
  PresolveModel *pm = b.pm;
  // lazy is indexed by the rows of model->pdata, so it is used only if that row count matches the
  // one being built.
  if (b.mode != 1 || !model->lazy || model->pdata->numconstrs != b.m) return;
  int64_t nodes = 0;
  for (int r = 0; r < b.m; r++) {
    if (model->lazy[r] != -1) continue;
    pm->nrowsdel++;
    // The nodes stay linked in their row and column lists; col -1 marks them dead. Column counts
    // go down before col is overwritten, since the column is unknown afterwards, and this needs
    // the counts that senses has set.
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col >= 0) pm->colcnt[z->col]--;
      z->col = -1;
      nodes++;
    }
    pm->rowcnt[r] = -2;
  }
  b.charge(3.0 * static_cast<double>(nodes) + b.m);
}

// The columns of the problem data's marked range stay as they
// are (flag 0x800).
void markrange(Build &b) {
  PresolveModel *pm = b.pm;
  const ProblemData *pd = b.pd;
  pm->nmarked = 0;
  // Clipped to the existing columns: a range starting at 3 with length 4 in a model of 5 columns
  // marks columns 3 and 4, and nmarked becomes 2.
  int first = std::max(pd->markbeg, 0), end = std::min(pd->markbeg + pd->marklen, pm->ncols);
  for (int j = first; j < end; j++) {
    pm->colflags[j] |= PCF_MARKED;
    pm->nmarked++;
  }
  b.charge(pm->nmarked);
}

// What the MIP search may take as a known bound on the objective.
void finish(Build &b) {
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  Model *model = b.model;
  pm->globalopt = env->OptimalityTarget != 1;
  double cutoff = 1e100;
  const MipResult *r = model->mipresult;
  // A stored solution supplies the cutoff only when no pool search is on, the parameter does not
  // forbid it and no column is marked. markrange must therefore have run before.
  if (r && r->saved.count > 0 && r->saved.objvals && env->PoolSearchMode == 0 && env->TORV_PAR_NOSOLCUTOFF == 0 &&
      pm->nmarked == 0) {
    // The stored objectives are in minimisation form already.
    double z = r->saved.objvals[0];
    // Slightly below the known value, so only better solutions stay of interest: for z = 100 the
    // margin is 101 * 1e-10, about 1e-8.
    cutoff = z - (1 + std::fabs(z)) * 1e-10;
  } else if (b.mipwork) {
    cutoff = getcutoff(b.mipwork);
  }
  // A user Cutoff can only tighten the value; with no other source the 1e100 from above gives way
  // to it.
  pm->cutoff = std::min(cutoff, env->Cutoff);
}

// Runs the steps in their needed order and returns the first nonzero code. It frees nothing: a
// half-filled pm is left for buildpresolvemodel to release.
int run(Build &b) {
  Env *env = b.env;
  ProblemData *pd = b.pd;
  PresolveModel *pm = b.pm;
  worktimerinitstart(&pm->timer, b.counter, 0);
  pm->model = b.model;
  sources(b);
  header(b);
  if (b.mode == 0) pm->lpsolmode = lpsolmode(b);
  int rc = allocate(b);
  if (!rc) rc = copybasics(b);
  if (!rc) rc = copysos(b);
  if (!rc && b.mode == 1 && b.nsemi > 0) rc = prepsemiconvert(env, pm, pd);
  if (!rc) rc = copyqobj(b);
  if (!rc) rc = copypwl(b);
  if (rc) return rc;
  pm->ngenconstrs = b.ngc;
  if (b.ngc > 0) markallgenconstrvars(b.model, pm);
  markrange(b);
  pm->hasmipwork = b.mipwork ? 1 : 0;
  int moved = 0;
  // When the constraints have been moved, copyqconstrs is skipped and the capacity set in header
  // goes back to 0.
  if ((rc = prepqcmove(env, pm, pd, &moved))) return rc;
  if (moved) pm->qccap = 0;
  else if ((rc = copyqconstrs(b))) return rc;
  if (b.nnl > 0 && (rc = prepcopynlconstrs(env, pm, b.nnl, pd->nlconstrs))) return rc;
  chainfree(b);
  if (pm->compressed) {
    rc = prepbuildarrays(b.model, pd, pm, pm->nnz, pd->vbeg, pd->vlen, pd->vind, pd->vval, b.rowpos,
                         &pm->matclass);
  } else {
    rc = buildlinked(b);
  }
  if (rc) return rc;
  // Comes after either build, because it reads rowpos; lazyrows below in turn lowers the counts
  // set here.
  senses(b);
  largevalues(b);
  if ((rc = createpresolvestacks(env, pm, &pm->stacks))) return rc;
  if (pm->nsemi > 0 && (rc = prepseminegparts(env, pm))) return rc;
  lazyrows(b);
  finish(b);
  return 0;
}

}  // namespace

// On success the caller owns *out and releases it with freepresolvemodel. On failure *out stays
// null and the partial model has already been freed.
int buildpresolvemodel(Model *model, MipWork *mipwork, int mode, WorkCounter *counter, PresolveModel **out) {
  *out = nullptr;
  Env *env = model->env;
  Build b{env, model, currentpdata(model), nullptr, counter, mode};
  b.mipwork = mipwork;
  // The zeroed memory matters: freeing after an early failure depends on arrays not yet taken
  // being null.
  b.pm = envzalloc<PresolveModel>(env, 1);
  if (!b.pm) return 10001;
  int rc = run(b);
  envfreearray(env, b.rowpos);
  envfreearray(env, b.granmarks);
  if (rc) {
    freepresolvemodel(env, &b.pm);
    return rc;
  }
  *out = b.pm;
  return 0;
}

// Makes the substitution factors explicit. In the lean form null arrays stand for factors that are
// all 1.0, so code about to write a factor needs this first. Repeated calls cost nothing, and an
// empty model succeeds without arrays.
int prepmultready(Env *env, PresolveModel *pm) {
  if (pm->multlo && pm->multhi) return 0;
  // Sized by capacity, not by the current number of columns, so columns up to colcap have factors
  // as well.
  int64_t cap = pm->colcap;
  if (cap <= 0) return 0;
  double *lo = envalloc<double>(env, static_cast<size_t>(cap)), *hi = envalloc<double>(env, static_cast<size_t>(cap));
  // One of the two may have succeeded; both are released and pm is left unchanged, so the factors
  // stay implicit.
  if (!lo || !hi) {
    envfreearray(env, lo);
    envfreearray(env, hi);
    return 10001;
  }
  std::fill(lo, lo + cap, 1.0);
  std::fill(hi, hi + cap, 1.0);
  pm->multlo = lo;
  pm->multhi = hi;
  return 0;
}

// Reverse of prepmultready, for the lean form only. The comparison with 1.0 is exact, and a single
// differing factor keeps both arrays, since dropping them would lose it.
void prepmultdrop(Env *env, PresolveModel *pm) {
  if (!prepleanform(pm) || !pm->multlo || !pm->multhi) return;
  int n = pm->ncols;
  for (int j = 0; j < n; j++)
    if (pm->multlo[j] != 1.0 || pm->multhi[j] != 1.0) return;
  envfreep(env, &pm->multlo);
  envfreep(env, &pm->multhi);
}

// Takes and gives are counted, so users may nest: only the first allocates and the last one frees.
// A failed take does not raise the count and needs no matching give.
int prepdscratchtake(Env *env, PresolveModel *pm) {
  if (pm->dscratchlazy && pm->dscratchuse == 0 && !pm->dscratch2) {
    int64_t size = prepscratchsize(pm);
    // The two extra entries match those allocate gives dscratch2 in the linked form.
    if (!take(env, &pm->dscratch2, size + 2) || !take(env, &pm->dscratch0, size)) {
      envfreep(env, &pm->dscratch2);
      envfreep(env, &pm->dscratch0);
      return 10001;
    }
  }
  pm->dscratchuse++;
  return 0;
}

// Must follow each successful take. A surplus call does not push the count below zero, and without
// dscratchlazy the arrays stay until the model is freed.
void prepdscratchgive(Env *env, PresolveModel *pm) {
  if (pm->dscratchuse > 0) pm->dscratchuse--;
  if (pm->dscratchlazy && pm->dscratchuse == 0) {
    envfreep(env, &pm->dscratch2);
    envfreep(env, &pm->dscratch0);
  }
}

// Accepts a null pointer and a partly built model, and clears the caller's pointer at the end.
void freepresolvemodel(Env *env, PresolveModel **ppm) {
  if (!ppm || !*ppm) return;
  PresolveModel *pm = *ppm;
  freepresolvestacks(&pm->stacks, env);
  // Plain arrays owned by the model. One added to PresolveModel must be listed here too, or it
  // leaks.
  void *arrays[] = {pm->rowbeg,    pm->rowlen,    pm->rowind,    pm->rowval,    pm->colbeg,    pm->collen,
                    pm->colind,    pm->colval,    pm->rowcnt,    pm->maxinf,    pm->mininf,    pm->maxrel,
                    pm->minrel,    pm->rhs,       pm->sense,     pm->rowhead,   pm->rowmap,    pm->colcnt,
                    pm->multlo,    pm->multhi,    pm->lb,        pm->ub,        pm->obj,       pm->coltype,
                    pm->colflags,  pm->colhead,   pm->colmap,    pm->semibound, pm->colbyte,   pm->colint,
                    pm->colattint, pm->colattdbl1, pm->colattdbl2, pm->nodes,   pm->zero8,     pm->rowint,
                    pm->iscratch2, pm->iscratch1, pm->iscratch0, pm->dscratch2, pm->dscratch0, pm->marks,
                    pm->accum,     pm->sostype,   pm->sosbeg,    pm->sosend,    pm->sosind,    pm->semicols,
                    pm->qdiag,     pm->qbeg,      pm->qcnt,      pm->qind,      pm->qval,      pm->qcorig,
                    pm->qclinbeg,  pm->qclinend,  pm->qcqbeg,    pm->qcqend,    pm->qcsense,   pm->qcrhs,
                    pm->qclinind,  pm->qclinval,  pm->qcqrow,    pm->qcqcol,    pm->qcqval,    pm->pwlbeg,
                    pm->pwlcnt,    pm->pwlslope,  pm->pwlicept,  pm->pwlbrk,    pm->splitrow,  pm->splitlow,
                    pm->nldaglb,   pm->nldagub};
  for (void *a : arrays) envfree(env, a);
  freeprepnlconstrs(env, pm);
  freeprepnldag(env, pm);
  freeprepcliquetable(env, &pm->cliquetable);
  arenafree(env, &pm->logarena);
  prepfreenzblocks(env, pm);
  // Has to come last, as the calls above still read members of pm.
  envfree(env, pm);
  *ppm = nullptr;
}

}  // namespace tvk
