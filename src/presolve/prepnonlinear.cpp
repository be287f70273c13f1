// The nonlinear step of the MIP presolve: bounds propagated through the
// function constraints, power constraints with exponents 0, 1, 2 and -1
// turned into fixings, rows and quadratic constraints, wide arguments of
// the trigonometric functions reduced to one period, constraints that hold
// on the whole box removed, and every row and quadratic constraint written
// in '<' form.
#include <cmath>

#include "env/env.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int OOM = 10001;

// y sense' 0 for the sense of y (sense) f with both sides moved to the
// left: '<' stays, '>' flips the signs.
double sign(char sense) { return sense == '>' ? -1.0 : 1.0; }
char rowsense(char sense) { return sense == '=' ? '=' : '<'; }

struct NlStep {
  Env *env;
  PresolveModel *pm;
  double tol;
  double inf;

  void push(int j) {
    if (pm->stacks) preppushcol(pm->stacks, j);
  }

  // Moves column j to [lo, hi] with the activities of its rows.
  void setbounds(int j, double lo, double hi) {
    double oldlo = pm->lb[j], oldhi = pm->ub[j];
    if (lo == oldlo && hi == oldhi) return;
    if (pm->compressed) prepupdateactivityarr(pm, j, oldlo, oldhi, lo, hi, inf);
    else prepupdateactivity(pm, j, oldlo, oldhi, lo, hi, inf);
    pm->lb[j] = lo;
    pm->ub[j] = hi;
    push(j);
  }

  int infeasible(int j) {
    pm->verdict[0] = j;
    return 3;
  }

  // Applies a propagated pair [lo, hi] to column j: each bound that
  // improves by more than 1e-6 and is finite enough to mean something; a
  // crossing within the tolerance is moved onto the opposite bound.
  void apply(int j, double lo, double hi) {
    double nlo = pm->lb[j], nhi = pm->ub[j];
    if (hi < nhi - 1e-6 && (hi < 1e20 || nhi < 1e30)) {
      nhi = hi < nlo && hi >= nlo - tol ? nlo : hi;
      ++pm->nbndtight;
    }
    if (lo > nlo + 1e-6 && (lo > -1e20 || nlo > -1e30)) {
      nlo = lo > nhi && lo <= nhi + tol ? nhi : lo;
      ++pm->nbndtight;
    }
    setbounds(j, nlo, nhi);
  }

  // A new linear row over up to three entries (column -1 ends the list).
  int addrow(const int *cols, const double *vals, int n, char sense, double rhs) {
    int r = pm->nrows;
    if (int rc = prepgrowrows(env, pm, 1)) return rc;
    pm->sense[r] = sense;
    pm->rhs[r] = rhs;
    for (int t = 0; t < n; ++t) {
      if (int rc = prepaddnz(env, pm, r, cols[t], nullptr, vals[t])) return rc;
      push(cols[t]);
    }
    int32_t row = r;
    prepcomputeactivity(pm, env, 1, &row);
    return 0;
  }

  // A new quadratic constraint linv x_linj + qv x_qi x_qj (sense) rhs; no
  // linear term when linj < 0.
  int addqconstr(int linj, double linv, int qi, int qj, double qv, char sense, double rhs) {
    int t = pm->nqc;
    if (int rc = prepaddqconstrs(env, pm, 1)) return rc;
    int nl = linj >= 0 ? 1 : 0;
    int64_t L = pm->qclinbeg[t], Q = pm->qcqbeg[t];
    // The linear room keeps one entry per product more, as the clean-up of
    // fixed columns expects.
    int64_t needl = L + nl + 1, needq = Q + 1;
    if (int rc = prepgrowqcterms(env, pm, needl, needq)) return rc;
    if (nl) {
      pm->qclinind[L] = linj;
      pm->qclinval[L] = linv;
    }
    pm->qcqrow[Q] = std::min(qi, qj);
    pm->qcqcol[Q] = std::max(qi, qj);
    pm->qcqval[Q] = qv;
    pm->qclinend[t] = static_cast<int32_t>(L + nl);
    pm->qclinbeg[t + 1] = static_cast<int32_t>(needl);
    pm->qcqend[t] = static_cast<int32_t>(Q + 1);
    pm->qcqbeg[t + 1] = static_cast<int32_t>(needq);
    pm->qcsense[t] = sense;
    pm->qcrhs[t] = rhs;
    if (linj >= 0) push(linj);
    push(qi);
    push(qj);
    prepcharge(pm, 15);
    return 0;
  }

  // The quadratic-constraint bits of every column from the constraints.
  void rebuildqcflags() {
    for (int j = 0; j < pm->ncols; ++j) pm->colflags[j] &= ~(PCF_QCQUAD | PCF_QCLIN);
    for (int t = 0; t < pm->nqc; ++t) {
      for (int p = pm->qclinbeg[t]; p < pm->qclinend[t]; ++p) pm->colflags[pm->qclinind[p]] |= PCF_QCLIN;
      for (int p = pm->qcqbeg[t]; p < pm->qcqend[t]; ++p) {
        pm->colflags[pm->qcqrow[p]] |= PCF_QCQUAD;
        pm->colflags[pm->qcqcol[p]] |= PCF_QCQUAD;
      }
    }
    prepcharge(pm, 4.0 * pm->nqc);
  }

  // The nonlinear bit of every column from the records and the DAG.
  void remark() {
    for (int j = 0; j < pm->ncols; ++j) pm->colflags[j] &= ~PCF_NONLINEAR;
    marknlconstrcols(pm->nnlconstrs, pm->nlconstrs, pm->colflags);
    if (pm->nldag) nldagmarkcols(pm->nldag, pm->colflags, pm->workcounter ? &pm->workcounter->work : nullptr, pm->workscale);
  }

  // Frees the records marked in gone; the others keep their order.
  void droprecords(const char *gone) {
    int kept = 0;
    for (int k = 0; k < pm->nnlconstrs; ++k) {
      if (gone[k]) {
        freenlconstr(env, &pm->nlconstrs[k]);
        ++pm->nnlconstrdel;
      } else {
        pm->nlconstrs[kept++] = pm->nlconstrs[k];
      }
    }
    pm->nnlconstrs = kept;
    remark();
  }

  int propagate();
  int powers(int restarts, int second);
  int trigarguments();
  int redundant();
  void normalisesenses();
};

int NlStep::propagate() {
  for (int k = 0; k < pm->nnlconstrs; ++k) {
    const NlConstr *rec = pm->nlconstrs[k];
    prepcharge(pm, 5);
    int x = nlconstrargvar(rec), y = nlconstrresvar(rec);
    if (x < 0) continue;
    double ly = pm->lb[y], uy = pm->ub[y], lx = pm->lb[x], ux = pm->ub[x];
    int bad = 0;
    if (int rc = propagatenlconstr(env, rec, pm->coltype, &ly, &uy, &lx, &ux, &bad)) return rc;
    if (bad) return infeasible(uy < ly - tol ? y : x);
    apply(y, ly, uy);
    if (x != y) apply(x, lx, ux);
  }
  return 0;
}

int NlStep::powers(int restarts, int second) {
  if (env->TORV_PAR_POWTOSQR == 0 || pm->compressed) return 0;
  const int n = pm->nnlconstrs;
  EnvBuf<char> gone;
  if (!gone.make(env, n)) return OOM;
  int replaced = 0, newqc = 0;
  for (int k = 0; k < n; ++k) {
    NlConstr *rec = pm->nlconstrs[k];
    prepcharge(pm, 3);
    int type = 0, y = -1, x = -1;
    char sense = '=';
    double a = 0;
    getnlconstrdata(rec, &type, &sense, &y, &x, &a, nullptr, nullptr);
    if (type != FT_POW) continue;
    double lx = pm->lb[x], ux = pm->ub[x];
    bool zero = std::fabs(a) <= 1e-10, one = std::fabs(a - 1) <= 1e-10, two = std::fabs(a - 2) <= 1e-10;
    bool inverse = std::fabs(a + 1) <= 1e-10 && restarts == 0 && second == 0 &&
                   ((lx >= 0 && ux <= 1e20) || (lx >= -1e20 && ux <= 0));
    if (!zero && !one && !two && !inverse) continue;
    gone[k] = 1;
    ++replaced;
    prepcharge(pm, 2);
    const double s = sign(sense);
    if (zero) {
      // y (sense) 1: a fixing for '=', one bound otherwise.
      double lo = pm->lb[y], hi = pm->ub[y];
      if ((sense != '>' && lo > 1 + tol) || (sense != '<' && hi < 1 - tol)) return infeasible(y);
      if (sense != '>') hi = std::min(hi, 1.0);
      if (sense != '<') lo = std::max(lo, 1.0);
      if (lo > hi) lo = hi = 1.0;
      setbounds(y, lo, hi);
    } else if (one) {
      // y (sense) x as a row y - x (sense) 0.
      if (x == y) continue;
      const int cols[] = {y, x};
      const double vals[] = {s, -s};
      if (int rc = addrow(cols, vals, 2, rowsense(sense), 0.0)) return rc;
      prepcharge(pm, 4);
    } else if (two) {
      // y (sense) x^2 as y - x x (sense) 0.
      if (int rc = addqconstr(y, s, x, x, -s, rowsense(sense), 0.0)) return rc;
      ++newqc;
    } else {
      // y (sense) 1/x as x y (sense') 1: multiplying by a negative x turns
      // an inequality round.
      char t = sense;
      if (ux <= 0 && t != '=') t = t == '<' ? '>' : '<';
      const double ts = sign(t);
      if (int rc = addqconstr(-1, 0, x, y, ts, rowsense(t), ts)) return rc;
      ++newqc;
    }
  }
  if (replaced == 0) return 0;
  droprecords(gone.get());
  if (newqc > 0) rebuildqcflags();
  return 0;
}

int NlStep::trigarguments() {
  if (env->TORV_PAR_HANDLEBIGARGTRIG == 0 || env->OptimalityTarget == 1 || pm->compressed) return 0;
  const int n = pm->nnlconstrs;
  // One reduction per argument column and family (sine and cosine share
  // theirs, tangents have their own): the reduced column, or -1.
  EnvBuf<int32_t> argcol, family, reduced;
  if (!argcol.make(env, n) || !family.make(env, n) || !reduced.make(env, n)) return OOM;
  int nred = 0;
  bool changed = false;
  for (int k = 0; k < n; ++k) {
    NlConstr *rec = pm->nlconstrs[k];
    prepcharge(pm, 3);
    int type = nlconstrtype(rec);
    if (type != FT_SIN && type != FT_COS && type != FT_TAN) continue;
    const int fam = type == FT_TAN ? 1 : 0;
    const int x = nlconstrargvar(rec);
    const double lx = pm->lb[x], ux = pm->ub[x];
    const double wide = fam ? 15.707963268048966 : 62.831853071895864;
    if (std::fabs(lx) <= wide && std::fabs(ux) <= wide) continue;
    int r = -2;
    for (int t = 0; t < nred && r == -2; ++t)
      if (argcol[t] == x && family[t] == fam) r = reduced[t];
    if (r == -2) {
      prepcharge(pm, 5);
      const double p = fam ? PI : 2 * PI, shift = fam ? PI / 2 : 0;
      auto period = [&](double v) {
        if (std::fabs(v) >= 1e30) return v < 0 ? -inf : inf;
        double q = std::floor((v + shift) / p);
        return std::fabs(q) >= 1e30 ? (q < 0 ? -inf : inf) : q;
      };
      const double kl = period(lx), ku = period(ux);
      r = -1;
      if (kl != 0 || ku != 0) {
        r = pm->ncols;
        if (int rc = prepgrowcols(env, pm, 2)) return rc;
        const int kcol = r + 1;
        pm->lb[r] = fam ? -1.5707963266948965 : 0.0;
        pm->ub[r] = fam ? 1.5707963266948965 : 2 * PI;
        pm->lb[kcol] = kl;
        pm->ub[kcol] = ku;
        if (pm->coltype) {
          pm->coltype[kcol] = 'I';
          ++pm->nintcols;
        }
        const int cols[] = {r, kcol, x};
        const double vals[] = {1.0, p, -1.0};
        if (int rc = addrow(cols, vals, 3, '=', 0.0)) return rc;
        prepcharge(pm, 12);
      }
      argcol[nred] = x;
      family[nred] = fam;
      reduced[nred++] = r;
    }
    if (r >= 0) {
      setnlconstrargvar(rec, r);
      changed = true;
    }
  }
  if (changed) remark();
  return 0;
}

int NlStep::redundant() {
  const int n = pm->nnlconstrs;
  EnvBuf<char> gone;
  if (!gone.make(env, n)) return OOM;
  int removed = 0;
  for (int k = 0; k < n; ++k) {
    const NlConstr *rec = pm->nlconstrs[k];
    prepcharge(pm, 3);
    if (!nlconstrfeasible(env, rec, pm->lb, pm->ub, nullptr)) continue;
    gone[k] = 1;
    ++removed;
    push(nlconstrresvar(rec));
    if (nlconstrargvar(rec) >= 0) push(nlconstrargvar(rec));
  }
  if (removed > 0) droprecords(gone.get());
  return 0;
}

void NlStep::normalisesenses() {
  // The compressed form holds every row as '<' or '=' already.
  for (int r = 0; !pm->compressed && r < pm->nrows; ++r) {
    if (pm->rowcnt[r] < 0 || pm->sense[r] != '>') continue;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) z->value = -z->value;
    pm->rhs[r] = -pm->rhs[r];
    pm->sense[r] = '<';
    int32_t row = r;
    prepcomputeactivity(pm, env, 1, &row);
    prepcharge(pm, 2.0 + (pm->rowcnt[r] > 0 ? pm->rowcnt[r] : 0));
  }
  for (int t = 0; t < pm->nqc; ++t) {
    if (pm->qcsense[t] != '>') continue;
    for (int p = pm->qclinbeg[t]; p < pm->qclinend[t]; ++p) pm->qclinval[p] = -pm->qclinval[p];
    for (int p = pm->qcqbeg[t]; p < pm->qcqend[t]; ++p) pm->qcqval[p] = -pm->qcqval[p];
    pm->qcrhs[t] = -pm->qcrhs[t];
    pm->qcsense[t] = '<';
    prepcharge(pm, 3);
  }
}

}  // namespace

int prepnonlinear(Env *env, PresolveModel *pm, int restarts, int second, int propagate) {
  WorkCounter *work = pm->workcounter;
  // The expression DAG is kept current first.
  if (!pm->nldag) {
    if (int rc = buildnldag(env, pm, work)) return rc;
  }
  if (pm->nldag) {
    if (int rc = rewritenldag(env, pm, work)) return rc;
    if (int rc = flushnldagpairs(env, pm, work)) return rc;
  }
  if (env->TORV_PAR_PREBOUND == 0 || env->Presolve == 0) return 0;
  NlStep s{env, pm, env->FeasibilityTol, env->TORV_PAR_INFBOUND};
  if (propagate) {
    if (int rc = s.propagate()) return rc;
  }
  if (pm->nldag) {
    if (propagate && env->TORV_PAR_NLDAGPROP != 0) {
      if (int rc = propagatenldag(env, pm, work)) return rc;
      if (int rc = rewritenldag(env, pm, work)) return rc;
    }
    if (pm->nldag) {
      if (int rc = presolvenldagadv(env, pm, work)) return rc;
    }
  }
  if (int rc = s.powers(restarts, second)) return rc;
  if (env->TORV_PAR_REMDUPLICATENL != 0) {
    if (int rc = removeduplicatenlconstrs(env, pm, work)) return rc;
  }
  if (int rc = s.trigarguments()) return rc;
  if (int rc = s.redundant()) return rc;
  s.normalisesenses();
  return 0;
}

}  // namespace tvk
