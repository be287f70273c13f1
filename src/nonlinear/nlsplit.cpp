// The presolve split of expression records: each record y (sense) g of the
// working model is cleaned and, when g turns out simple, replaced by a
// linear row, a function record of one column (mode 1) or a quadratic
// constraint. Records that stay nonlinear are checked for POW nodes the
// later stages cannot take.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlsimplify.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr int NOTLINEAR = 10024;
constexpr int BADDATA = 10003;
constexpr int TOOLARGE = 10025;
constexpr int INFEASIBLE = 3;
constexpr double TOL = 1e-13;
constexpr double FEASTOL = 1e-9;
constexpr int64_t MAXENTRIES = 2000000000;

struct Split {
  Env *env;
  PresolveModel *pm;
  int mode;
  WorkCounter *work;
  double w;
  EnvBuf<double> dense;  // 1e-200 where unused
  EnvBuf<int32_t> cols, degree, end;
  EnvBuf<double> coefs;
  bool madeqc = false;

  void push(int j) {
    if (pm->stacks) preppushcol(pm->stacks, j);
  }

  int scratch(int longest) {
    int n = std::max(longest, 1), room = std::max(longest, pm->ncols) + 1;
    if (!dense.make(env, std::max(pm->ncols, 1)) || !cols.make(env, room) || !coefs.make(env, room) ||
        !degree.make(env, n) || !end.make(env, n))
      return OOM;
    for (int j = 0; j < pm->ncols; ++j) dense[j] = 1e-200;
    return 0;
  }

  // Row for y (sense) f where f - y = sum coefs x + h: '=' keeps the
  // equation, '>' (y >= f) is f - y <= 0 and '<' (y <= f) is y - f <= 0.
  int addrow(char sense, int count, double h) {
    double sign = sense == '<' ? -1.0 : 1.0, rhs = sense == '<' ? h : -h;
    if (count == 0) {
      // Nothing is left of the row: it holds or the model is infeasible.
      bool holds = sense == '=' ? std::fabs(rhs) <= FEASTOL : rhs >= -FEASTOL;
      return holds ? 0 : INFEASIBLE;
    }
    int r = pm->nrows;
    if (int rc = prepgrowrows(env, pm, 1)) return rc;
    pm->sense[r] = sense == '=' ? '=' : '<';
    pm->rhs[r] = rhs;
    for (int t = 0; t < count; ++t) {
      if (int rc = prepaddnz(env, pm, r, cols[t], nullptr, sign * coefs[t])) return rc;
      push(cols[t]);
    }
    prepcharge(pm, count);
    return 0;
  }

  // Whether y (sense) f may be tightened to an equation: y is a continuous
  // column used nowhere but in this record and the objective, the
  // objective pushes it toward f, and no bound of y stops it before.
  bool pushedtoequality(const NlConstr *rec, int self) const {
    int y = rec->resvar;
    char s = rec->sense;
    if (s == '=') return false;
    if (pm->coltype && pm->coltype[y] != 'C') return false;
    if (pm->colcnt[y] != 0) return false;
    if (pm->colflags[y] & ~(PCF_PRIORITY | PCF_NONLINEAR)) return false;
    double c = pm->obj[y];
    // Minimisation: y <= f needs a negative cost and no finite upper bound;
    // y >= f a positive cost and no finite lower bound.
    if (s == '<' && !(c < 0 && pm->ub[y] >= 1e30)) return false;
    if (s == '>' && !(c > 0 && pm->lb[y] <= -1e30)) return false;
    for (int k = 0; k < pm->nnlconstrs; ++k) {
      const NlConstr *o = pm->nlconstrs[k];
      if (!o) continue;
      if (k != self && (o->resvar == y || o->argvar == y)) return false;
      if (o->expr)
        for (int i = 0; i < o->expr->nnodes; ++i)
          if (o->expr->opcode[i] == OP_VARIABLE && static_cast<int>(o->expr->data[i]) == y) return false;
    }
    return true;
  }

  int growqc(int64_t needl, int64_t needq) { return prepgrowqcterms(env, pm, needl, needq); }

  // y (s) f for f of degree 2 as a quadratic constraint; 10024 keeps the
  // record.
  int addqconstr(const NlConstr *rec, int self) {
    int y = rec->resvar;
    char s = pushedtoequality(rec, self) ? '=' : rec->sense;
    NlQuad q(env);
    if (int rc = nlexprtoquadfunc(env, rec->expr, degree.get(), end.get(), 0, dense.get(), pm->ncols, &q, work, w))
      return rc;
    // g = f - y; '<' stores -g <= 0, the others g (s) 0.
    if (!q.addlin(y, -1.0)) return OOM;
    if (int rc = nlquadmerge(env, &q)) return rc;
    int64_t L = q.lj.n, T = q.qi.n;
    int t = pm->nqc;
    if (int rc = prepaddqconstrs(env, pm, 1)) return rc;
    int64_t lb0 = pm->qclinbeg[t], qb0 = pm->qcqbeg[t];
    if (T + L + lb0 + 1 > MAXENTRIES || T + qb0 > MAXENTRIES) return TOOLARGE;
    if (int rc = growqc(lb0 + L + 1, qb0 + T)) return rc;
    double sign = s == '<' ? -1.0 : 1.0;
    for (int64_t k = 0; k < L; ++k) {
      pm->qclinind[lb0 + k] = q.lj.p[k];
      pm->qclinval[lb0 + k] = sign * q.lv.p[k];
      pm->colflags[q.lj.p[k]] |= PCF_QCLIN;
      push(q.lj.p[k]);
    }
    for (int64_t k = 0; k < T; ++k) {
      pm->qcqrow[qb0 + k] = q.qi.p[k];
      pm->qcqcol[qb0 + k] = q.qj.p[k];
      pm->qcqval[qb0 + k] = sign * q.qv.p[k];
      pm->colflags[q.qi.p[k]] |= PCF_QCQUAD;
      pm->colflags[q.qj.p[k]] |= PCF_QCQUAD;
      push(q.qi.p[k]);
      push(q.qj.p[k]);
    }
    pm->qclinend[t] = static_cast<int32_t>(lb0 + L);
    pm->qclinbeg[t + 1] = static_cast<int32_t>(lb0 + L + 1);
    pm->qcqend[t] = static_cast<int32_t>(qb0 + T);
    pm->qcqbeg[t + 1] = static_cast<int32_t>(qb0 + T);
    pm->qcsense[t] = s == '=' ? '=' : '<';
    pm->qcrhs[t] = -sign * q.constant;
    prepcharge(pm, 4.0 * L + 6.0 * T);
    madeqc = true;
    return 0;
  }

  // Every POW needs a constant argument in the stages that follow.
  int checkpows(const NlExpr *e) {
    int n = e->nnodes;
    double kids = 0;
    for (int i = 0; i < n; ++i) {
      if (e->opcode[i] != OP_POW) continue;
      bool constant = false;
      for (int c = i + 1; c <= end[i]; c = end[c] + 1, kids += 1)
        if (e->opcode[c] == OP_CONSTANT) constant = true;
      if (!constant) {
        seterror(env, NOTLINEAR, 1, "In a nonlinear expression POW should have at least one constant argument");
        return NOTLINEAR;
      }
    }
    prepcharge(pm, 2.0 * kids + 3.0 * (n + 1));
    return 0;
  }

  // mode 1: one function of one column becomes a function record. Returns
  // 1 when converted, 0 to go on, or an error.
  int tofunction(NlConstr *rec) {
    NlExpr *e = rec->expr;
    if (e->nnodes == 2) {
      if (e->opcode[1] != OP_VARIABLE) return 0;
      int x = static_cast<int>(e->data[1]), type = -1;
      double a = 0;
      switch (e->opcode[0]) {
        case OP_SQUARE: type = FT_POW, a = 2; break;
        case OP_SQRT: type = FT_POW, a = 0.5; break;
        case OP_SIN: type = FT_SIN; break;
        case OP_COS: type = FT_COS; break;
        case OP_TAN: type = FT_TAN; break;
        case OP_EXP: type = FT_EXP; break;
        case OP_LOG: type = FT_LOG; break;
        case OP_LOG2: type = FT_LOGA, a = 2; break;
        case OP_LOG10: type = FT_LOGA, a = 10; break;
        case OP_LOGISTIC: type = FT_LOGISTIC; break;
        case OP_PLUS: case OP_MULTIPLY: case OP_UMINUS: case OP_TANH: return 0;
        default: return BADDATA;
      }
      convertnlconstrtofunc(env, rec, type, x, a);
      return 1;
    }
    if (e->nnodes != 3 || e->parent[1] != 0 || e->parent[2] != 0) return 0;
    int op = e->opcode[0];
    bool var1 = e->opcode[1] == OP_VARIABLE, var2 = e->opcode[2] == OP_VARIABLE;
    bool con1 = e->opcode[1] == OP_CONSTANT, con2 = e->opcode[2] == OP_CONSTANT;
    if (op == OP_POW && var1 && con2) {
      convertnlconstrtofunc(env, rec, FT_POW, static_cast<int>(e->data[1]), e->data[2]);
      return 1;
    }
    if (op == OP_POW && con1 && var2 && e->data[1] > 0) {
      convertnlconstrtofunc(env, rec, FT_EXPA, static_cast<int>(e->data[2]), e->data[1]);
      return 1;
    }
    if (op == OP_SIGNPOW && var1 && con2) {
      convertnlconstrtofunc(env, rec, FT_SIGNPOW, static_cast<int>(e->data[1]), e->data[2]);
      return 1;
    }
    return 0;
  }

  // One record; *keep tells whether it stays in the list.
  int record(int self, bool *keep) {
    NlConstr *rec = pm->nlconstrs[self];
    *keep = true;
    if (!nlconstrisexpr(rec)) return 0;
    NlExpr *e = rec->expr;
    int infeasible = 0;
    if (int rc = simplifynlexpr(env, e, work, w)) return rc;
    if (int rc = foldnlexpr(env, e, pm->lb, pm->ub, &infeasible, work, w)) return rc;
    if (infeasible) return INFEASIBLE;
    if (int rc = flattennlexpr(env, e, work, w)) return rc;
    if (int rc = foldnlexpr(env, e, pm->lb, pm->ub, &infeasible, work, w)) return rc;
    if (infeasible) return INFEASIBLE;
    if (int rc = simplifynlexpr(env, e, work, w)) return rc;
    int y = rec->resvar;
    if (e->nnodes == 1 && e->opcode[0] != OP_CONSTANT && e->opcode[0] != OP_VARIABLE) return BADDATA;
    if (mode == 1 && e->nnodes <= 3) {
      int rc = tofunction(rec);
      if (rc == 1) return 0;
      if (rc) return rc;
    }
    int32_t d = nlexprdegree(e, degree.get(), end.get(), work, w);
    if (d <= 1) {
      int count = 0;
      double h = 0;
      int rc = linearizenlexpr(env, e, end.get(), 0, y, dense.get(), cols.get(), coefs.get(), &count, &h, work, w);
      if (rc == 0) {
        if ((rc = addrow(rec->sense, count, h))) return rc;
        freenlconstr(env, &pm->nlconstrs[self]);
        *keep = false;
        return 0;
      }
      if (rc != NOTLINEAR) return rc;
    } else if (d == 2 && env->TORV_PAR_PRENL != 0) {
      int rc = addqconstr(rec, self);
      if (rc == 0) {
        freenlconstr(env, &pm->nlconstrs[self]);
        *keep = false;
        return 0;
      }
      if (rc != NOTLINEAR) return rc;
    }
    return checkpows(e);
  }
};

}  // namespace

int prepsplitnlexprs(Env *env, PresolveModel *pm, int mode, WorkCounter *counter) {
  int n = pm->nnlconstrs;
  prepchargeraw(pm, 2.0 * n);
  unmarknlconstrcols(n, pm->nlconstrs, pm->colflags);
  int longest = 1;
  for (int k = 0; k < n; ++k)
    if (nlconstrisexpr(pm->nlconstrs[k])) longest = std::max(longest, pm->nlconstrs[k]->expr->nnodes);
  Split s{env, pm, mode, counter ? counter : pm->workcounter, pm->workscale, {}, {}, {}, {}, {}, false};
  if (int rc = s.scratch(longest)) return rc;
  int rows0 = pm->nrows, kept = 0;
  bool expr = false;
  for (int k = 0; k < n; ++k) {
    bool keep = true;
    int rc = s.record(k, &keep);
    if (rc) {
      // The unvisited records, the failing one first, follow those kept.
      for (int t = k; t < n; ++t) pm->nlconstrs[kept + t - k] = pm->nlconstrs[t];
      pm->nnlconstrs = kept + n - k;
      for (int t = pm->nnlconstrs; t < n; ++t) pm->nlconstrs[t] = nullptr;
      pm->nlhasexpr = 1;
      prepcharge(pm, 2.0 * n);
      return rc;
    }
    if (!keep) continue;
    NlConstr *rec = pm->nlconstrs[k];
    pm->nlconstrs[k] = nullptr;
    pm->nlconstrs[kept++] = rec;
    if (nlconstrisexpr(rec)) expr = true;
  }
  pm->nnlconstrs = kept;
  pm->nlhasexpr = expr ? 1 : 0;
  prepcharge(pm, 2.0 * n);
  if (s.madeqc) {
    for (int j = 0; j < pm->ncols; ++j) pm->colflags[j] &= ~(PCF_QCQUAD | PCF_QCLIN);
    prepcharge(pm, pm->ncols);
    for (int t = 0; t < pm->nqc; ++t) {
      for (int p = pm->qclinbeg[t]; p < pm->qclinend[t]; ++p) pm->colflags[pm->qclinind[p]] |= PCF_QCLIN;
      for (int p = pm->qcqbeg[t]; p < pm->qcqend[t]; ++p) {
        pm->colflags[pm->qcqrow[p]] |= PCF_QCQUAD;
        pm->colflags[pm->qcqcol[p]] |= PCF_QCQUAD;
      }
      prepcharge(pm, 2.0 * (pm->qclinend[t] - pm->qclinbeg[t]) + 4.0 * (pm->qcqend[t] - pm->qcqbeg[t]));
    }
  }
  marknlconstrcols(pm->nnlconstrs, pm->nlconstrs, pm->colflags);
  int added = pm->nrows - rows0;
  if (added > 0) {
    EnvBuf<int32_t> rows;
    if (!rows.make(env, added)) return OOM;
    for (int t = 0; t < added; ++t) rows[t] = rows0 + t;
    prepcomputeactivity(pm, env, added, rows.get());
    prepcharge(pm, added);
  }
  return 0;
}

}  // namespace tvk
