#include "nonlinear/nlquery.h"

#include <cstring>

#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "torvek_c.h"

namespace tvk {

int hasnlpsol(Model *model) {
  const WarmStart *ws = model->warmstart;
  const ProblemData *pd = model->pdata;
  if (!ws || !ws->start || !pd) return 0;
  int64_t need = static_cast<int64_t>(pd->numvars) + pd->numconstrs;
  return ws->count >= need ? 1 : 0;
}

int getnlpsol(Model *model, const double **vector) {
  if (!hasnlpsol(model)) {
    *vector = nullptr;
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  *vector = model->warmstart->start;
  return 0;
}

namespace {

// Spreads the bits of real values before they are added in (the same
// factor as the rest of the fingerprint).
constexpr double REAL_FACTOR = 1.9554777523817772;

// The running state; every step is unsigned, so it wraps modulo 2^64.
struct NlFold {
  uint64_t s;
  void integer(int64_t v) { s = s * 31u + static_cast<uint64_t>(v); }
  void character(char c) { integer(static_cast<signed char>(c)); }
  void real(double x) {
    uint64_t bits = 0;
    if (x != 0) {
      double y = x * REAL_FACTOR;
      std::memcpy(&bits, &y, sizeof bits);
    }
    s = s * 31u + (s >> 52) + bits;
  }
};

bool hasparam(int type) { return type == FT_EXPA || type == FT_LOGA || type == FT_POW || type == FT_SIGNPOW; }

// The record's name stays out: renaming a constraint is not a change of
// the model's mathematics.
void foldrecord(const NlConstr *rec, NlFold &f) {
  f.integer(rec->type);
  f.character(rec->sense);
  f.character(rec->fsense);
  f.integer(rec->resvar);
  f.integer(rec->argvar);
  if (rec->type == NLTYPE_EXPR && rec->expr) {
    const NlExpr *e = rec->expr;
    f.integer(e->nnodes);
    for (int j = 0; j < e->nnodes; j++) {
      f.integer(e->opcode[j]);
      f.integer(e->parent[j]);
      f.real(e->data[j]);
    }
  } else if (rec->type == FT_POLY && rec->poly) {
    f.integer(rec->poly->ncoefs);
    for (int k = 0; k < rec->poly->ncoefs; k++) f.real(rec->poly->coefs[k]);
  } else if (hasparam(rec->type)) {
    f.real(rec->param);
  }
}

}  // namespace

int hashnlconstrs(Model *model, uint64_t *state) {
  const ProblemData *pd = model->pdata;
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  NlFold f{*state};
  for (int k = 0; k < pd->numnlconstrs; k++)
    if (pd->nlconstrs[k]) foldrecord(pd->nlconstrs[k], f);
  *state = f.s;
  return 0;
}

}  // namespace tvk
