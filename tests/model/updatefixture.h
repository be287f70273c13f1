// A loaded model for the tests of the update steps, on an environment whose
// allocator can be told to refuse, with helpers that fill the special
// constraint blocks and the queued records by hand, and a text dump of
// everything the steps may touch (to show that a failed step changed
// nothing).
//
// The base model, 4 variables and 3 constraints:
//   c0: x0 + 2 x1       <= 4
//   c1:      3 x1 + x2  >= 1   (stored negated)
//   c2: x0           + x3 = 2
// objective 1 2 3 4, bounds [0, 10 20 30 40], types C B I C.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/attributes.h"
#include "env/env.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace updtest {

// Member order matters: fe is declared first, so the environment outlives the destructor body,
// which frees the model through it. Tests normally build a special block or a pending record with
// the helpers, take a dump, limit the allocator with refuseafter, run the step and dump again.
struct UpdateModel {
  tvktest::FailEnv fe;
  tvk::Model *model = nullptr;
  std::vector<std::string> lines;

  // Static because the environment keeps a plain function pointer; the constructor hands over this
  // as the data, and the cast gets the fixture back.
  static int capture(char *msg, void *data) {
    static_cast<UpdateModel *>(data)->lines.emplace_back(msg);
    return 0;
  }

  // Uses EXPECT rather than ASSERT because ASSERT returns from the function with a value
  // expression, which a constructor does not allow. A failed load therefore records the failure
  // and leaves model null.
  UpdateModel() {
    fe.env->state = tvk::ENV_STARTED;
    fe.env->OutputFlag = 0;
    EXPECT_EQ(tvk::buildattrnamemap(fe.env), 0);  // what a start would build
    // Columns are given by start and length, without a closing start. Column 1 starts at entry 2
    // and has length 2, so it takes rows 0 and 1 with values 2 and 3; column 3 is entry 5 alone,
    // row 2 with value 1.
    int vbeg[] = {0, 2, 4, 5}, vlen[] = {2, 2, 1, 1}, vind[] = {0, 2, 0, 1, 1, 2};
    double vval[] = {1, 1, 2, 3, 1, 1}, obj[] = {1, 2, 3, 4}, ub[] = {10, 20, 30, 40}, rhs[] = {4, 1, 2};
    const char *vn[] = {"x0", "x1", "x2", "x3"}, *cn[] = {"c0", "c1", "c2"};
    TVKmodel *h = nullptr;
    int rc = TVKloadmodel(reinterpret_cast<TVKenv *>(fe.env), &h, "base", 4, 3, 1, 0.0, obj, "<>=", rhs, vbeg, vlen,
                          vind, vval, nullptr, ub, "CBIC", const_cast<char **>(vn), const_cast<char **>(cn));
    EXPECT_EQ(rc, 0);
    model = reinterpret_cast<tvk::Model *>(h);
    if (!model) return;
    // The settings below go to the environment that env() returns. The callback is installed only
    // after loading, so lines holds messages of the steps under test and not those of the load.
    tvk::Env *e = model->env;
    e->state = tvk::ENV_STARTED;
    e->OutputFlag = 1;
    e->LogToConsole = 0;
    e->logcb = capture;
    e->logcbdata = this;
  }
  ~UpdateModel() {
    // A test may end with a limit still in force; lifting it first keeps the teardown from running
    // under it.
    fe.alloc.remaining = -1;
    // The dynamic rows are reached through the model's problem data, so they have to go before the
    // model itself. The check covers a load that failed.
    if (model) tvk::freedynrows(model->env, model->pdata);
    tvk::freemodelinternal(&model);
  }
  // A copy would free the same model twice, and the log callback would still point at the first
  // object.
  UpdateModel(const UpdateModel &) = delete;
  UpdateModel &operator=(const UpdateModel &) = delete;

  tvk::ProblemData *pd() const { return model->pdata; }
  tvk::Env *env() const { return model->env; }
  tvk::PendingChanges *pc() const { return model->pending; }
  // Sets the allocation budget for what follows; -1, the value grantall stores, means no limit.
  // Build the model's data before calling it, since the helpers below use their allocations
  // without checking for null.
  void refuseafter(int n) { fe.alloc.remaining = n; }
  void grantall() { fe.alloc.remaining = -1; }
  // Lines are joined with nothing between them, so a search can match text that was logged in
  // several pieces.
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
  std::string msg() const { return env()->message ? env()->message : ""; }

  // An array of the model's environment holding the values.
  template <class T> T *arr(std::initializer_list<T> v, size_t room = 0) {
    // The length is the larger of the value count and room, and at least 1, so an empty list still
    // yields an array rather than null. Slots past the values stay zero: arr<int32_t>({}, 2) gives
    // two zeros.
    size_t n = v.size() > room ? v.size() : room;
    T *a = tvk::envzalloc<T>(env(), n > 0 ? n : 1);
    size_t i = 0;
    for (const T &x : v) a[i++] = x;
    return a;
  }
  // Creates the arena on first use and copies the string with its terminator. The copy belongs to
  // the arena, so it must not be freed by itself.
  char *text(tvk::Arena **arena, const char *s) {
    if (!*arena) *arena = tvk::arenanew(env(), 256);
    auto *p = static_cast<char *>(tvk::arenaalloc(env(), *arena, std::strlen(s) + 1));
    std::strcpy(p, s);
    return p;
  }
  char *name(const char *s) { return text(&pd()->namearena, s); }
  char *tag(const char *s) { return text(&pd()->tagarena, s); }
  void vartag(int j, const char *s) {
    // The array is made on the first tag and sized by the column capacity, not the current count,
    // so it matches the other column arrays. Passing null clears one tag but still creates the
    // array, which the dump tells apart from having none.
    if (!pd()->vartags) pd()->vartags = tvk::envzalloc<char *>(env(), pd()->colcap);
    pd()->vartags[j] = s ? tag(s) : nullptr;
  }
  void constrtag(int i, const char *s) {
    if (!pd()->constrtags) pd()->constrtags = tvk::envzalloc<char *>(env(), pd()->rowcap);
    pd()->constrtags[i] = s ? tag(s) : nullptr;
  }

  // Special constraint blocks, replacing what the problem data holds.
  void sos(std::initializer_list<int32_t> beg, std::initializer_list<int32_t> ind, std::initializer_list<double> wt) {
    tvk::ProblemData *p = pd();
    // beg carries one closing entry more than there are sets: {0, 2, 5} makes two sets, with
    // members 0 to 1 and 2 to 4. It must therefore never be empty. The old pointers are
    // overwritten, not freed, so call each block helper once per model; this holds for the helpers
    // below too.
    p->numsos = static_cast<int32_t>(beg.size()) - 1;
    p->sostype = arr<int32_t>({}, p->numsos);
    for (int s = 0; s < p->numsos; s++) p->sostype[s] = 1;
    p->sosbeg = arr(beg);
    p->sosind = arr(ind);
    p->soswt = arr(wt);
    // Capacities equal the sizes exactly, leaving no spare room, so a step that adds a set or a
    // member has to grow the arrays.
    p->soscap = p->numsos;
    p->sosmemcap = static_cast<int32_t>(ind.size());
  }
  void quadobj(std::initializer_list<int32_t> row, std::initializer_list<int32_t> col, std::initializer_list<double> v) {
    tvk::ProblemData *p = pd();
    // The terms are plain triples without a start array; the count comes from row alone, so col
    // and v must be equally long.
    p->numqnz = static_cast<int32_t>(row.size());
    p->qrow = arr(row);
    p->qcol = arr(col);
    p->qval = arr(v);
    p->qcap = p->numqnz;
    p->quadclass = 7;
  }
  void qconstrs(std::initializer_list<int32_t> lbeg, std::initializer_list<int32_t> lind,
                std::initializer_list<double> lval, std::initializer_list<int32_t> qbeg,
                std::initializer_list<int32_t> qrow, std::initializer_list<int32_t> qcol,
                std::initializer_list<double> qval, const char *sense, std::initializer_list<double> rhs) {
    tvk::ProblemData *p = pd();
    // Linear and quadratic parts have separate start arrays but share this count, so lbeg and qbeg
    // need the same length. With lbeg {0, 1, 3} and qbeg {0, 0, 2}, the first constraint has one
    // linear entry and no quadratic one, the second has two of each.
    p->numqconstrs = static_cast<int32_t>(lbeg.size()) - 1;
    p->qccap = p->numqconstrs;
    p->qclbeg = arr(lbeg);
    p->qclind = arr(lind);
    p->qclval = arr(lval);
    p->qcqbeg = arr(qbeg);
    p->qcqrow = arr(qrow);
    p->qcqcol = arr(qcol);
    p->qcqval = arr(qval);
    p->qclcap = static_cast<int32_t>(lind.size());
    p->qcqcap = static_cast<int32_t>(qrow.size());
    p->qcsense = arr<char>({}, p->qccap);
    // Copies one character per constraint and no terminator, so sense must hold at least that
    // many.
    std::memcpy(p->qcsense, sense, static_cast<size_t>(p->qccap));
    p->qcrhs = arr(rhs);
    // Linear and quadratic entries are counted together: 3 linear and 2 quadratic give 5.
    p->qcnumnz = p->qclcap + p->qcqcap;
    p->quadclass = 7;
  }
  void bilinear(std::initializer_list<int32_t> beg, std::initializer_list<int32_t> ind,
                std::initializer_list<double> val, std::initializer_list<int32_t> v1,
                std::initializer_list<int32_t> v2, std::initializer_list<double> coef, const char *sense,
                std::initializer_list<double> rhs) {
    tvk::ProblemData *p = pd();
    // Only ind and val run through beg. The pair v1, v2, its coef, the sense and the right side
    // have exactly one entry per constraint, so those lists must be as long as this count.
    p->numbilinear = static_cast<int32_t>(beg.size()) - 1;
    p->bilincap = p->numbilinear;
    p->bilinentrycap = static_cast<int32_t>(ind.size());
    p->bilinbeg = arr(beg);
    p->bilinind = arr(ind);
    p->bilinval = arr(val);
    p->bilinvar1 = arr(v1);
    p->bilinvar2 = arr(v2);
    p->bilincoef = arr(coef);
    p->bilinsense = arr<char>({}, p->bilincap);
    std::memcpy(p->bilinsense, sense, static_cast<size_t>(p->bilincap));
    p->bilinrhs = arr(rhs);
  }
  void cones(std::initializer_list<int32_t> beg, std::initializer_list<int32_t> ind) {
    tvk::ProblemData *p = pd();
    p->numcones = static_cast<int32_t>(beg.size()) - 1;
    p->conecap = p->numcones;
    p->conememcap = static_cast<int32_t>(ind.size());
    p->conebeg = arr(beg);
    p->coneind = arr(ind);
  }
  // An array set of nrows rows over n positions, each row given as pairs.
  tvk::ArraySet *arrayset(int n, std::vector<std::vector<std::pair<int, double>>> rows) {
    tvk::ArraySet *s = nullptr;
    // EXPECT again, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(tvk::arraysetnew(env(), &s, n, static_cast<int>(rows.size()), 0.0), 0);
    for (size_t r = 0; r < rows.size(); r++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto &e : rows[r]) {
        ind.push_back(e.first);
        val.push_back(e.second);
      }
      // An empty row is passed with length 0, and its data pointers may then be null.
      EXPECT_EQ(tvk::arraysetsetrow(env(), s, static_cast<int>(r), static_cast<int>(ind.size()), ind.data(),
                                    val.data()),
                0);
    }
    return s;
  }

  // The pending record opened with its flag arrays initialised.
  tvk::PendingChanges *open() {
    // The record is fetched through pc() anew in the lines after this call, because opening may be
    // what creates it. The flag arrays must exist before delvars or delconstrs writes into them.
    EXPECT_EQ(tvk::openpendingchanges(model), 0);
    EXPECT_EQ(tvk::initpendingvarflags(env(), pc()), 0);
    EXPECT_EQ(tvk::initpendingconstrflags(env(), pc()), 0);
    return pc();
  }
  void delvars(std::initializer_list<int> js) {
    open();
    // Or-ing keeps whatever other flags the variable already carries.
    for (int j : js) pc()->varflags[j] |= tvk::VF_DELETE;
  }
  void delconstrs(std::initializer_list<int> is) {
    open();
    for (int i : is) pc()->constrflags[i] |= tvk::CF_DELETE;
  }

  // The entries of column j as "row:value" words.
  std::string column(int j) const {
    // Entries appear in stored order, so moving them within a column changes the text. In the base
    // model column 1 reads "0:2 1:-3", its second entry negated with c1.
    std::ostringstream o;
    const tvk::ProblemData *p = pd();
    for (int64_t e = p->vbeg[j]; e < p->vbeg[j] + p->vlen[j]; e++)
      o << (e > p->vbeg[j] ? " " : "") << p->vind[e] << ":" << p->vval[e];
    return o.str();
  }
  std::string dump() const;
};

// A null array prints as "null" and an allocated empty one as "[]", so a step that merely creates
// an array shows up. Characters print as their codes, '<' as 60, which keeps zero bytes visible.
template <class T> void putarray(std::ostringstream &o, const char *what, const T *a, int64_t n) {
  o << what << "[";
  if (!a) {
    o << "null]\n";
    return;
  }
  for (int64_t i = 0; i < n; i++) {
    if constexpr (std::is_same_v<T, char>)
      o << static_cast<int>(a[i]) << ",";
    else if constexpr (std::is_same_v<T, char *>)
      o << (a[i] ? a[i] : "(null)") << ",";
    else
      o << a[i] << ",";
  }
  o << "]\n";
}

// Gives the width, the row count and then each row's pairs, for example "scenlb:4x2 {1:5,} {}" for
// two rows of which the second is empty.
inline void putset(std::ostringstream &o, const char *what, tvk::ArraySet *s, tvk::Env *env) {
  o << what << ":";
  if (!s) {
    o << "null\n";
    return;
  }
  o << s->n << "x" << s->nrows;
  for (int r = 0; r < s->nrows; r++) {
    int c = 0, *ind = nullptr;
    double *val = nullptr;
    tvk::arraysetgetrow(env, s, r, &c, &ind, &val);
    o << " {";
    for (int t = 0; t < c; t++) o << ind[t] << ":" << val[t] << ",";
    o << "}";
  }
  o << "\n";
}

inline std::string UpdateModel::dump() const {
  std::ostringstream o;
  // Seventeen significant digits are enough to tell any two different doubles apart, so the arrays
  // written straight to this stream compare exactly.
  o << std::setprecision(17);
  const tvk::ProblemData *p = pd();
  const tvk::Model *m = model;
  // Objective and bounds are printed over variables plus constraints when the column capacity
  // reaches that far, 7 slots in the base model, so writes just past the variables are seen as
  // well.
  int n = p->numvars, r = p->numconstrs, slots = n + r;
  o << "n=" << n << " m=" << r << " sos=" << p->numsos << " qc=" << p->numqconstrs << " cones=" << p->numcones
    << " bil=" << p->numbilinear << " qnz=" << p->numqnz << " qcnz=" << p->qcnumnz << " qclass=" << p->quadclass
    << " pwl=" << p->numpwl << " aux=" << p->auxcol << " tagged=" << p->numtagged << " chk=" << p->sosweightschecked
    << " namechg=" << m->namechanges << " tagclr=" << m->tagclears << " nnz=" << p->numnz << " int=" << p->numint
    << " bin=" << p->numbin << "\n";
  putarray(o, "obj", p->obj, p->colcap >= slots ? slots : n);
  putarray(o, "lb", p->lb, p->colcap >= slots ? slots : n);
  putarray(o, "ub", p->ub, p->colcap >= slots ? slots : n);
  putarray(o, "vtype", p->vtype, n);
  putarray(o, "bstate", p->boundstate, n);
  putarray(o, "vnames", p->varnames, n);
  putarray(o, "vtags", p->vartags, n);
  putarray(o, "vbeg", p->vbeg, n + 1);
  putarray(o, "vlen", p->vlen, n);
  for (int j = 0; j < n; j++) o << "col" << j << ":" << column(j) << "\n";
  putarray(o, "rhs", p->rhs, r);
  putarray(o, "sense", p->sense, r);
  putarray(o, "cnames", p->constrnames, r);
  putarray(o, "ctags", p->constrtags, r);
  putarray(o, "sosbeg", p->sosbeg, p->sosbeg ? p->numsos + 1 : 0);
  // The member count is the closing entry of the start array, so that array must exist before it
  // is read. The quadratic, bilinear and cone blocks below follow the same pattern.
  if (p->sosbeg) putarray(o, "sosind", p->sosind, p->sosbeg[p->numsos]);
  if (p->sosbeg) putarray(o, "soswt", p->soswt, p->sosbeg[p->numsos]);
  putarray(o, "qrow", p->qrow, p->numqnz);
  putarray(o, "qcol", p->qcol, p->numqnz);
  putarray(o, "qval", p->qval, p->numqnz);
  int q = p->numqconstrs;
  putarray(o, "qclbeg", p->qclbeg, p->qclbeg ? q + 1 : 0);
  if (p->qclbeg) putarray(o, "qclind", p->qclind, p->qclbeg[q]);
  if (p->qclbeg) putarray(o, "qclval", p->qclval, p->qclbeg[q]);
  putarray(o, "qcqbeg", p->qcqbeg, p->qcqbeg ? q + 1 : 0);
  if (p->qcqbeg) putarray(o, "qcqrow", p->qcqrow, p->qcqbeg[q]);
  if (p->qcqbeg) putarray(o, "qcqcol", p->qcqcol, p->qcqbeg[q]);
  if (p->qcqbeg) putarray(o, "qcqval", p->qcqval, p->qcqbeg[q]);
  putarray(o, "qcsense", p->qcsense, q);
  putarray(o, "qcrhs", p->qcrhs, q);
  putarray(o, "qcnames", p->qconstrnames, q);
  putarray(o, "qctags", p->qconstrtags, q);
  int b = p->numbilinear;
  putarray(o, "bilbeg", p->bilinbeg, p->bilinbeg ? b + 1 : 0);
  if (p->bilinbeg) putarray(o, "bilind", p->bilinind, p->bilinbeg[b]);
  if (p->bilinbeg) putarray(o, "bilval", p->bilinval, p->bilinbeg[b]);
  putarray(o, "bilv1", p->bilinvar1, b);
  putarray(o, "bilv2", p->bilinvar2, b);
  putarray(o, "bilcoef", p->bilincoef, b);
  putarray(o, "bilsense", p->bilinsense, b);
  putarray(o, "bilrhs", p->bilinrhs, b);
  putarray(o, "bilnames", p->bilinnames, b);
  putarray(o, "conebeg", p->conebeg, p->conebeg ? p->numcones + 1 : 0);
  if (p->conebeg) putarray(o, "coneind", p->coneind, p->conebeg[p->numcones]);
  putarray(o, "pwlbeg", p->pwlbeg, p->pwlbeg ? n + 1 : 0);
  putarray(o, "pwlcount", p->pwlcount, p->pwlcount ? n : 0);
  tvk::Env *e = env();
  putset(o, "objn", p->objn, e);
  putset(o, "scenlb", p->scenlb, e);
  putset(o, "scenub", p->scenub, e);
  putset(o, "scenobj", p->scenobj, e);
  putset(o, "scenrhs", p->scenrhs, e);
  if (const tvk::DynamicRowSet *d = p->dynrows) {
    putarray(o, "dynrows", d->rows, d->count);
    // The positions are printed over the full row capacity, while the rows stop at count, so
    // changes to slots beyond the count still show here.
    putarray(o, "dynpos", d->positions, d->rowcap);
  }
  putarray(o, "lazy", m->lazy, r);
  putarray(o, "iisconstr", m->iisconstrforce, r);
  putarray(o, "branchpri", m->branchpriority, n);
  putarray(o, "hintval", m->varhintval, n);
  putarray(o, "iisqc", m->iisqconstrforce, q);
  for (int s = 0; s < m->nmipstarts; s++) putarray(o, "start", m->mipstarts[s], n);
  return o.str();
}

// Runs the step on fresh models, refusing the first k allocations for
// k = 0, 1, ... until it succeeds: each failure must return 10001 and
// leave the dump as it was. Returns the number of failures seen.
template <class Build, class Step> int failsweep(Build build, Step step) {
  // A fresh model per round keeps one failure from affecting the next. The bound ends the loop for
  // a step that never gets through.
  for (int k = 0; k < 500; k++) {
    UpdateModel u;
    build(u);
    // Building and dumping come before the limit, so their allocations do not use up any of the
    // budget.
    std::string before = u.dump();
    u.refuseafter(k);
    int rc = step(u);
    // Lifted at once, so neither the second dump nor the destructor runs under the limit.
    u.grantall();
    // Rounds 0 to k-1 have failed by now, so k is their number. A step with three required
    // allocations returns 3; a result of 0 means that no failure was exercised.
    if (rc == 0) return k;
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "after " << k << " allocations";
    EXPECT_EQ(u.dump(), before) << "after " << k << " allocations";
    // Stops at the first mismatch instead of repeating it for later rounds. It also sees failures
    // recorded earlier in the same test.
    if (::testing::Test::HasFailure()) return k;
  }
  ADD_FAILURE() << "the step never succeeded";
  return -1;
}

}  // namespace updtest
