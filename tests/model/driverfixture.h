// A started environment and a small loaded LP for the tests of the model
// update, with helpers to queue changes, read the stored and the user
// values back, attach a synthetic LP working record, and run the update
// steps one by one. The model's log lines are captured.
//
//   min  x0 + 2 x1 + 3 x2
//   r0:  x0 + 2 x1        <= 4
//   r1:         x1 +  x2  >= 1      (stored negated)
//   0 <= x <= 10
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/attrset.h"
#include "model/get.h"
#include "model/load.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "model/updatework.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

// Gives each test an environment and one model, and drives changes from the queue into the stored
// problem. A test calls load or loadlp first, since the other helpers reach everything through
// model, which is null until then. The queue helpers write directly into the pending record;
// update applies it, while decide stops after the basis decision. Results are read back as user
// values through attributes or as stored matrix entries. Helpers that use ASSERT return only from
// themselves on failure, so the test goes on.
struct UpdateModel : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Model *model = nullptr;
  std::vector<std::string> lines;

  // The callback is static, so the fixture arrives through data, which loadlp sets to this.
  static int capture(char *msg, void *data) {
    static_cast<UpdateModel *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
  }
  void TearDown() override {
    // The model goes first because it still refers to the environment.
    tvk::freemodelinternal(&model);
    TVKfreeenv(h);
  }
  tvk::Env *env() const { return model->env; }
  tvk::ProblemData *pd() const { return model->pdata; }
  tvk::PendingChanges *pc() const { return model->pending; }

  // The LP above; objsense -1 makes it a maximisation.
  void load(int objsense = 1) {
    double obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10}, rhs[] = {4, 1};
    char sense[] = {'<', '>'};
    // Columns are stored one after another: x1 starts at entry 1 and has 2 entries, 2 in row 0 and
    // 1 in row 1.
    int64_t vbeg[] = {0, 1, 3};
    int vlen[] = {1, 2, 1}, vind[] = {0, 0, 1, 1};
    double vval[] = {1, 2, 1, 1};
    const char *vn[] = {"x0", "x1", "x2"}, *cn[] = {"r0", "r1"};
    loadlp(3, 2, objsense, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, nullptr, vn, cn);
  }
  void loadlp(int n, int m, int objsense, const double *obj, const char *sense, const double *rhs,
              const int64_t *vbeg, const int *vlen, const int *vind, const double *vval, const double *lb,
              const double *ub, const char *vtype, const char **vn, const char **cn, int numqnz = 0,
              const int *qrow = nullptr, const int *qcol = nullptr, const double *qval = nullptr) {
    tvk::Env *e = reinterpret_cast<tvk::Env *>(h);
    ASSERT_EQ(tvk::loadmodelinternal(e, &model, 1, 1, "lp", n, m, objsense, 0.0, obj, sense, rhs, vbeg, vlen, vind,
                                     vval, lb, ub, vtype, numqnz, qrow, qcol, qval, const_cast<char **>(vn),
                                     const_cast<char **>(cn), 1),
              0);
    // The callback is installed only after the load, so lines never holds output from the load
    // itself.
    env()->OutputFlag = 1;
    env()->LogToConsole = 0;
    env()->logcb = capture;
    env()->logcbdata = this;
  }

  // Calls an attribute's setter as the typed attribute calls do.
  int set(const char *name, int first, int count, const int *list, const void *values) {
    int row = tvk::findattr(model, name);
    EXPECT_GE(row, 0) << name;
    // An unknown name gives a negative row, which must not be used to index the entries.
    if (row < 0) return -1;
    return model->attrindex->entries[row].setter(model, first, count, list, values);
  }
  // The value travels as an untyped pointer, so T must be the type the setter reads: a double
  // attribute needs 3.0, not 3.
  template <class T> int set1(const char *name, int index, T value) { return set(name, index, 1, nullptr, &value); }
  // An attribute with a single value for the whole model is passed with a count of -1 instead of
  // an element range.
  int setint(const char *name, int value) { return set(name, 0, -1, nullptr, &value); }
  int setdbl(const char *name, double value) { return set(name, 0, -1, nullptr, &value); }
  int setname(const char *name, int index, const char *value) { return set(name, index, 1, nullptr, &value); }
  int bound(int j, double v, char which) { return tvk::chgbounds(model, 1, &j, &v, &which); }

  // User values through the typed read path.
  std::vector<double> dbls(const char *name, int count) {
    // At least one element is allocated so that data() is a usable pointer even for a count of 0;
    // the resize below restores the requested length.
    std::vector<double> out(count > 0 ? count : 1);
    EXPECT_EQ(tvk::getattrvalues(model, name, tvk::ATTR_DBL, 0, count, nullptr, out.data()), 0) << name;
    out.resize(count);
    return out;
  }
  std::vector<int> ints(const char *name, int count) {
    std::vector<int> out(count > 0 ? count : 1);
    EXPECT_EQ(tvk::getattrvalues(model, name, tvk::ATTR_INT, 0, count, nullptr, out.data()), 0) << name;
    out.resize(count);
    return out;
  }
  int intattr(const char *name) {
    int v = 0;
    EXPECT_EQ(TVKgetintattr(reinterpret_cast<TVKmodel *>(model), name, &v), 0) << name;
    return v;
  }
  double dblattr(const char *name) {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(reinterpret_cast<TVKmodel *>(model), name, &v), 0) << name;
    return v;
  }

  // The stored coefficient of (row, column), 0 when absent; and a check
  // that the matrix is packed.
  double stored(int row, int col) const {
    const tvk::ProblemData *p = model->pdata;
    for (int64_t e = p->vbeg[col]; e < p->vbeg[col] + p->vlen[col]; e++)
      if (p->vind[e] == row) return p->vval[e];
    // An entry stored with the value 0 looks the same as an absent one.
    return 0.0;
  }
  bool packed() const {
    const tvk::ProblemData *p = model->pdata;
    if (p->numvars > 0 && p->vbeg[0] != 0) return false;
    for (int j = 0; j < p->numvars; j++)
      if (p->vbeg[j + 1] != p->vbeg[j] + p->vlen[j]) return false;
    return true;
  }

  // Queues a linear constraint (range lower -1e100 for an ordinary one).
  void queuerow(std::vector<int> ind, std::vector<double> val, char sense, double rhs, double rangelo = -1e100,
                char *name = nullptr) {
    ASSERT_EQ(tvk::openpendingchanges(model), 0);
    tvk::PendingChanges *p = model->pending;
    if (!p->constrs) {
      ASSERT_NE(p->constrs = tvk::newpendingconstrs(env(), 8, 64), nullptr);
    }
    tvk::PendingConstrs *q = p->constrs;
    // The initial room for 8 rows and 64 entries is no limit, as the list grows here before
    // anything is written.
    ASSERT_EQ(tvk::growpendingconstrs(env(), q, q->count + 1, q->nnz + static_cast<int64_t>(ind.size())), 0);
    for (size_t k = 0; k < ind.size(); k++) {
      q->ind[q->nnz + k] = ind[k];
      q->val[q->nnz + k] = val[k];
    }
    q->nnz += static_cast<int64_t>(ind.size());
    q->sense[q->count] = sense;
    q->rhs[q->count] = rhs;
    q->rangelo[q->count] = rangelo;
    // The pointer is stored as given, without a copy.
    q->names[q->count] = name;
    if (rangelo > -1e100) q->rangedcount++;
    q->count++;
    // After count has moved on, this is both the end of the new row and the start of the next. A
    // first row with 2 entries leaves count 1 and beg[1] = 2.
    q->beg[q->count] = q->nnz;
    // This has to follow the bookkeeping above, so that the call sees the row complete.
    if (env()->UpdateMode) {
      ASSERT_EQ(tvk::updatemodeaddconstrs(model), 0);
    }
  }
  // Queues a continuous variable with its column.
  void queuecol(std::vector<int> ind, std::vector<double> val, double obj, double lb, double ub, char type = 'C') {
    ASSERT_EQ(tvk::openpendingchanges(model), 0);
    tvk::PendingChanges *p = model->pending;
    if (!p->vars) {
      ASSERT_NE(p->vars = tvk::newpendingvars(env(), 8, 64), nullptr);
    }
    int64_t beg[] = {0};
    ASSERT_EQ(tvk::queuevars(env(), p->vars, 1, static_cast<int64_t>(ind.size()), 0, beg, ind.data(), val.data(), &obj,
                             &lb, &ub, &type, 'C'),
              0);
    if (env()->UpdateMode) {
      ASSERT_EQ(tvk::updatemodeaddvars(model), 0);
    }
  }
  void queuetriplets(tvk::PendingTriplets *tvk::PendingChanges::*field, int first, int second, double v) {
    ASSERT_EQ(tvk::openpendingchanges(model), 0);
    // A reference to the record's own pointer, so a list created here is stored in the record.
    tvk::PendingTriplets *&t = model->pending->*field;
    if (!t) {
      ASSERT_NE(t = tvk::newpendingtriplets(env(), 16), nullptr);
    }
    // Unlike the row queue, this list is not grown: one created here takes 16 triplets and the
    // next fails the test.
    ASSERT_LT(t->count, t->capacity);
    t->first[t->count] = first;
    t->second[t->count] = second;
    t->val[t->count++] = v;
  }
  void queuecoef(int var, int row, double v) { queuetriplets(&tvk::PendingChanges::coefs, var, row, v); }
  void queueqterm(int a, int b, double v) {
    // The larger index goes first, so (0, 2) and (2, 0) are both queued as first 2, second 0.
    queuetriplets(&tvk::PendingChanges::qterms, a > b ? a : b, a > b ? b : a, v);
  }
  void queuedelete(bool isvar, int index) {
    ASSERT_EQ(tvk::openpendingchanges(model), 0);
    tvk::PendingChanges *p = model->pending;
    if (isvar) {
      ASSERT_EQ(tvk::initpendingvarflags(env(), p), 0);
      // The flags must exist before they are indexed; OR keeps other marks already set on the
      // element.
      p->varflags[index] |= tvk::VF_DELETE;
    } else {
      ASSERT_EQ(tvk::initpendingconstrflags(env(), p), 0);
      p->constrflags[index] |= tvk::CF_DELETE;
    }
  }

  // A solved LP working record over the problem data with the given
  // statuses (columns, then rows).
  tvk::LpWork *attachlp(std::vector<int> vstat, int status = 2) {
    tvk::LpWork *lp = tvk::envzalloc<tvk::LpWork>(env(), 1);
    EXPECT_NE(lp, nullptr);
    lp->flags = tvk::LPW_BASIS | tvk::LPW_PRIMAL | tvk::LPW_DUAL;
    lp->status = status;
    lp->objsense = pd()->modelsense;
    lp->n = pd()->numvars;
    lp->m = pd()->numconstrs;
    EXPECT_EQ(tvk::alloclufactor(lp), 0);
    // These arrays are shared with the problem data, not copied, so the record is valid only while
    // the problem data keeps them in place.
    lp->obj = pd()->obj;
    lp->colbeg = pd()->vbeg;
    lp->collen = pd()->vlen;
    lp->rowind = pd()->vind;
    lp->val = pd()->vval;
    lp->sense = pd()->sense;
    lp->lb = pd()->lb;
    lp->ub = pd()->ub;
    lp->objscale = 1.0;
    lp->fixtol = 1e-9;
    // vstat needs one status per column and row, 3 + 2 = 5 for the LP above. The two arrays below
    // take their length from it and start at zero.
    lp->vstat = tvk::envalloc<int32_t>(env(), vstat.size());
    for (size_t i = 0; i < vstat.size(); i++) lp->vstat[i] = vstat[i];
    lp->method = 1;
    lp->dv.xbasic = tvk::envzalloc<double>(env(), vstat.size());
    lp->dv.dj = tvk::envzalloc<double>(env(), vstat.size());
    model->lpwork = lp;
    model->status = status;
    return lp;
  }

  // The steps of one update up to and including the basis handling, for
  // tests of the decision and the carry-over.
  void decide(tvk::UpdateWork *w) {
    // The order matters: the counts gathered in w come before the reservation, and a failed
    // reservation returns before the decision is made.
    tvk::countqueue(model, w);
    ASSERT_EQ(tvk::reserveupdate(model, w), 0);
    tvk::decidebasis(model, w);
  }

  int update() { return tvk::applypendingchanges(model); }
  std::string msg() const { return env()->message ? env()->message : ""; }
  int count(const std::string &text) const {
    int n = 0;
    // Only a line equal to the whole text counts, not one that merely contains it.
    for (const auto &l : lines) n += l == text;
    return n;
  }
};

