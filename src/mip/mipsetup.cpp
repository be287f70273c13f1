// The set-up analyses of a MIP record that the search reads as settings
// and structure: the effective levels of the cut families and the other
// options, a lower bound of a quadratic objective from the bounds alone,
// the objective granularity, and the class of every row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// Prepares a MIP record for the search by turning parameters and model data into settings and
// structure stored on it. derivemiplevels resolves the parameters through the cut table, setupqobj
// splits the quadratic objective and bounds it, computeobjgranularity finds the step between
// objective values, and classifymiprows sorts the rows by form. Arrays are allocated into the
// record and stay there, also on a failing return; scratch space lives in MipBuf. The routines
// that can fail return 0 or an error code. derivemiplevels has to run before classifymiprows,
// which may lower one of its levels.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// One row of the cut-level table: the level, its parameter, the value for
// Cuts -1 and those for Cuts 0 to 3.
struct CutRule {
  // Index into the record's levels array, and the key by which cutlevelfrom finds the row.
  int level;
  int32_t Env::*param;
  int automatic;
  int bycuts[4];
};

// With CoverCuts at -1, Cuts 3 gives level 2 and Cuts 0 gives 0; CoverCuts at 1 gives 1 whatever
// Cuts says. Some entries are negative, such as the automatic value of LiftProjectCuts, and are
// stored as they are, so readers of the levels must expect them.
const CutRule cutrules[] = {
    {LVL_COVER, &Env::CoverCuts, 2, {0, 1, 2, 2}},
    {LVL_CLIQUE, &Env::CliqueCuts, 1, {0, 1, 2, 2}},
    {LVL_IMPLIED, &Env::ImpliedCuts, 2, {0, 1, 2, 2}},
    {LVL_PROJIMPLIED, &Env::ProjImpliedCuts, 0, {0, 0, 1, 1}},
    {LVL_DUALIMPLIED, &Env::DualImpliedCuts, 1, {0, 1, 2, 2}},
    {LVL_MIR, &Env::MIRCuts, 1, {0, 1, 2, 2}},
    {LVL_STRONGCG, &Env::StrongCGCuts, 1, {0, 1, 2, 2}},
    {LVL_FLOWCOVER, &Env::FlowCoverCuts, 1, {0, 1, 2, 2}},
    {LVL_MIXING, &Env::MixingCuts, 1, {0, 1, 2, 2}},
    {LVL_KNAPSACK, &Env::MasterKnapsackCuts, 1, {0, 1, 2, 2}},
    {LVL_FLOWPATH, &Env::FlowPathCuts, 1, {0, 1, 2, 2}},
    {LVL_GUBCOVER, &Env::GUBCoverCuts, 1, {0, 1, 2, 2}},
    {LVL_MIPSEP, &Env::MIPSepCuts, 0, {0, 1, 2, 2}},
    {LVL_CUT1, &Env::TORV_PAR_TVKCUT1, 0, {0, 0, 2, 2}},
    {LVL_INFPROOF, &Env::InfProofCuts, 2, {0, 1, 2, 2}},
    {LVL_RLT, &Env::RLTCuts, 1, {0, 1, 2, 2}},
    {LVL_RELAXLIFT, &Env::RelaxLiftCuts, 1, {0, 1, 2, 2}},
    {LVL_BQP, &Env::BQPCuts, 1, {0, 1, 2, 2}},
    {LVL_PSD, &Env::PSDCuts, 1, {0, 1, 2, 2}},
    {LVL_LIFTPROJECT, &Env::LiftProjectCuts, -1, {0, 1, 2, 2}},
    {LVL_SYMM, &Env::TORV_PAR_SYMMCUT, 1, {0, 1, 2, 2}},
    {LVL_WEAKSYMM, &Env::TORV_PAR_WEAKSYMMCUTS, 1, {0, 1, 2, 2}},
    {LVL_PAIRVAR, &Env::TORV_PAR_PAIRVARCUT, 1, {0, 1, 2, 2}},
    {LVL_WIDESPLIT, &Env::TORV_PAR_WIDESPLITCUTS, 1, {0, 1, 2, 2}},
    {LVL_SUBMIP, &Env::SubMIPCuts, 0, {0, 0, 1, 1}},
    {LVL_RELSUBMIP, &Env::TORV_PAR_RELSUBMIPCUTS, 1, {0, 1, 2, 2}},
    {LVL_ZEROHALF, &Env::ZeroHalfCuts, 1, {0, 1, 2, 2}},
    {LVL_MODK, &Env::ModKCuts, 1, {0, 1, 2, 2}},
    {LVL_NETWORK, &Env::NetworkCuts, 1, {0, 1, 2, 2}},
    {LVL_GOMORYPASSES, &Env::GomoryPasses, -1, {0, -1, 5, -3}},
};

// Value of one column's part of the objective at t. The factor 0.5 follows the convention that the
// quadratic part is half of x'Qx.
double ftval(double q, double c, double t) { return 0.5 * q * t * t + c * t; }

}  // namespace

// A family's own parameter wins when it is not negative; otherwise Cuts picks the column of the
// table. A Cuts value outside 0 to 3 counts as automatic, which also keeps the index in range. A
// level without a row returns its negative parameter unchanged.
int cutlevelfrom(int level, int param, int cuts) {
  if (param >= 0) return param;
  for (const CutRule &r : cutrules)
    if (r.level == level) return cuts < 0 || cuts > 3 ? r.automatic : r.bycuts[cuts];
  return param;
}

// Copies the settings once, so the search reads the record rather than the environment; a
// parameter changed later has no effect until this runs again.
void derivemiplevels(MipWork *w) {
  Env *env = mipenv(w);
  for (const CutRule &r : cutrules) w->levels[r.level] = cutlevelfrom(r.level, env->*r.param, env->Cuts);
  w->levels[LVL_CUTAGGPASSES] = env->CutAggPasses;
  w->levels[LVL_CUTLIFT] = std::max(env->TORV_PAR_CUTLIFT, 0);
  w->levels[LVL_VARBRANCH] = env->VarBranch;
  w->levels[LVL_SBMAXITERS] = env->TORV_PAR_SBMAXITERS;
  // Symmetry handling is dropped unless DualReductions is exactly 1, and the presolve passes for
  // it are dropped in a sub-MIP.
  w->levels[LVL_SYMMETRY] = env->DualReductions == 1 ? env->Symmetry : 0;
  w->levels[LVL_PRESYMM] = env->submiplevel != 0 ? 0 : env->TORV_PAR_PRESYMMPASSES;
  // Zero switches it off. Otherwise an OutputFlag of exactly 1 gives 2, and any other value,
  // higher ones included, gives 1.
  w->levels[LVL_SOLREDUCTION] = env->TORV_PAR_SOLREDUCTION == 0 ? 0 : env->OutputFlag == 1 ? 2 : 1;
  w->levels[LVL_INFPROOFMODE] = env->TORV_PAR_INFPROOF;
  w->prequad = env->PreQLinearize;
  w->qobjtoconstr = env->TORV_PAR_QOBJTOCONSTR;
  w->quad = env->Quad;
  w->miqcp[0] = env->MIQCPMethod;
  w->miqcp[1] = 0;
  w->fixqcp = env->TORV_PAR_FIXQCPUSEPRETRANSLP;
  w->pooling = env->PoolSearchMode;
  w->tolerances[0] = env->FeasibilityTol;
  w->tolerances[1] = env->OptimalityTol;
  w->tolerances[2] = env->MarkowitzTol;
  w->dealcount = 50.0;
  // These two become plain flags, so a negative automatic setting counts as on.
  w->disagg = env->TORV_PAR_DISAGGLPWORK != 0 ? 1 : 0;
  w->fixedcharge = env->TORV_PAR_FIXEDCHARGE != 0 ? 1 : 0;
}

// Builds the diagonal and the symmetric off-diagonal rows, then sums the minimum of each term over
// the column bounds. The terms are minimised apart from each other, so the sum is a valid lower
// bound but need not be reached. Returning 0 with rootbound still at -1e100 means that no finite
// bound was found; the matrix is kept all the same.
int setupqobj(MipWork *w) {
  const ProblemData *pd = w->model->pdata;
  w->rootbound = -1e100;
  if (pd->numqnz <= 0) return 0;
  Env *env = mipenv(w);
  int n = pd->numvars;
  w->qdiag = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!w->qdiag) return OOM;
  int off = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    // Repeated diagonal entries add up here. Repeated off-diagonal pairs are only counted, and
    // stay separate entries in the rows below.
    if (pd->qrow[t] == pd->qcol[t]) w->qdiag[pd->qrow[t]] += pd->qval[t];
    else off++;
  }
  if (off > 0) {
    w->qstart = envzalloc<int64_t>(env, static_cast<size_t>(n) + 1);
    w->qindex = envalloc<int32_t>(env, 2 * static_cast<size_t>(off));
    w->qvalue = envalloc<double>(env, 2 * static_cast<size_t>(off));
    if (!w->qstart || !w->qindex || !w->qvalue) return OOM;
    for (int t = 0; t < pd->numqnz; t++)
      if (pd->qrow[t] != pd->qcol[t]) {
        // Counts go one slot to the right, so the running sum turns them into row starts: row
        // lengths 2 and 1 give starts 0, 2 and 3.
        w->qstart[pd->qrow[t] + 1]++;
        w->qstart[pd->qcol[t] + 1]++;
      }
    for (int j = 0; j < n; j++) w->qstart[j + 1] += w->qstart[j];
    // Write positions per row, kept apart so that qstart still holds the starts after filling.
    MipBuf<int64_t> fill(env);
    if (!fill.alloc(static_cast<size_t>(n), 0)) return OOM;
    for (int j = 0; j < n; j++) fill[j] = w->qstart[j];
    for (int t = 0; t < pd->numqnz; t++) {
      int i = pd->qrow[t], j = pd->qcol[t];
      if (i == j) continue;
      // Each pair is stored in both rows with half its value: an entry of 6 at (0, 2) becomes 3 in
      // row 0 and 3 in row 2. The two halves together give the same objective as the single entry.
      w->qindex[fill[i]] = j;
      w->qvalue[fill[i]++] = 0.5 * pd->qval[t];
      w->qindex[fill[j]] = i;
      w->qvalue[fill[j]++] = 0.5 * pd->qval[t];
    }
  }
  // The bound from the bounds alone, with TORV_PAR_INFBOUND as infinity.
  double L = env->TORV_PAR_INFBOUND;
  const double *lb = pd->lb, *ub = pd->ub;
  auto fin = [&](int j) { return lb[j] > -L && ub[j] < L; };
  double r = pd->objcon;
  for (int t = 0; t < pd->numqnz; t++) {
    int i = pd->qrow[t], j = pd->qcol[t];
    if (i == j) continue;
    // A product can fall without limit if one of its columns is unbounded, so a single infinite
    // bound ends the attempt.
    if (!fin(i) || !fin(j)) return 0;
    double q = pd->qval[t];
    // A product of two columns takes its minimum over a box at a corner. With q = 2, i in [-1, 3]
    // and j in [0, 2], the smallest corner is 2 * -1 * 2 = -4, which adds -2.
    r += 0.5 * std::min({q * lb[i] * lb[j], q * ub[i] * lb[j], q * lb[i] * ub[j], q * ub[i] * ub[j]});
  }
  for (int j = 0; j < n; j++) {
    double q = w->qdiag[j], c = pd->obj[j], l = lb[j], u = ub[j];
    bool lf = l > -L, uf = u < L;
    // A linear term needs only the bound its cost pulls towards. A column with zero cost adds
    // nothing, even when it is free.
    if (q == 0.0) {
      if (c > 0) {
        if (!lf) return 0;
        r += c * l;
      } else if (c < 0) {
        if (!uf) return 0;
        r += c * u;
      }
    } else if (q > 0) {
      // Lowest point of the convex parabola. For q = 2 and c = -5 it is 2.5 with value -6.25; an
      // integer column can do no better than its neighbours 2 and 3, both -6, which gives the
      // tighter bound.
      double v = -c / q;
      if (v > l && v < u) {
        char t = pd->vtype ? pd->vtype[j] : 'C';
        double f = std::floor(v);
        r += t == 'C' ? ftval(q, c, v) : std::min(ftval(q, c, f), ftval(q, c, f + 1));
      } else {
        if (!lf && !uf) return 0;
        // With the lowest point outside the interval, the minimum lies at an end. An infinite end
        // is passed over in favour of the finite one.
        r += !lf ? ftval(q, c, u) : !uf ? ftval(q, c, l) : std::min(ftval(q, c, l), ftval(q, c, u));
      }
    } else {
      // A concave term has its minimum at an end and falls without limit towards an infinite one,
      // so both must be finite.
      if (!lf || !uf) return 0;
      r += std::min(ftval(q, c, l), ftval(q, c, u));
    }
  }
  w->rootbound = r;
  return 0;
}

// Finds a step such that objective values of integer solutions differ by multiples of it. The
// result is 0 when no step is known and -1e100 when no coefficient exceeds the tolerance, so
// readers must test the sign before dividing.
int computeobjgranularity(MipWork *w) {
  Env *env = mipenv(w);
  const ProblemData *pd = w->model->pdata;
  w->objgran = 0.0;
  if (env->TORV_PAR_OBJGCD == 0) return 0;
  const char *types = w->vtypealt ? w->vtypealt : w->vtype;
  int n = pd->numvars;
  MipBuf<double> vals(env);
  // Each column and each quadratic entry adds at most one value, so this size cannot be exceeded.
  if (!vals.alloc(static_cast<size_t>(n) + static_cast<size_t>(pd->numqnz), 0.0)) return OOM;
  size_t nv = 0;
  int continuous = 0;
  double cmax = 0.0;
  for (int j = 0; j < n; j++) {
    double c = std::fabs(pd->obj[j]);
    if (c <= 1e-10) continue;
    if (types[j] == 'C') {
      continuous++;
      continue;
    }
    vals[nv++] = c;
    cmax = std::max(cmax, c);
  }
  // Counts the linear costs alone, before quadratic values join the list; -1 says that a
  // continuous column has a cost.
  w->objintcount = continuous > 0 ? -1 : static_cast<int32_t>(nv);
  for (int t = 0; t < pd->numqnz; t++) {
    double q = std::fabs(pd->qval[t]);
    if (q <= 1e-10) continue;
    // A product with a continuous column can take any value, so the step stays 0 and the parent's
    // and presolve's steps are not tried either.
    if (types[pd->qrow[t]] == 'C' || types[pd->qcol[t]] == 'C') return 0;
    // Halved because the objective holds half of each entry: costs 6 and 10 with an entry of 8
    // give the values 6, 10 and 4, and a step of 2.
    vals[nv++] = 0.5 * q;
    cmax = std::max(cmax, 0.5 * q);
  }
  // Costs of continuous columns leave the coefficients no step of their
  // own; the parent's step and presolve's hint may still hold one.
  double g = 0.0;
  if (continuous == 0) {
    if (nv == 0) {
      w->objgran = -1e100;
      return 0;
    }
    g = nv == 1 ? vals[0] : gcddblvec(static_cast<int>(nv), vals.p);
    // A divisor this small against the largest coefficient is treated as rounding noise. With cmax
    // 1e6 and a tolerance of 1e-5, steps up to 10 are dropped. A single coefficient is its own
    // step and is exempt.
    if (nv > 1 && g <= cmax * env->IntFeasTol) g = 0.0;
  }
  // A parent's coarser step still holds when the constants differ by a
  // multiple of it.
  if (w->parent && w->parent->objgran > g) {
    double P = w->parent->objgran;
    double q = (pd->objcon - w->parent->model->pdata->objcon) / P;
    if (std::fabs(q - std::round(q)) <= 1e-10) g = P;
  }
  // Presolve's step, found before its reductions hid which continuous
  // columns integer ones define, holds when its offset lies on the lattice
  // of this objective constant.
  if (pd->objgran > g) {
    double q = (pd->objcon - pd->objgranoff) / pd->objgran;
    if (std::fabs(q - std::round(q)) <= 1e-10) g = pd->objgran;
  }
  w->objgran = g;
  return 0;
}

// Walks each row once to gather its activity range and column types, packs the findings into the
// bits of rowclass, then counts the row under the first matching class. The class number itself is
// not stored. Rows with a sense other than '=' are read as at most b.
int classifymiprows(MipWork *w, WorkCounter *) {
  Env *env = mipenv(w);
  ProblemData *pd = w->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  const RowMatrix *rm = nullptr;
  if (m > 0) {
    int rc = getrowmatrix(env, pd, &rm);
    if (rc) return rc;
    // A null matrix without an error code is reported as lack of memory, since the loop below
    // would read through it.
    if (!rm) return OOM;
  }
  w->rowminabs = envalloc<double>(env, static_cast<size_t>(m) + 1);
  w->rowmaxabs = envalloc<double>(env, static_cast<size_t>(m) + 1);
  w->rowclass = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  if (!w->rowminabs || !w->rowmaxabs || !w->rowclass) return OOM;
  // Partner literals: the binary literal that switches a column off. A
  // plain literal (binary at 0) is kind 1, a complemented one kind 0.
  MipBuf<int32_t> partner(env), kind(env), back(env);
  if (!partner.alloc(static_cast<size_t>(n), -1) || !kind.alloc(static_cast<size_t>(n), 0) ||
      !back.alloc(static_cast<size_t>(n), -1))
    return OOM;
  if (int rc = findonoffbins(w, nullptr, partner.p, nullptr, back.p, nullptr)) return rc;
  // A partner number of n or more stands for a complemented literal. Columns without a partner
  // also get 0, so kind has meaning only together with partner.
  for (int j = 0; j < n; j++) kind[j] = partner[j] >= 0 && partner[j] < n ? 1 : 0;
  const double *lb = getgloballb(w), *ub = getglobalub(w);
  const char *vt = w->vtype;
  std::memset(w->rowclasscounts, 0, sizeof w->rowclasscounts);
  w->rowclassplain = 0;
  w->eqrows = 0;
  int allequal = 1;
  for (int i = 0; i < m; i++) {
    int64_t b0 = rm->rowbeg[i], b1 = rm->rowend[i];
    const int32_t *ind = rm->rowind;
    const double *val = rm->rowval;
    double b = pd->rhs[i];
    bool eq = pd->sense[i] == '=';
    // minact and maxact bound the row's activity over the global bounds; mn and mx are its
    // smallest and largest absolute coefficients.
    double minact = 0.0, maxact = 0.0, mn = 1e100, mx = 0.0;
    int pos = 1, neg = 1, allb = 1, anyb = 0, anyi = 0, anyc = 0, neglb = 0, posub = 0, allpart = 1, allkind = 1;
    int nbin = 0, binpos = -1;
    for (int64_t k = b0; k < b1; k++) {
      int j = ind[k];
      double a = val[k];
      double aa = std::fabs(a);
      mn = std::min(mn, aa);
      mx = std::max(mx, aa);
      if (a > 0) {
        neg = 0;
        minact += a * lb[j];
        maxact += a * ub[j];
      } else {
        pos = 0;
        minact += a * ub[j];
        maxact += a * lb[j];
      }
      char t = vt[j];
      allb &= t == 'B';
      anyb |= t == 'B';
      anyi |= t == 'I';
      anyc |= t == 'C';
      neglb |= lb[j] < 0;
      posub |= ub[j] > 0;
      allpart &= partner[j] >= 0;
      // The partner's kind says which literal the column pairs with: a
      // kind of 1 matches a positive coefficient, any other a negative one.
      allkind &= t == 'B' && partner[j] >= 0 && ((kind[j] == 1) == (a > 0));
      // An integer column with bounds in {0, 1} counts as binary here, fixed ones included. This
      // feeds the single-binary test only; the all-binary bit asks for type 'B'.
      bool isbin = t == 'B' || (t == 'I' && lb[j] >= 0 && ub[j] <= 1 && (lb[j] == 0 || lb[j] == 1) &&
                                (ub[j] == 0 || ub[j] == 1));
      if (isbin) {
        nbin++;
        binpos = static_cast<int>(k);
      }
    }
    int len = static_cast<int>(b1 - b0);
    int32_t bits = 0;
    if (len == 0) {
      mn = 1e100;
      mx = 0.0;
    }
    w->rowminabs[i] = mn;
    w->rowmaxabs[i] = mx;
    // The amount by which the row can be exceeded. At zero or below, the bounds alone satisfy an
    // inequality.
    double slack = maxact - b;
    if (len > 0 && pos) bits |= 1 << 0;
    if (len > 0 && neg) bits |= 1 << 1;
    if (len > 0 && mx - mn <= 1e-10) bits |= 1 << 2;
    if (len > 0 && allb) bits |= 1 << 3;
    if (anyb) bits |= 1 << 4;
    if (anyi) bits |= 1 << 5;
    if (anyc) bits |= 1 << 6;
    if (anyc && (anyb || anyi)) bits |= 1 << 7;
    if (neglb) bits |= 1 << 8;
    if (posub) bits |= 1 << 9;
    if (len > 0 && allpart) bits |= 1 << 10;
    if (len > 0 && allkind) bits |= 1 << 11;
    // The packing and covering forms need a row that can be violated, has equal absolute
    // coefficients and holds no continuous column.
    bool base = slack > 1e-10 && (bits & (1 << 2)) && !(bits & (1 << 6));
    // Zero means that one step up from the smallest activity reaches b. For x + y + z <= 1 on
    // binaries it is 0 - 1 + 1 = 0, so at most one may be set: bit 15.
    double lead = minact - b + mn;
    if (base && std::fabs(lead) <= 1e-10) bits |= 1 << 15;
    // One step down from the largest activity is enough to satisfy the row. For -x - y - z <= -1
    // the slack is 1 and mn is 1, so at least one must be set: bit 16. x + y <= 1 gets both bits.
    if (base && lead <= 1e-10 && slack - mn <= 1e-10) bits |= 1 << 16;
    // An equality of either form gets both bits and also bit 17, its own mark.
    if (eq && (bits & ((1 << 15) | (1 << 16)))) bits |= (1 << 15) | (1 << 16) | (1 << 17);
    // Repeats bits 15 to 17 as 12 to 14 when all columns are binary, so bits 15 to 17 must be
    // final by now.
    if (bits & (1 << 3)) bits |= ((bits >> 15) & 7) << 12;
    if (!eq) {
      for (int64_t k = b0; k < b1; k++)
        if (vt[ind[k]] != 'C' && std::fabs(val[k]) >= slack - 1e-6) {
          bits |= 1 << 18;
          break;
        }
      if (nbin == 1 && len >= 2) {
        double a = val[binpos], rest = 0.0;
        // Largest activity of the other columns. If it fits under b with the binary at 0, bit 20
        // is set; if it fits once the binary is 1, bit 19 is. For x - 10y <= 0 with x up to 10,
        // rest is 10 and 10 <= 0 + 10 sets bit 19.
        for (int64_t k = b0; k < b1; k++)
          if (k != binpos) rest += val[k] > 0 ? val[k] * ub[ind[k]] : val[k] * lb[ind[k]];
        if (a > 0 && rest <= b + 1e-13) bits |= 1 << 20;
        if (a < 0 && rest <= b + std::fabs(a) + 1e-13) bits |= 1 << 19;
      }
    }
    w->rowclass[i] = bits;
    if (eq) w->eqrows++;
    if (!(bits & (1 << 2))) allequal = 0;
    auto has = [&](int bit) { return (bits >> bit) & 1; };
    int cls = -1;
    // The order matters, since a row often has several of these bits and the first match decides.
    // The single-binary forms come before the packing and covering ones, and the general types
    // come last.
    if (has(19) || has(20)) cls = 18;
    else if (has(14)) cls = 0;
    else if (has(12)) {
      // Two binaries with opposite signs and a right side of 0, as in x - y <= 0, state an
      // implication and are counted apart from other packing rows.
      bool pair = len == 2 && b == 0.0 && val[b0] * val[b0 + 1] < 0;
      cls = pair ? 4 : 2;
    } else if (has(13)) cls = 1;
    else if (has(11)) cls = eq ? 14 : 13;
    else if (has(2) && has(3)) cls = eq ? 11 : 3;
    else if (has(3)) cls = eq ? 15 : 5;
    else if (has(17)) cls = 6;
    else if (has(15)) cls = 8;
    else if (has(16)) cls = 7;
    else if (has(2) && !has(6)) cls = eq ? 12 : 9;
    else if (has(18)) cls = 17;
    else if (has(5) && !has(6)) cls = eq ? 16 : 10;
    else if (has(7)) cls = 19;
    if (cls >= 0) w->rowclasscounts[cls]++;
    else w->rowclassplain++;
  }
  // With equal coefficients in every row the family is switched off, unless the user set its own
  // parameter. An empty row lacks bit 2 and prevents this; a model without rows does not.
  if (allequal && env->MasterKnapsackCuts == -1) w->levels[LVL_KNAPSACK] = 0;
  return 0;
}

}  // namespace tvk
