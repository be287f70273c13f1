// The steps of a feasibility relaxation: reading and normalising, saving
// the objective, building the penalty model, and phase II.
#include <cstdio>
#include <cstring>

#include "derived/derived.h"
#include "derived/feasrelax.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/query.h"
#include "model/update.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A base name longer than this is replaced by the element's index.
constexpr size_t BASE_NAME_MAX = 247;
// Weights no larger than this in magnitude get no term in the feasobj row; the artificial itself
// is still created, so a zero penalty means free relaxation.
constexpr double WEIGHT_ZERO = 1e-10;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Gives FEAS_NONE for a null array, a side that cannot be relaxed, or a penalty of 1e15 or more;
// the negated comparison sends NaN the same way. Negative penalties become 0, so 2.5 stays 2.5, -3
// gives 0 and 1e20 gives 1e30.
double normalised(const double *pen, int i, bool relaxable) {
  if (!pen || !relaxable || !(pen[i] < FEAS_NOT_RELAXABLE)) return FEAS_NONE;
  return pen[i] > 0 ? pen[i] : 0.0;
}

int refusesemi(FeasRelax &r, const char *logline, const char *text) {
  logprintf(r.env, "%s", logline);
  setmodelerror(r.model, TVK_ERROR_NOT_SUPPORTED, 1, "%s", text);
  return TVK_ERROR_NOT_SUPPORTED;
}

// Runs on the normalised penalties, so only sides that would really be relaxed can refuse the
// model. A model without a type array has nothing to check.
int checksemi(FeasRelax &r) {
  const char *vtype = r.model->pdata->vtype;
  for (int j = 0; vtype && j < r.n; j++) {
    if (vtype[j] != 'S' && vtype[j] != 'N') continue;
    if (r.wl[j] < FEAS_NONE && r.lb[j] > 0)
      return refusesemi(r, "Relaxing positive lower bound of a semi variable for feasRelax isn't supported\n",
                        "Relaxing lower bound of a semi variable for feasRelax");
    if (r.wu[j] < FEAS_NONE && r.ub[j] < 0)
      return refusesemi(r, "Relaxing negative upper bound of a semi variable for feasRelax isn't supported\n",
                        "Relaxing upper bound of a semi variable for feasRelax");
  }
  return 0;
}

// Appends one artificial unless its side is not relaxed. The position k it gets here is permanent:
// the new column is n + k, and names, weights and rows are all looked up by the same k.
void addart(FeasRelax &r, int kind, int index, double w) {
  if (!(w < FEAS_NONE)) return;
  r.kind[r.count] = kind;
  r.index[r.count] = index;
  r.weight[r.count++] = w;
}

// The base name of an artificial: the element's name of at most 247
// characters, else "C%d" or "R%d" with its index.
void basename(const FeasRelax &r, int k, char *out, size_t size) {
  const ProblemData *pd = r.model->pdata;
  // Relies on both bound kinds preceding both row kinds in ArtKind; index[k] is a variable in the
  // first case and a row in the second.
  bool var = r.kind[k] <= ART_UB;
  int i = r.index[k];
  char **names = var ? pd->varnames : pd->constrnames;
  const char *name = names ? names[i] : nullptr;
  if (name && name[0] && std::strlen(name) <= BASE_NAME_MAX)
    std::snprintf(out, size, "%s", name);
  else
    std::snprintf(out, size, "%c%d", var ? 'C' : 'R', i);
}

// These four tables are indexed by ArtKind and must keep its order. ROWNAMES is empty for the row
// kinds because their artificials enter an existing row instead of getting a bound row.
const char *const ARTNAMES[] = {"ArtL_", "ArtU_", "ArtP_", "ArtN_"};
const char *const BINNAMES[] = {"ArtLB_", "ArtUB_", "ArtPB_", "ArtNB_"};
const char *const ROWNAMES[] = {"CArtL_", "CArtU_", "", ""};
const char *const BINROWNAMES[] = {"CArtLB_", "CArtUB_", "CArtPB_", "CArtNB_"};

// Names prefix + base of every artificial (then of every binary), packed
// into text with a pointer per name.
struct Names {
  // The pointers refer into text, so the object must outlive every call that is given them.
  EnvArray<char> text;
  EnvArray<char *> ptr;
  explicit Names(Env *env) : text(env), ptr(env) {}
  int make(const FeasRelax &r, const char *const *prefixes, int64_t count) {
    // Each name has a fixed slot of 262 bytes: a base of up to 247 characters, a prefix of up to 7
    // and the terminator need 255. A longer prefix or base limit must still fit here and in base.
    if (!text.make(count * 262) || !ptr.make(count)) return TVK_ERROR_OUT_OF_MEMORY;
    char base[256];
    for (int64_t k = 0; k < count; k++) {
      basename(r, static_cast<int>(k), base, sizeof base);
      ptr[k] = text.get() + k * 262;
      std::snprintf(ptr[k], 262, "%s%s", prefixes[r.kind[k]], base);
    }
    return 0;
  }
};

// Adds c artificials as columns n to n + c - 1 and, for type 2, their binaries as n + c to n + 2c
// - 1. Other steps compute column numbers from this layout.
int addartificials(FeasRelax &r) {
  int64_t total = r.added(), c = r.count;
  EnvArray<double> obj(r.env), ub(r.env);
  EnvArray<char> vtype(r.env);
  Names art(r.env), bin(r.env);
  if (!obj.make(total) || !ub.make(total) || !vtype.make(total)) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = art.make(r, ARTNAMES, c);
  if (!rc && r.type == 2) rc = bin.make(r, BINNAMES, c);
  if (rc) return rc;
  EnvArray<char *> names(r.env);
  if (!names.make(total)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t k = 0; k < total; k++) {
    bool binary = k >= c;
    int64_t a = binary ? k - c : k;
    ub[k] = binary ? 1.0 : 1e100;
    vtype[k] = binary ? 'B' : 'C';
    // The linear cost sits on the artificial for type 0 and on its binary for type 2, where it is
    // paid per violation whatever the size. Type 1 has no linear cost; its squares follow below.
    obj[k] = r.type == 0 || (r.type == 2 && binary) ? r.weight[a] : 0.0;
    names[k] = binary ? bin.ptr[a] : art.ptr[a];
  }
  rc = TVKXaddvars(handle(r.model), static_cast<int>(total), 0, nullptr, nullptr, nullptr, obj.get(), nullptr, ub.get(),
                   vtype.get(), names.get());
  // The columns have to exist before the quadratic terms below refer to them by index.
  if (!rc) rc = applypendingchanges(r.model);
  if (rc || r.type != 1 || c == 0) return rc;
  EnvArray<int32_t> cols(r.env);
  if (!cols.make(c)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t k = 0; k < c; k++) cols[k] = static_cast<int32_t>(r.n + k);
  // Passing the same columns as both factors gives weight * a * a, so a violation of 2 with weight
  // 3 costs 12.
  rc = TVKaddqpterms(handle(r.model), static_cast<int>(c), cols.get(), cols.get(), r.weight.get());
  return rc ? rc : applypendingchanges(r.model);
}

// The bound rows (x + a >= l, x - a <= u), the big-M rows of type 2, and
// the artificials' coefficients in their own rows.
struct Rows {
  EnvArray<int64_t> beg;
  EnvArray<int32_t> ind;
  EnvArray<double> val, rhs;
  EnvArray<char> sense;
  EnvArray<char *> name;
  int64_t rows = 0, nz = 0;
  explicit Rows(Env *env) : beg(env), ind(env), val(env), rhs(env), sense(env), name(env) {}
  // Opens a row at the current end of the nonzeros; later term calls belong to it until the next
  // add. Neither method checks capacity, so the caller must size the arrays first.
  void add(char s, double b, char *nm) {
    beg[rows] = nz;
    sense[rows] = s;
    rhs[rows] = b;
    name[rows++] = nm;
  }
  void term(int col, double v) {
    ind[nz] = col;
    val[nz++] = v;
  }
};

int addrows(FeasRelax &r) {
  int64_t c = r.count;
  Rows rows(r.env);
  Names bound(r.env), big(r.env);
  // An artificial brings at most one bound row and one big-M row, each with two terms. Three
  // artificials thus need room for 6 rows and 12 nonzeros.
  int64_t cap = 2 * c;
  if (!rows.beg.make(cap) || !rows.ind.make(2 * cap) || !rows.val.make(2 * cap) || !rows.rhs.make(cap) ||
      !rows.sense.make(cap) || !rows.name.make(cap))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Names are made for row artificials too, though unused, so that bound.ptr can be indexed by k.
  int rc = bound.make(r, ROWNAMES, c);
  if (!rc && r.type == 2) rc = big.make(r, BINROWNAMES, c);
  if (rc) return rc;
  EnvArray<int32_t> cind(r.env), cvar(r.env);
  EnvArray<double> cval(r.env);
  if (!cind.make(c) || !cvar.make(c) || !cval.make(c)) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t coefs = 0;
  double bigm = r.env->FeasRelaxBigM;
  for (int64_t k = 0; k < c; k++) {
    int a = static_cast<int>(r.n + k), j = r.index[k];
    if (r.kind[k] <= ART_UB) {
      bool lower = r.kind[k] == ART_LB;
      // The bound itself has been opened by feasrelaxbuild, so the value comes from the saved
      // arrays. For a lower bound of 4 the row is x + a >= 4, and x = 1 needs a >= 3.
      rows.add(lower ? '>' : '<', lower ? r.lb[j] : r.ub[j], bound.ptr[k]);
      rows.term(j, 1.0);
      rows.term(a, lower ? 1.0 : -1.0);
    } else {
      // A row artificial goes into the row it relaxes: +1 lifts the left side, -1 lowers it. A row
      // x >= 10 at x = 7 is met with a = 3.
      cind[coefs] = j;
      cvar[coefs] = a;
      cval[coefs++] = r.kind[k] == ART_UP ? 1.0 : -1.0;
    }
    if (r.type == 2) {
      // The row a - bigm * b <= 0 lets a exceed 0 only when its binary is 1, and then by at most
      // bigm, which therefore also limits how far an item can be violated.
      rows.add('<', 0.0, big.ptr[k]);
      rows.term(a, 1.0);
      rows.term(static_cast<int>(r.n + c + k), -bigm);
    }
  }
  rc = TVKXaddconstrs(handle(r.model), static_cast<int>(rows.rows), rows.nz, rows.beg.get(), rows.ind.get(),
                      rows.val.get(), rows.sense.get(), rows.rhs.get(), rows.name.get());
  if (!rc) rc = applypendingchanges(r.model);
  if (!rc && coefs > 0) rc = TVKXchgcoeffs(handle(r.model), coefs, cind.get(), cvar.get(), cval.get());
  return rc ? rc : applypendingchanges(r.model);
}

}  // namespace

int feasrelaxprepare(FeasRelax &r, const double *lbpen, const double *ubpen, const double *rhspen) {
  int n = r.n, m = r.m;
  TVKmodel *h = handle(r.model);
  if (!r.obj.make(n) || !r.lb.make(n) || !r.ub.make(n) || !r.rhs.make(m) || !r.sense.make(m) || !r.wl.make(n) ||
      !r.wu.make(n) || !r.wp.make(m) || !r.wn.make(m))
    return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  if (n > 0 && ((rc = TVKgetdblattrarray(h, "Obj", 0, n, r.obj.get())) ||
                (rc = TVKgetdblattrarray(h, "LB", 0, n, r.lb.get())) ||
                (rc = TVKgetdblattrarray(h, "UB", 0, n, r.ub.get()))))
    return rc;
  if (m > 0 && ((rc = TVKgetdblattrarray(h, "RHS", 0, m, r.rhs.get())) ||
                (rc = TVKgetcharattrarray(h, "Sense", 0, m, r.sense.get()))))
    return rc;
  for (int j = 0; j < n; j++) {
    // An infinite bound has nothing to relax, so its penalty is ignored.
    r.wl[j] = normalised(lbpen, j, r.lb[j] > -1e30);
    r.wu[j] = normalised(ubpen, j, r.ub[j] < 1e30);
  }
  for (int i = 0; i < m; i++) {
    char s = r.sense[i];
    // A '>' row can only need lifting and a '<' row only lowering; an equality gets both
    // artificials with the same penalty.
    r.wp[i] = normalised(rhspen, i, s == '>' || s == '=');
    r.wn[i] = normalised(rhspen, i, s == '<' || s == '=');
  }
  if ((rc = checksemi(r))) return rc;
  // Counted in 64 bits: up to two per variable and per row, twice for type 2.
  int64_t most = 2 * (int64_t{n} + m);
  if (!r.kind.make(most) || !r.index.make(most) || !r.weight.make(most)) return TVK_ERROR_OUT_OF_MEMORY;
  // This order, lower then upper per variable and then up and down per row, decides the column
  // numbers of the artificials.
  for (int j = 0; j < n; j++) {
    addart(r, ART_LB, j, r.wl[j]);
    addart(r, ART_UB, j, r.wu[j]);
  }
  for (int i = 0; i < m; i++) {
    addart(r, ART_UP, i, r.wp[i]);
    addart(r, ART_DOWN, i, r.wn[i]);
  }
  int64_t boundrows = 0;
  for (int64_t k = 0; k < r.count; k++) boundrows += r.kind[k] <= ART_UB;
  // With n = 10, m = 5, type 2 and 4 artificials of which 3 are on bounds, there are 8 new columns
  // and 3 + 4 new rows, 30 in total. The check comes before any change because later steps narrow
  // column numbers to 32 bits.
  int64_t newrows = boundrows + (r.type == 2 ? r.count : 0);
  if (n + r.added() + m + newrows > INT32_MAX) {
    setmodelerror(r.model, TVK_ERROR_INVALID_ARGUMENT, 1, "Too many variables and constraints");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// Must run before the piecewise-linear objective is freed and feasrelaxbuild deletes the quadratic
// one. The linear part is already in r.obj from feasrelaxprepare.
int feasrelaxsave(FeasRelax &r) {
  ProblemData *pd = r.model->pdata;
  r.savedsense = pd->modelsense;
  r.savedcon = userobjcon(pd);
  // Without phase II nothing is put back, so the larger copies are skipped.
  if (!r.minrelax) return 0;
  r.numq = pd->numqnz;
  if (r.numq > 0) {
    if (!r.qrow.make(r.numq) || !r.qcol.make(r.numq) || !r.qval.make(r.numq)) return TVK_ERROR_OUT_OF_MEMORY;
    int got = 0;
    int rc = TVKgetq(handle(r.model), &got, r.qrow.get(), r.qcol.get(), r.qval.get());
    if (rc) return rc;
  }
  int64_t points = 0;
  // A first pass without output arrays only counts the points; the second fills arrays of that
  // size. When there are none, pwlcnt stays null, which feasrelaxrestore tests.
  for (int j = 0; j < r.n; j++) points += userpwlpoints(pd, j, nullptr, nullptr);
  if (points == 0) return 0;
  if (!r.pwlbeg.make(r.n) || !r.pwlcnt.make(r.n) || !r.pwlx.make(points) || !r.pwly.make(points))
    return TVK_ERROR_OUT_OF_MEMORY;
  int64_t at = 0;
  for (int j = 0; j < r.n; j++) {
    // Offsets are running sums: counts of 3, 0 and 4 give starts 0, 3 and 3.
    r.pwlbeg[j] = static_cast<int32_t>(at);
    r.pwlcnt[j] = userpwlpoints(pd, j, r.pwlx.get() + at, r.pwly.get() + at);
    at += r.pwlcnt[j];
  }
  return 0;
}

int feasrelaxbuild(FeasRelax &r) {
  TVKmodel *h = handle(r.model);
  EnvArray<double> zero(r.env);
  if (!zero.make(r.n)) return TVK_ERROR_OUT_OF_MEMORY;
  // Penalties are costs, so the penalty model minimises whatever the sense of the user's
  // objective.
  int rc = TVKsetintattr(h, "ModelSense", 1);
  if (!rc) rc = TVKsetdblattr(h, "ObjCon", 0.0);
  if (!rc && r.n > 0) rc = TVKsetdblattrarray(h, "Obj", 0, r.n, zero.get());
  if (!rc) rc = TVKdelq(h);
  for (int j = 0; j < r.n && !rc; j++) {
    // Only sides with an artificial are opened; addrows restates each as a row from the saved
    // bound.
    if (r.wl[j] < FEAS_NONE) rc = TVKsetdblattrelement(h, "LB", j, -1e100);
    if (!rc && r.wu[j] < FEAS_NONE) rc = TVKsetdblattrelement(h, "UB", j, 1e100);
  }
  if (!rc) rc = applypendingchanges(r.model);
  if (!rc && r.count > 0) rc = addartificials(r);
  if (!rc && r.count > 0) rc = addrows(r);
  return rc;
}

namespace {

// The penalty, over the weights that differ from 0, held at value.
int addfeasobj(FeasRelax &r, double value) {
  int64_t c = r.count;
  EnvArray<int32_t> ind(r.env);
  EnvArray<double> val(r.env);
  if (!ind.make(c) || !val.make(c)) return TVK_ERROR_OUT_OF_MEMORY;
  int nz = 0;
  for (int64_t k = 0; k < c; k++) {
    if (!(r.weight[k] > WEIGHT_ZERO || r.weight[k] < -WEIGHT_ZERO)) continue;
    // Selects the columns that carried the penalty: with n = 10, c = 4 and k = 1 that is 11, or
    // the binary 15 for type 2.
    ind[nz] = static_cast<int32_t>(r.n + (r.type == 2 ? c : 0) + k);
    val[nz++] = r.weight[k];
  }
  // With no weighted item the penalty is constantly 0 and no row is needed.
  if (nz == 0) return 0;
  TVKmodel *h = handle(r.model);
  int rc = r.type == 1 ? TVKaddqconstr(h, 0, nullptr, nullptr, nz, ind.get(), ind.get(), val.get(), '<', value,
                                       "feasobj")
                       : TVKaddconstr(h, nz, ind.get(), val.get(), '<', value, "feasobj");
  return rc ? rc : applypendingchanges(r.model);
}

}  // namespace

int feasrelaxrestore(FeasRelax &r, double value, const double *x) {
  TVKmodel *h = handle(r.model);
  int64_t total = r.added();
  int rc = TVKdelq(h);
  if (!rc) rc = applypendingchanges(r.model);
  if (!rc) rc = TVKsetintattr(h, "ModelSense", r.savedsense);
  if (!rc) rc = TVKsetdblattr(h, "ObjCon", r.savedcon);
  EnvArray<double> zero(r.env);
  if (!rc && !zero.make(total)) rc = TVK_ERROR_OUT_OF_MEMORY;
  // The added columns stay in the model but lose their cost; from here on only the feasobj row
  // limits them.
  if (!rc && total > 0) rc = TVKsetdblattrarray(h, "Obj", r.n, static_cast<int>(total), zero.get());
  if (!rc && r.n > 0) rc = TVKsetdblattrarray(h, "Obj", 0, r.n, r.obj.get());
  if (!rc && r.numq > 0) rc = TVKaddqpterms(h, r.numq, r.qrow.get(), r.qcol.get(), r.qval.get());
  for (int j = 0; !rc && r.pwlcnt.get() && j < r.n; j++)
    if (r.pwlcnt[j] > 0) rc = TVKsetpwlobj(h, j, r.pwlcnt[j], r.pwlx.get() + r.pwlbeg[j], r.pwly.get() + r.pwlbeg[j]);
  if (!rc) rc = applypendingchanges(r.model);
  if (!rc) rc = addfeasobj(r, value);
  if (!rc && x) {
    rc = TVKsetdblattrarray(h, "Start", 0, static_cast<int>(r.n + total), x);
    if (!rc) rc = applypendingchanges(r.model);
  }
  return rc;
}

}  // namespace tvk
