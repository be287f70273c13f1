// Appending queued columns and rows to the problem data, range variables,
// the growth of every per-element array, and the additions that update
// mode 1 applies before anything else.
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "lp/lpbasis.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "model/updatework.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/arrayset.h"
#include "runtime/modelkind.h"
#include "runtime/malloc.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Resizes an array to n elements (at least one).
template <class T> bool regrow(Env *env, T **p, int64_t n) {
  // An empty model still asks for one element, so a size of 0 does not reach envresize.
  return envresize(env, p, static_cast<size_t>(n > 0 ? n : 1));
}

// Grows an array that exists, filling the new part; an absent one stays absent.
template <class T> bool growfill(Env *env, T **p, int64_t n0, int64_t n1, T fill) {
  // Absence counts as success, so callers can chain optional arrays with && and stop only at a
  // real allocation failure.
  if (!*p) return true;
  if (!regrow(env, p, n1)) return false;
  for (int64_t i = n0; i < n1; i++) (*p)[i] = fill;
  return true;
}

// The fold runs left to right and stops at the first set that cannot be resized; null sets are
// skipped.
template <class... S> bool growsets(Env *env, int c, S *...sets) {
  return ((!sets || arraysetresize(env, sets, c) == 0) && ...);
}

// The offset just past the last column, where the next column's entries go: a last column starting
// at 12 with 3 entries gives 15. This relies on the last column being stored last. With gaps
// between columns the value exceeds the number of entries.
int64_t matrixend(const ProblemData *pd) {
  int n = pd->numvars;
  return n > 0 && pd->vbeg && pd->vlen ? pd->vbeg[n - 1] + pd->vlen[n - 1] : 0;
}

// Leaves vbeg alone, because growvarcapacity keeps it with a single zero entry for a model without
// variables.
void freevararrays(Env *env, ProblemData *pd) {
  envfreep(env, &pd->obj);
  envfreep(env, &pd->lb);
  envfreep(env, &pd->ub);
  envfreep(env, &pd->vlen);
  envfreep(env, &pd->varnames);
  envfreep(env, &pd->vtype);
  envfreep(env, &pd->boundstate);
  envfreep(env, &pd->vartags);
}

// Queued MIP start vectors that are shorter than the capacity.
bool growqueuedstarts(Env *env, PendingStarts *s, int c) {
  if (!s || s->length >= c) return true;
  for (int i = 0; i < s->count; i++)
    if (!growfill(env, &s->vectors[i], s->length, c, WS_UNDEFINED)) return false;
  // Raised only after every vector has grown, so after a failure a later call starts again from
  // the old length and fills the same range.
  s->length = c;
  return true;
}

// Extends the per-variable arrays held by the model rather than by the problem data. Start values,
// hints and the last solution are filled with WS_UNDEFINED, because a zero there would read as a
// given value.
bool growmodelvararrays(Env *env, Model *model, int c0, int c) {
  bool ok = growfill<int32_t>(env, &model->branchpriority, c0, c, 0) &&
            growfill<int32_t>(env, &model->varhintpri, c0, c, 0) &&
            growfill<int32_t>(env, &model->poolignore, c0, c, 0) &&
            growfill<int32_t>(env, &model->partition, c0, c, -1) &&
            growfill<int32_t>(env, &model->iislbforce, c0, c, -1) &&
            growfill<int32_t>(env, &model->iisubforce, c0, c, -1) &&
            growfill(env, &model->varhintval, c0, c, WS_UNDEFINED) &&
            growfill(env, &model->lastmipsol, c0, c, WS_UNDEFINED);
  for (int i = 0; ok && i < model->nmipstarts; i++)
    ok = growfill(env, &model->mipstarts[i], c0, c, WS_UNDEFINED);
  return ok && growqueuedstarts(env, model->pending ? model->pending->starts : nullptr, c);
}

bool growpwl(Env *env, ProblemData *pd, int c0, int c) {
  if (pd->numpwl > 0 && pd->pwlbeg) {
    // The begins have one entry more than there are columns, so filling starts one later: growing
    // from 4 to 6 columns fills entries 5 and 6 and keeps entry 4.
    if (!growfill<int32_t>(env, &pd->pwlbeg, c0 + 1, int64_t{c} + 1, 0) ||
        !growfill<int32_t>(env, &pd->pwlcount, c0, c, 0))
      return false;
  }
  for (int k = 0; pd->pwlstate > 0 && k < 3; k++)
    if (!growfill<int32_t>(env, &pd->pwlwork[k], c0, c, 0)) return false;
  return true;
}

// A queued column may refer to a row that is itself still queued. With 3 constraints in the model,
// row 4 is queue row 1. A row found in neither place counts as '<', so its coefficients are not
// negated.
char senseofrow(const ProblemData *pd, const PendingConstrs *q, int row) {
  if (row < pd->numconstrs) return pd->sense[row];
  int k = row - pd->numconstrs;
  return q && k < q->count ? q->sense[k] : '<';
}

// Zero is left alone so that no negative zero gets into the stored data.
void negatezero(double &x) {
  if (x != 0.0) x = -x;
}

// The number of the first queued row without a name; queue row k uses this plus k. rangenamesize
// and rangevarsinto both go through here and must get the same result, since one sizes the block
// the other writes.
int defaultnumber(const ProblemData *pd, int m) { return (pd->nextconstrname > m ? pd->nextconstrname : m); }

// Bytes of the names "Rg<name>" (or "RgR<number>") of the ranged rows.
uint64_t rangenamesize(const ProblemData *pd, const PendingConstrs *q, int m) {
  uint64_t total = 0;
  char buf[32];
  for (int k = 0; k < q->count; k++) {
    // A lower value at or below -1e100 marks an ordinary row. The same test stands wherever ranged
    // rows are picked, so that counts, names and basis entries line up.
    if (!(q->rangelo[k] > -1e100)) continue;
    const char *nm = q->names ? q->names[k] : nullptr;
    uint64_t len = nm ? std::strlen(nm)
                      : static_cast<uint64_t>(std::snprintf(buf, sizeof buf, "R%d", defaultnumber(pd, m) + k));
    // Two bytes for "Rg" and one for the terminator: a row "cap" needs 6 bytes for "Rgcap".
    total += len + 3;
  }
  return total;
}

// Range variables of the ranged rows among the queued rows, which now sit
// at rows m .. m + count - 1; block holds their names (null: none).
void rangevarsinto(Model *model, const PendingConstrs *q, int m, char *block) {
  ProblemData *pd = model->pdata;
  double inf = model->env->TORV_PAR_INFBOUND;
  int n0 = pd->numvars;
  for (int k = 0; k < q->count; k++) {
    if (!(q->rangelo[k] > -1e100)) continue;
    int j = pd->numvars;
    // The distance between the upper and the lower value: a row from 2 to 7 has rhs 7 and rangelo
    // 2, so its range variable runs from 0 to 5.
    double width = q->rhs[k] - q->rangelo[k];
    pd->obj[j] = 0.0;
    pd->lb[j] = 0.0;
    // A width of 1e20 or more is stored as 1e30, and the bound state below then marks the upper
    // bound as infinite if it reaches the infinity setting.
    pd->ub[j] = width >= 1e20 ? 1e30 : width;
    pd->vtype[j] = 'C';
    pd->boundstate[j] = static_cast<char>(pd->ub[j] >= inf ? 2 : 0);
    // Computed anew for each variable, because the one added before has moved the end by one
    // entry.
    int64_t end = matrixend(pd);
    pd->vbeg[j] = end;
    pd->vind[end] = m + k;
    pd->vval[end] = 1.0;
    pd->vlen[j] = 1;
    pd->vbeg[j + 1] = end + 1;
    if (block && pd->varnames) {
      const char *nm = q->names ? q->names[k] : nullptr;
      int len = nm ? std::sprintf(block, "Rg%s", nm) : std::sprintf(block, "RgR%d", defaultnumber(pd, m) + k);
      pd->varnames[j] = block;
      block += len + 1;
    }
    // Must be raised inside the loop: matrixend and the next column index both read numvars.
    pd->numvars = j + 1;
    pd->numnz = end + 1;
  }
  // The new columns carry names the variable-name map does not know yet.
  if (pd->numvars > n0) strmapfree(model->env, &pd->varnamemap);
  model->updatecost += q->rangedcount;
}

// A carried or checked basis gets each range variable basic and its row
// nonbasic, in the record's layout of variables then constraints; the
// range variables start at column first, their rows at m.
void rangebasis(Model *model, const PendingConstrs *q, int m, int first) {
  WarmStart *ws = model->warmstart;
  if (!ws || !ws->basis || ws->count <= 0 || (ws->basisstate != 2 && ws->basisstate != 3)) return;
  // numconstrs must already include the new rows here, otherwise the split between variables and
  // constraints in the record falls in the wrong place.
  int nv = ws->count - model->pdata->numconstrs;
  for (int k = 0, j = first; k < q->count; k++) {
    if (!(q->rangelo[k] > -1e100)) continue;
    // Skips positions outside the record, so a basis too short for the new columns is not written
    // past its end.
    if (j < nv && nv + m + k < ws->count) {
      // Basic and nonbasic are set as a pair, which keeps one basic element for each new row.
      ws->basis[j] = 0;
      ws->basis[nv + m + k] = -1;
    }
    j++;
  }
}

bool hasnames(char *const *names, int count) {
  for (int i = 0; names && i < count; i++)
    if (names[i]) return true;
  return false;
}

// Name arrays the appends will write into, made when missing.
int makenamearrays(Env *env, ProblemData *pd, const PendingChanges *pc, int ranged) {
  const PendingConstrs *qc = pc->constrs;
  const PendingVars *qv = pc->vars;
  // The array is made only if some queued row has a name; otherwise a model without constraint
  // names stays without the array.
  if (qc && !pd->constrnames && hasnames(qc->names, qc->count)) {
    pd->constrnames = envzalloc<char *>(env, static_cast<size_t>(constrcapacity(pd)) + 1);
    if (!pd->constrnames) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Ranged rows need variable names even when nothing queued is named, because their range
  // variables get names built from the row's name or number.
  bool varnames = (qv && hasnames(qv->names, qv->count)) || (ranged > 0 && pd->namearena);
  if (varnames && !pd->varnames) {
    pd->varnames = envzalloc<char *>(env, static_cast<size_t>(varcapacity(pd)) + 1);
    if (!pd->varnames) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Grows to exactly the need, without slack. nzcap changes only after both arrays have grown, so it
// stays true for both after a failure.
int growmatrix(Env *env, ProblemData *pd, int64_t need) {
  if (pd->nzcap >= need) return 0;
  if (!regrow(env, &pd->vind, need) || !regrow(env, &pd->vval, need)) return TVK_ERROR_OUT_OF_MEMORY;
  pd->nzcap = need;
  return 0;
}

// Basis codes of the old columns and rows, from the LP working record or
// the warm-start basis.
bool currentbasis(Model *model, BasisSource *src) {
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  *src = BasisSource{0, nullptr, nullptr, n, m};
  // The LP working record is preferred; the warm-start basis serves only when that has no basis.
  // The two use different codes, which is why src records the kind.
  if (haslpbasis(model)) {
    *src = {1, model->lpwork->vstat, lprowstatus(model->lpwork, n, m, isqp(model)), n, m};
    return true;
  }
  // The rows begin at offset n in this basis, so it must hold at least n + m codes.
  if (haswarmbasis(model) && model->warmstart->count >= n + m) {
    *src = {2, model->warmstart->basis, model->warmstart->basis + n, n, m};
    return true;
  }
  return false;
}

}  // namespace

// The recorded capacity can be below the element count; the larger of the two is taken.
int varcapacity(const ProblemData *pd) { return pd->colcap > pd->numvars ? pd->colcap : pd->numvars; }
int constrcapacity(const ProblemData *pd) { return pd->rowcap > pd->numconstrs ? pd->rowcap : pd->numconstrs; }
int qconstrcapacity(const ProblemData *pd) { return pd->qccap > pd->numqconstrs ? pd->qccap : pd->numqconstrs; }

int32_t newvarstatus(double lb, double ub, double inf) {
  // A finite lower bound wins even if both are finite: bounds 0 and 10 give -1, no lower bound
  // with upper 10 gives -2, and no bounds give -3.
  if (lb > -inf) return -1;
  return ub < inf ? -2 : -3;
}

bool flippedcolumn(const ProblemData *pd, int j) {
  // Bound state 1 means no lower but a finite upper bound, by the bits appendvarswith sets.
  return pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1;
}

// Grows every array with one element per variable to c entries; c == 0 instead releases them. A
// capacity already large enough is left as it is, so it never shrinks to a smaller positive size.
// The caller must count slack slots into c when rows are to be appended.
int growvarcapacity(Model *model, int c) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int c0 = varcapacity(pd);
  if (c == 0) {
    freevararrays(env, pd);
    if (!regrow(env, &pd->vbeg, 1)) return TVK_ERROR_OUT_OF_MEMORY;
    pd->vbeg[0] = 0;
    pd->colcap = 0;
    return 0;
  }
  if (c <= c0) return 0;
  // The && chain stops at the first failure. Arrays already grown are then longer than colcap
  // says, which does no harm, and a repeated call fills from c0 again.
  bool ok = growfill<char *>(env, &pd->vartags, c0, c, nullptr) &&
            growfill<char *>(env, &pd->varnames, c0, c, nullptr) && regrow(env, &pd->obj, c) &&
            regrow(env, &pd->lb, c) && regrow(env, &pd->ub, c) && regrow(env, &pd->vlen, c) &&
            regrow(env, &pd->vtype, c) && regrow(env, &pd->boundstate, c) && regrow(env, &pd->vbeg, int64_t{c} + 1) &&
            growmodelvararrays(env, model, c0, c) && growpwl(env, pd, c0, c) &&
            growsets(env, c, pd->objn, pd->scenlb, pd->scenub, pd->scenobj);
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  // The first allocation leaves the begins unset, while matrixend and the appends expect column 0
  // to start at 0.
  if (c0 == 0) pd->vbeg[0] = 0;
  if (pd->dynrows) {
    int rc = resizedynrows(env, pd->dynrows, pd->rowcap, 0, c);
    if (rc) return rc;
  }
  // Recorded last, once everything has the new size.
  pd->colcap = c;
  return 0;
}

// The row counterpart of growvarcapacity: optional arrays are extended with neutral values, while
// rhs and sense get no fill because writerows sets them. It does not reserve slack slots, which
// lie in the variable arrays.
int growconstrcapacity(Model *model, int c) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int c0 = constrcapacity(pd);
  if (c <= c0) return 0;
  bool ok = growfill<char *>(env, &pd->constrtags, c0, c, nullptr) &&
            growfill<char *>(env, &pd->constrnames, c0, c, nullptr) &&
            growfill<int32_t>(env, &model->lazy, c0, c, 0) &&
            growfill<int32_t>(env, &model->iisconstrforce, c0, c, -1) && regrow(env, &pd->rhs, c) &&
            regrow(env, &pd->sense, c) && growsets(env, c, pd->scenrhs);
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  if (pd->dynrows) {
    int rc = resizedynrows(env, pd->dynrows, c0, c, -1);
    if (rc) return rc;
  }
  pd->rowcap = c;
  return 0;
}

// Runs before the additions are applied, so that the flag arrays also cover the elements about to
// be added. Only arrays that exist and whose flag bit is set are extended.
int extendpendingflags(Env *env, PendingChanges *pc, int numconstrs, int numvars) {
  if ((pc->flags & PC_VARFLAGS) && pc->varflags && pc->varcap < numvars) {
    if (!regrow(env, &pc->varflags, numvars)) return TVK_ERROR_OUT_OF_MEMORY;
    // Zeroes only the added tail; the flags already set for existing variables must survive.
    std::memset(pc->varflags + pc->varcap, 0, sizeof(int32_t) * static_cast<size_t>(numvars - pc->varcap));
  }
  if ((pc->flags & PC_CONSTRFLAGS) && pc->constrflags && pc->constrcap < numconstrs) {
    if (!regrow(env, &pc->constrflags, numconstrs)) return TVK_ERROR_OUT_OF_MEMORY;
    std::memset(pc->constrflags + pc->constrcap, 0,
                sizeof(int32_t) * static_cast<size_t>(numconstrs - pc->constrcap));
  }
  return 0;
}

// Moves the queued columns behind the existing ones. It cannot report a failure, so room for
// columns, begins and entries must have been reserved. It has to run before the rows are appended:
// senseofrow finds queued rows by subtracting the old constraint count.
void appendvarswith(Model *model) {
  PendingChanges *pc = model->pending;
  PendingVars *q = pc ? pc->vars : nullptr;
  if (!q || q->count == 0) return;
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  // The map lacks the names about to be added, so it is dropped.
  strmapfree(env, &pd->varnamemap);
  int n = pd->numvars, k = q->count;
  int64_t start = matrixend(pd);
  for (int64_t e = 0; e < q->nnz; e++) {
    int row = q->ind[e];
    double v = q->val[e];
    // Rows of sense '>' are stored with negated coefficients, while the sense letter stays '>' to
    // tell so. A new column's entries must follow the same form.
    if (senseofrow(pd, pc->constrs, row) == '>') negatezero(v);
    pd->vind[start + e] = row;
    pd->vval[start + e] = v;
  }
  double inf = env->TORV_PAR_INFBOUND;
  for (int i = 0; i < k; i++) {
    int j = n + i;
    pd->lb[j] = q->lb[i];
    pd->ub[j] = q->ub[i];
    pd->obj[j] = q->obj[i];
    // With model sense -1 the objective is stored negated.
    if (pd->modelsense == -1) negatezero(pd->obj[j]);
    // Bit 1 stands for no lower bound and bit 2 for no upper bound: bounds 0 and infinity give 2,
    // a free variable gives 3.
    pd->boundstate[j] = static_cast<char>((q->lb[i] <= -inf ? 1 : 0) | (q->ub[i] >= inf ? 2 : 0));
    pd->vtype[j] = q->vtype[i];
    if (pd->varnames) pd->varnames[j] = q->names[i];
    // Queue offsets count from 0 and are shifted by the old matrix end: offset 4 with start 10
    // becomes 14.
    pd->vbeg[j] = start + q->beg[i];
    pd->vlen[j] = static_cast<int32_t>(q->beg[i + 1] - q->beg[i]);
  }
  pd->vbeg[n + k] = start + q->nnz;
  pd->numvars = n + k;
  pd->numnz = start + q->nnz;
  model->updatecost += static_cast<double>(k) + static_cast<double>(q->nnz);
  // Emptying the queue makes a second call return at once; the queue's memory is kept.
  q->count = 0;
  q->nnz = 0;
}

namespace {

// Per column its old length plus its queued entries, turned into packed
// starts (start[n] the total); '>' rows of the queue are negated on the way.
bool countrows(const ProblemData *pd, PendingConstrs *q, int64_t *start) {
  int n = pd->numvars;
  std::memset(start, 0, sizeof(int64_t) * (static_cast<size_t>(n) + 1));
  bool greater = false;
  for (int i = 0; i < q->count; i++) {
    bool neg = q->sense[i] == '>';
    greater = greater || neg;
    // Changes the queue itself, so this may run only once per queued row; a second run would undo
    // the negation.
    if (neg) negatezero(q->rhs[i]);
    for (int64_t e = q->beg[i]; e < q->beg[i + 1]; e++) {
      if (neg) negatezero(q->val[e]);
      start[q->ind[e]]++;
    }
  }
  int64_t pos = 0;
  for (int j = 0; j < n; j++) {
    // With old lengths 2 and 1 and one queued entry in column 0, the counts 1, 0 turn into starts
    // 0, 3 and total 4.
    int64_t len = start[j] + pd->vlen[j];
    start[j] = pos;
    pos += len;
  }
  start[n] = pos;
  return greater;
}

// Senses, sides and names of the new rows, and their slack slots.
void writerows(ProblemData *pd, const PendingConstrs *q, double inf) {
  int n = pd->numvars, m = pd->numconstrs;
  for (int i = 0; i < q->count; i++) {
    pd->sense[m + i] = q->sense[i];
    pd->rhs[m + i] = q->rhs[i];
    // Slack slots follow the variables in the column arrays, one per row, which is why the column
    // capacity must cover variables plus rows.
    int slack = n + m + i;
    pd->obj[slack] = 0.0;
    pd->lb[slack] = 0.0;
    // An equation leaves no play, so its slack is fixed at 0.
    pd->ub[slack] = q->sense[i] == '=' ? 0.0 : inf;
    if (pd->constrnames) pd->constrnames[m + i] = q->names[i];
  }
}

// An empty column moves no entries; a model without coefficients may have
// no entry arrays at all, which memmove must not be handed.
void movecolumn(ProblemData *pd, int j, int64_t to) {
  if (pd->vlen[j] > 0) {
    // memmove rather than memcpy, since old and new place of a column can overlap.
    std::memmove(pd->vind + to, pd->vind + pd->vbeg[j], sizeof(int32_t) * static_cast<size_t>(pd->vlen[j]));
    std::memmove(pd->vval + to, pd->vval + pd->vbeg[j], sizeof(double) * static_cast<size_t>(pd->vlen[j]));
  }
  pd->vbeg[j] = to;
}

// Each column's old entries to its packed start. When the matrix has gaps
// the columns are packed towards the front first, so that the spread
// towards the back, from the last column on, overwrites nothing unmoved.
void spreadcolumns(ProblemData *pd, const int64_t *start) {
  int n = pd->numvars;
  bool pack = false;
  // Columns starting at 0 and 5 with lengths 2 and 1, and one new entry for column 0, get starts 0
  // and 3. As 3 lies before 5, column 1 is first packed to 2 and then spread to 3.
  for (int j = 0; j < n && !pack; j++) pack = start[j] < pd->vbeg[j];
  int64_t at = 0;
  for (int j = 0; pack && j < n; j++) {
    movecolumn(pd, j, at);
    at += pd->vlen[j];
  }
  // Every column now lies at or before its final start, so going from the back moves each one into
  // space already vacated or free.
  for (int j = n - 1; j >= 0; j--) movecolumn(pd, j, start[j]);
}

}  // namespace

// Merges the queued rows into the column-wise matrix. Queued variables must have been appended
// before, as the rows may refer to them and the column count is taken from numvars. w must bring
// colcount with numvars + 1 entries, and the arrays must have room for the rows, their slack slots
// and the range variables.
void appendconstrswith(Model *model, UpdateWork *w, bool setbasis) {
  PendingChanges *pc = model->pending;
  PendingConstrs *q = pc ? pc->constrs : nullptr;
  if (!q || q->count == 0) return;
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  if (pd->dynrows) staledynrows(pd);
  strmapfree(env, &pd->constrnamemap);
  int n = pd->numvars, m = pd->numconstrs, r = q->count;
  int64_t *start = w->colcount;
  bool greater = countrows(pd, q, start);
  writerows(pd, q, env->TORV_PAR_INFBOUND);
  spreadcolumns(pd, start);
  // Each queued entry goes right after its column's earlier entries.
  for (int i = 0; i < r; i++) {
    for (int64_t e = q->beg[i]; e < q->beg[i + 1]; e++) {
      int j = q->ind[e];
      // The column length doubles as the write position: it still holds the old length at first
      // and grows by one per entry. Rows are taken in order, so the new entries of a column have
      // ascending row indices.
      int64_t at = start[j] + pd->vlen[j]++;
      pd->vind[at] = m + i;
      pd->vval[at] = q->val[e];
    }
  }
  pd->vbeg[n] = start[n];
  pd->numnz = start[n];
  model->updatecost += static_cast<double>(pd->numnz) + 2.0 * (m + r) + 2.0 * n;
  // Raised before the range variables are made, because rangebasis derives the variable part of
  // the basis from the new constraint count.
  pd->numconstrs = m + r;
  if (greater && pd->gtmarker == 0) pd->gtmarker = 1;
  if (q->rangedcount > 0) {
    // The range variables come after all existing columns; rangebasis needs the first of them, and
    // numvars moves on in the next call.
    int first = pd->numvars;
    rangevarsinto(model, q, m, w->rangenames);
    if (setbasis) rangebasis(model, q, m, first);
  }
  // Reset only now, since rangevarsinto and rangebasis still read the queue.
  q->count = q->rangedcount = 0;
  q->nnz = 0;
}

int appendqueuedvars(Model *model) {
  appendvarswith(model);
  return 0;
}

// Appends the rows with its own small scratch record instead of one from reserveadditions. It does
// not grow the problem arrays, so the caller must have made room.
int appendqueuedconstrs(Model *model) {
  PendingChanges *pc = model->pending;
  PendingConstrs *q = pc ? pc->constrs : nullptr;
  if (!q || q->count == 0) return 0;
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  UpdateWork w{};
  // One more entry than there are variables, since countrows puts the total in the last one.
  w.colcount = envalloc<int64_t>(env, static_cast<size_t>(pd->numvars) + 1);
  int rc = w.colcount ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  if (!rc && q->rangedcount > 0 && pd->namearena && pd->varnames) {
    w.rangenamebytes = rangenamesize(pd, q, pd->numconstrs);
    w.rangenames = static_cast<char *>(arenaalloc(env, pd->namearena, w.rangenamebytes));
    if (!w.rangenames) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  // Both allocations are done by now, so a failure leaves queue and matrix untouched.
  if (!rc) appendconstrswith(model, &w, true);
  envfreep(env, &w.colcount);
  return rc;
}

// Creates only the range variables, for rows that already sit at the end of the problem data. The
// first r queue rows must describe the last r constraints in the same order. Room for the extra
// columns and entries must exist.
int appendrangevars(Model *model, char **names, int r) {
  PendingChanges *pc = model->pending;
  PendingConstrs *q = pc ? pc->constrs : nullptr;
  ProblemData *pd = model->pdata;
  if (!q || r <= 0 || q->count < r) return 0;
  int m = pd->numconstrs - r;
  char *block = nullptr;
  // A shallow copy: the count and name array are replaced for the helpers without changing the
  // queue, and the other arrays stay shared and owned by the queue.
  PendingConstrs view = *q;
  view.count = r;
  view.names = names;
  if (pd->namearena && pd->varnames) {
    uint64_t bytes = rangenamesize(pd, &view, m);
    if (bytes && !(block = static_cast<char *>(arenaalloc(model->env, pd->namearena, bytes))))
      return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Taken before rangevarsinto raises numvars.
  int first = pd->numvars;
  rangevarsinto(model, &view, m, block);
  rangebasis(model, &view, m, first);
  return 0;
}

// Computes the final sizes and makes every allocation the additions need, so that the appends can
// run without a failure in the middle. What it has put in w when it fails is left for the caller
// to release, as applyadditions does.
int reserveadditions(Model *model, UpdateWork *w) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  PendingChanges *pc = model->pending;
  const UpdateCounts &c = w->c;
  w->n0 = pd->numvars;
  w->m0 = pd->numconstrs;
  w->nfinal = w->n0 + c.addvars + c.ranged;
  w->mfinal = w->m0 + c.addconstrs;
  // With gaps in the matrix the end lies beyond the entry count, so the larger of the two is the
  // base.
  int64_t base = matrixend(pd) > pd->numnz ? matrixend(pd) : pd->numnz;
  w->nzfinal = base + c.addvarnz + c.addconstrnz + c.ranged + c.coefs;
  // Variables and rows share the column arrays. Three variables and two rows plus one ranged row
  // give 4 variables, 3 rows and 7 slots.
  int64_t cols = int64_t{w->nfinal} + w->mfinal;
  if (cols > 2000000000 || w->nzfinal < 0) return TVK_ERROR_OUT_OF_MEMORY;
  bool adds = c.addvars || c.addconstrs || c.ranged;
  int rc = 0;
  // Appended rows write their slack slots: columns need room for both.
  if (adds && cols > varcapacity(pd) && (rc = growvarcapacity(model, static_cast<int>(cols)))) return rc;
  if (c.addconstrs && (rc = growconstrcapacity(model, w->mfinal))) return rc;
  if ((adds || c.coefs) && (rc = growmatrix(env, pd, w->nzfinal))) return rc;
  // Has to follow the growth above: new name arrays are sized by the grown capacities, while the
  // growth skips arrays that do not exist.
  if ((rc = makenamearrays(env, pd, pc, c.ranged)) || (rc = extendpendingflags(env, pc, w->mfinal, w->nfinal)))
    return rc;
  if (c.addconstrs > 0) {
    w->colcountlen = int64_t{w->nfinal} + 1;
    w->colcount = envalloc<int64_t>(env, static_cast<size_t>(w->colcountlen));
    if (!w->colcount) return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (c.ranged > 0 && pd->namearena && pd->varnames) {
    // Uses the constraint count from before the append, the same m that appendconstrswith later
    // writes the names with.
    w->rangenamebytes = rangenamesize(pd, pc->constrs, w->m0);
    w->rangenames = static_cast<char *>(arenaalloc(env, pd->namearena, w->rangenamebytes));
    if (!w->rangenames) return TVK_ERROR_OUT_OF_MEMORY;
  }
  BasisSource src;
  // Only tests whether there is a basis to carry over; additionswith fetches the pointers again
  // when it reads the codes.
  if (c.mode1adds && currentbasis(model, &src)) {
    w->addbasis = envalloc<int32_t>(env, static_cast<size_t>(cols) + 1);
    w->spare = envzalloc<WarmStart>(env, 1);
    if (!w->addbasis || !w->spare) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

namespace {

// The basis of the grown model: old statuses, each queued column at its
// finite bound (free without one), queued rows basic, and each range
// variable basic with its row nonbasic.
void additionsbasis(Model *model, const BasisSource &src, int32_t *basis, const UpdateWork *w) {
  const ProblemData *pd = model->pdata;
  const PendingChanges *pc = model->pending;
  double inf = model->env->TORV_PAR_INFBOUND;
  // The variable part already has its final length. With 3 old variables, 1 queued, 1 range
  // variable and 2 old rows, the old rows go to 5 and 6 and the first queued row to 7.
  int n0 = w->n0, m0 = w->m0, nv = w->nfinal;
  for (int j = 0; j < n0; j++)
    basis[j] = src.kind == 1 ? lpbasiscode(src.vars[j], flippedcolumn(pd, j)) : (src.vars[j] >= 0 ? 0 : src.vars[j]);
  const PendingVars *qv = pc->vars;
  int k = qv ? qv->count : 0;
  for (int i = 0; i < k; i++) basis[n0 + i] = newvarstatus(qv->lb[i], qv->ub[i], inf);
  for (int i = 0; i < m0; i++) basis[nv + i] = src.kind == 1 ? lpbasiscode(src.rows[i], false) : src.rows[i];
  const PendingConstrs *qc = pc->constrs;
  int r = qc ? qc->count : 0;
  int range = n0 + k;
  for (int i = 0; i < r; i++) {
    bool ranged = qc->rangelo[i] > -1e100;
    // Either the row or its range variable is basic, so each new row adds exactly one basic
    // element.
    basis[nv + m0 + i] = ranged ? -1 : 0;
    if (ranged) basis[range++] = 0;
  }
}

}  // namespace

// Applies the queued columns and rows using the memory reserveadditions prepared. The order
// matters: the basis is built while the queue is full and the old basis exists, unscaling comes
// before any data is appended, and columns go in before rows.
int additionswith(Model *model, UpdateWork *w) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  BasisSource src;
  bool saved = w->addbasis && currentbasis(model, &src);
  if (saved) additionsbasis(model, src, w->addbasis, w);
  // Unscaling can fail only before it changes anything.
  int rc = unscalemodel(model, 0);
  // Model data and queue are still as they were, since up to here only w was written.
  if (rc) return rc;
  // The codes may have been read from this very record, so it is freed only after additionsbasis
  // has copied them.
  freewarmstart(model);
  if (saved) {
    WarmStart *ws = w->spare;
    // The model takes over the record and the basis array. Clearing both pointers in w keeps
    // freeupdatework from seeing memory the model now owns.
    w->spare = nullptr;
    ws->count = w->nfinal + w->mfinal;
    ws->rowlen = -w->mfinal;
    ws->basisstate = 3;
    ws->basis = w->addbasis;
    w->addbasis = nullptr;
    model->warmstart = ws;
  }
  strmapfree(env, &pd->varnamemap);
  strmapfree(env, &pd->constrnamemap);
  strmapfree(env, &pd->qconstrnamemap);
  appendvarswith(model);
  // The basis above already holds the range variables' statuses.
  appendconstrswith(model, w, false);
  return 0;
}

// Counts, reserves, applies and releases, in that order. Without a pending record or problem data
// there is nothing to do, which is success.
int applyadditions(Model *model) {
  PendingChanges *pc = model->pending;
  if (!pc || !model->pdata) return 0;
  UpdateWork w{};
  countqueue(model, &w);
  // Makes reserveadditions prepare room for carrying the current basis over.
  w.c.mode1adds = 1;
  // Queued coefficient changes are not applied here, so no entries are reserved for them.
  w.c.coefs = 0;
  int rc = reserveadditions(model, &w);
  if (!rc) rc = additionswith(model, &w);
  // Runs after success and failure alike, releasing whatever w still holds.
  freeupdatework(model->env, &w);
  return rc;
}

}  // namespace tvk
