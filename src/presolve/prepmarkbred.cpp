// Market-split style models: a few long equality rows over binaries with
// integral nonnegative coefficients, optionally with one unit-cost integer
// slack per row. Such a model asks whether A x = b has a 0/1 solution and,
// when it has none, how little slack suffices. The search is a depth-first
// walk over the binaries from the last position down; reachability tables
// over groups of rows tell at each position whether the residual sides can
// still be met with the positions left, which prunes nearly every branch.
#include "presolve/prepmarkbred.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "mip/mipbuf.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstruct.h"
#include "runtime/signal.h"

namespace tvk {

namespace {

// Three dimensions, the missing ones of size 1.
struct Box {
  int64_t b[3] = {0, 0, 0};
  int64_t stride[3] = {0, 0, 0};
};

Box boxof(int g, const int *b) {
  Box x;
  int64_t s = 1;
  for (int k = g - 1; k >= 0; k--) {
    x.b[k] = b[k];
    x.stride[k] = s;
    s *= b[k] + 1;
  }
  return x;
}

// Fills the table of g rows; after each position i >= 1, hook(i) may look
// at the limits. weight is the charge per vector walked.
template <class Hook>
void reachfill(int g, int n, const int32_t *const *w, const int *b, int8_t *table, double weight,
               WorkCounter *counter, Hook hook) {
  Box x = boxof(g, b);
  int64_t size = 1;
  for (int k = 0; k < g; k++) size *= b[k] + 1;
  std::memset(table, MARKBRED_UNREACHED, static_cast<size_t>(size));
  chargecounter(counter, static_cast<double>(size));
  table[0] = -1;
  auto fits = [&](int i, int64_t *off) {
    bool any = false;
    *off = 0;
    for (int k = 0; k < g; k++) {
      if (w[k][i] > b[k]) return false;
      any = any || w[k][i] > 0;
      *off += w[k][i] * x.stride[k];
    }
    return any;
  };
  int64_t off;
  if (n > 0 && fits(0, &off)) table[off] = 0;
  for (int i = 1; i < n; i++) {
    if (fits(i, &off)) {
      int64_t lo[3] = {0, 0, 0};
      for (int k = 0; k < g; k++) lo[k] = w[k][i];
      double walked = 0;
      for (int64_t s0 = x.b[0]; s0 >= lo[0]; s0--)
        for (int64_t s1 = x.b[1]; s1 >= lo[1]; s1--)
          for (int64_t s2 = x.b[2]; s2 >= lo[2]; s2--) {
            int64_t idx = s0 * x.stride[0] + s1 * x.stride[1] + s2 * x.stride[2];
            if (table[idx] == MARKBRED_UNREACHED && table[idx - off] != MARKBRED_UNREACHED)
              table[idx] = static_cast<int8_t>(i);
            walked += 1;
          }
      chargecounter(counter, weight * walked);
    }
    hook(i);
  }
}

// The limit checks of a long loop: the status word goes to the top record;
// false when the search no longer runs.
bool keepgoing(MipWork *mip, WorkCounter *counter, int depth, double nodes) {
  int s = checkmiplimits(mip, counter);
  setmipstatus(mip->top, s);
  if (s != 1) return false;
  pollcallback(mipenv(mip), nullptr);
  lognodeadvance(mip, depth, counter, nodes);
  return true;
}

struct Search {
  MipWork *mip;
  int n, nrows;
  const int32_t *const *w;
  int ngroups;
  const MarkbredGroup *groups;
  int32_t *R;

  int64_t index(const MarkbredGroup &gr, int i, int sign) const {
    int64_t idx = 0;
    for (int k = 0; k < gr.g; k++) {
      int r = gr.rows[k];
      idx += (R[r] + (i >= 0 ? sign * w[r][i] : 0)) * gr.stride[k];
    }
    return idx;
  }
  // R (taking = 0) or R - w_i (taking = 1) is reachable with positions
  // before i.
  bool possible(int i, int taking) const {
    if (taking)
      for (int r = 0; r < nrows; r++)
        if (R[r] < w[r][i]) return false;
    for (int t = 0; t < ngroups; t++)
      if (groups[t].table[index(groups[t], taking ? i : -1, -1)] >= i) return false;
    return true;
  }
  void take(int i, int sign) {
    for (int r = 0; r < nrows; r++) R[r] -= sign * w[r][i];
  }
};

int markbredsearch(MipWork *mip, int n, int nrows, const int32_t *const *w, const int32_t *b, const int32_t *slack,
                   int ngroups, const MarkbredGroup *groups, int8_t *sol, WorkCounter *counter, double perdescent,
                   double perbacktrack) {
  MipBuf<int32_t> R(mipenv(mip));
  if (!R.alloc(nrows, 0)) return 10001;
  for (int r = 0; r < nrows; r++) {
    R[r] = b[r] - (slack ? slack[r] : 0);
    if (R[r] < 0) return 3;
  }
  chargecounter(counter, 3.0 * nrows);
  std::memset(sol, 0, static_cast<size_t>(n));
  Search s{mip, n, nrows, w, ngroups, groups, R.p};
  double descents = 0, sincecheck = 0;
  int i = n - 1, found = 1;
  while (i >= 0) {
    if (s.possible(i, 0)) {
      sol[i--] = 0;
    } else if (s.possible(i, 1)) {
      sol[i] = 1;
      s.take(i--, 1);
    } else {
      chargecounter(counter, perbacktrack);
      int j = i + 1;
      for (; j < n; j++) {
        if (sol[j]) {
          s.take(j, -1);
          sol[j] = 0;
        } else if (s.possible(j, 1)) {
          sol[j] = 1;
          s.take(j, 1);
          break;
        }
      }
      if (j >= n) {
        found = 0;
        break;
      }
      i = j - 1;
    }
    descents += 1;
    chargecounter(counter, perdescent);
    if (++sincecheck >= 1e6) {
      if (!keepgoing(mip, counter, n - i + 1, std::ceil(sincecheck / n / 10))) return 1;
      sincecheck = 0;
    }
  }
  if (!keepgoing(mip, counter, n / 2, std::ceil(sincecheck / n / 10))) return 1;
  return found ? 0 : 3;
}

// Restores the environment's OutputFlag on every way out.
struct OutputGuard {
  Env *env;
  int saved;
  bool active;
  OutputGuard(Env *e, bool on) : env(e), saved(e->OutputFlag), active(on) {
    if (on) env->OutputFlag = 1;
  }
  ~OutputGuard() {
    if (active) env->OutputFlag = saved;
  }
};

// The live rows and binary positions of the system, or false when the
// working model is not one of these models.
struct System {
  int L = 0;             // live rows
  int n = 0;             // positions
  int nslack = 0;
  int32_t rows[7];       // working-model row of each system row
  int32_t b[7];
  int32_t slackcol[7];   // -1: none
  MipBuf<int32_t> pos;   // column -> position, -1 for none
  MipBuf<int32_t> posc;  // position -> column, -1 beyond the binaries
  MipBuf<int32_t> wbuf;  // L * n weights
  int32_t *w[7];
  explicit System(Env *env) : pos(env), posc(env), wbuf(env) {}
};

template <class F> void foreachentry(const PresolveModel *pm, int r, F f) {
  if (pm->compressed) {
    for (int64_t p = pm->rowbeg[r]; p < pm->rowbeg[r] + pm->rowlen[r]; p++)
      if (pm->colcnt[pm->rowind[p]] >= 0) f(pm->rowind[p], pm->rowval[p]);
  } else {
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0 && pm->colcnt[z->col] >= 0) f(z->col, z->value);
  }
}

// 1 when applicable, 0 when not, 10001.
int readsystem(const PresolveModel *pm, System *S) {
  if (pm->nsos > 0 || pm->qdiag || pm->nsemi > 0 || pm->ngenconstrs > 0 || pm->nrows < 3 || pm->nrows > 7 ||
      pm->ncols < 30 || pm->ncols > 70)
    return 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    double rhs = pm->rhs[r];
    if (pm->rowcnt[r] < 25 || pm->sense[r] != '=' || std::fabs(rhs - std::round(rhs)) > 1e-10 || rhs < 5 ||
        rhs > 5000)
      return 0;
    int L = S->L++;
    S->rows[L] = r;
    S->b[L] = static_cast<int32_t>(std::round(rhs));
    S->slackcol[L] = -1;
    bool ok = true;
    foreachentry(pm, r, [&](int j, double a) {
      if (pm->coltype[j] == 'C' || pm->ub[j] < pm->lb[j] + 1e-10 || std::fabs(a - std::round(a)) > 1e-10 ||
          a < 0 || a > 5000) {
        ok = false;
      } else if (pm->colcnt[j] == 1) {
        // The slack enters with coefficient 1 and ranges over [0, >= 1],
        // so that a slack value s lowers the side by exactly s.
        if (S->slackcol[L] >= 0 || std::fabs(a - 1) > 1e-10 || pm->lb[j] != 0 || pm->ub[j] < 1 ||
            std::fabs(pm->obj[j] - 1) > 1e-10)
          ok = false;
        S->slackcol[L] = j;
      } else if (pm->lb[j] != 0 || pm->ub[j] != 1 || std::fabs(pm->obj[j]) > 1e-10) {
        ok = false;
      }
    });
    if (!ok) return 0;
    S->nslack += S->slackcol[L] >= 0;
  }
  if (S->L == 0 || (S->nslack != 0 && S->nslack != S->L)) return 0;
  S->n = pm->ncols - S->nslack;
  if (!S->pos.alloc(pm->ncols, -1) || !S->posc.alloc(S->n, -1) ||
      !S->wbuf.alloc(static_cast<size_t>(S->L) * S->n, 0))
    return 10001;
  int k = 0;
  for (int j = 0; j < pm->ncols && k < S->n; j++)
    if (pm->colcnt[j] >= 2) {
      S->pos[j] = k;
      S->posc[k++] = j;
    }
  for (int t = 0; t < S->L; t++) {
    S->w[t] = S->wbuf.p + static_cast<int64_t>(t) * S->n;
    foreachentry(pm, S->rows[t], [&](int j, double a) {
      if (S->pos[j] >= 0) S->w[t][S->pos[j]] = static_cast<int32_t>(std::round(a));
    });
  }
  return 1;
}

double tablesize(const System &S, int first, int g) {
  double p = 1;
  for (int k = first; k < first + g; k++) p *= S.b[k] + 1.0;
  return p;
}

// The search outcome with slacks at zero and, when that fails, one unit
// of slack in each row in turn; fixes the binaries of a solution.
int solveandfix(MipWork *mip, PresolveModel *pm, System &S, int ngroups, MarkbredGroup *groups, bool three,
                WorkCounter *counter) {
  Env *env = pm->model->env;
  MipBuf<int8_t> sol(env);
  MipBuf<int32_t> slack(env);
  if (!sol.alloc(S.n, 0) || !slack.alloc(S.L, 0)) return 10001;
  auto search = [&]() {
    return three ? markbredsearch3(mip, S.n, S.L, S.w, S.b, slack.p, ngroups, groups, sol.p, counter)
                 : markbredsearch2(mip, S.n, S.L, S.w, S.b, slack.p, ngroups, groups, sol.p, counter);
  };
  int rc = search();
  if (rc == 1) return 0;
  if (rc == 3 && S.nslack == 0) {
    pm->verdict[0] = S.rows[0];
    return 3;
  }
  if (rc == 3) {
    // Every slack is a nonnegative integer costing 1 and the binaries cost
    // nothing: the objective is the constant plus the total slack.
    raisenodesetbound(mip, pm->objconst + 1);
    int start = 0;
    if (!three && S.L == 5) start = 4;
    else if (!three && S.L == 6) start = 3;
    else if (three && S.L >= 6) start = 5;
    rc = 3;
    for (int t = 0; t < S.L && rc == 3; t++) {
      int r = (start + t) % S.L;
      slack[r] = 1;
      rc = search();
      slack[r] = 0;
    }
    if (rc == 1) return 0;
    if (rc == 3) {
      raisenodesetbound(mip, pm->objconst + 2);
      mip->levels[LVL_SOLREDUCTION] = 0;
      return 0;
    }
  }
  if (rc) return rc;
  chargecounter(counter, 2.0 * S.n);
  for (int k = 0; k < S.n; k++) {
    int j = S.posc[k];
    if (j < 0) continue;
    int frc = pm->compressed ? prepfixcolarr(env, pm, j, 1, sol[k], env->TORV_PAR_INFBOUND)
                             : prepfixcol(env, pm, j, 1, sol[k], env->TORV_PAR_INFBOUND);
    if (frc) return frc;
  }
  return 0;
}

}  // namespace

void markbredreach1(int n, const int32_t *w, int b, int8_t *table, WorkCounter *counter) {
  const int32_t *ws[1] = {w};
  int bs[1] = {b};
  reachfill(1, n, ws, bs, table, 4.0, counter, [](int) {});
}

void markbredreach2(int n, const int32_t *w1, const int32_t *w2, int b1, int b2, int8_t *table,
                    WorkCounter *counter) {
  const int32_t *ws[2] = {w1, w2};
  int bs[2] = {b1, b2};
  reachfill(2, n, ws, bs, table, 4.0, counter, [](int) {});
}

int markbredsearch3(MipWork *mip, int n, int nrows, const int32_t *const *w, const int32_t *b, const int32_t *slack,
                    int ngroups, const MarkbredGroup *groups, int8_t *sol, WorkCounter *counter) {
  return markbredsearch(mip, n, nrows, w, b, slack, ngroups, groups, sol, counter, 21.0 * ngroups,
                        4.0 * nrows + 5.0 * n);
}

int markbredsearch2(MipWork *mip, int n, int nrows, const int32_t *const *w, const int32_t *b, const int32_t *slack,
                    int ngroups, const MarkbredGroup *groups, int8_t *sol, WorkCounter *counter) {
  return markbredsearch(mip, n, nrows, w, b, slack, ngroups, groups, sol, counter, 12.0 * ngroups,
                        3.0 * nrows + 4.0 * n);
}

int prepmarkbred(MipWork *mip, PresolveModel *pm, WorkCounter *counter) {
  if (!mip) return 0;
  Env *env = pm->model->env;
  OutputGuard output(env, mip->levels[LVL_SOLREDUCTION] == 2);
  System S(env);
  int rc = readsystem(pm, &S);
  if (rc != 1) return rc;
  if (S.n > 40 && getnodecount(mip) < std::pow(1.4, S.n - 10)) return 0;

  bool three = S.n > 52 && tablesize(S, 0, 3) < 8e9 && (S.L <= 5 || tablesize(S, 3, 3) < 8e9);
  MarkbredGroup groups[4];
  int ngroups = 0, span = three ? 3 : 2;
  for (int first = 0; first < S.L; first += span) {
    MarkbredGroup &gr = groups[ngroups++];
    gr.g = std::min(span, S.L - first);
    Box x = boxof(gr.g, S.b + first);
    gr.size = static_cast<int64_t>(tablesize(S, first, gr.g));
    for (int k = 0; k < 3; k++) {
      gr.rows[k] = k < gr.g ? first + k : 0;
      gr.stride[k] = k < gr.g ? x.stride[k] : 0;
    }
    gr.table = nullptr;
  }
  struct Tables {
    Env *env;
    MarkbredGroup *groups;
    int count;
    ~Tables() {
      for (int t = 0; t < count; t++) envfreearray(env, groups[t].table);
    }
  } owned{env, groups, ngroups};
  for (int t = 0; t < ngroups; t++)
    if (!(groups[t].table = envalloc<int8_t>(env, static_cast<size_t>(groups[t].size)))) return 10001;

  bool stopped = false;
  for (int t = 0; t < ngroups; t++) {
    MarkbredGroup &gr = groups[t];
    const int32_t *ws[3] = {S.w[gr.rows[0]], S.w[gr.rows[1]], S.w[gr.rows[2]]};
    int bs[3] = {S.b[gr.rows[0]], S.b[gr.rows[1]], S.b[gr.rows[2]]};
    if (gr.g == 3) {
      double nodes = std::ceil(static_cast<double>(gr.size) / S.n / 400);
      reachfill(3, S.n, ws, bs, gr.table, 5.0, counter, [&](int) {
        if (!stopped && !keepgoing(mip, counter, -1, nodes)) stopped = true;
      });
    } else if (gr.g == 2) {
      markbredreach2(S.n, ws[0], ws[1], bs[0], bs[1], gr.table, counter);
      if (!three && !keepgoing(mip, counter, S.n / 2, std::ceil(static_cast<double>(bs[0]) * bs[1] / S.n / 400))) {
        stopped = true;
        break;
      }
    } else {
      markbredreach1(S.n, ws[0], bs[0], gr.table, counter);
    }
  }
  // A stop while the three-row tables are built shows at the search's
  // first check, which then gives up.
  if (stopped && !three) return 0;
  return solveandfix(mip, pm, S, ngroups, groups, three, counter);
}

}  // namespace tvk
