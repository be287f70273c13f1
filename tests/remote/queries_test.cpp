// Queries, derived models, local copies and files of models that live on
// the loopback worker, each compared with the same call on a local model
// of the same data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "remote/remotederived.h"
#include "remote/remotefiles.h"
#include "remotefixture.h"
#include "env/param.h"
#include "tune/tune.h"

namespace {

bool has(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// SOS constraints and a quadratic objective on afiro's variables and, with
// full, a quadratic constraint and a piecewise-linear objective, so that
// every query has something to answer.
int enrich(TVKmodel *m, bool full) {
  int types[2] = {1, 2}, beg[2] = {0, 2}, ind[4] = {0, 1, 2, 3};
  double wt[4] = {1, 2, 1, 2};
  int qr[2] = {0, 1}, qc[2] = {0, 4};
  double qv[2] = {1.5, -0.5};
  int li[2] = {6, 7}, qcr[3] = {8, 9, 8}, qcc[3] = {8, 9, 9};
  double lv[2] = {1, -2}, qcv[3] = {1, 1, 0.25};
  double px[3] = {0, 1, 3}, py[3] = {0, 2, 3};
  int rc = TVKaddsos(m, 2, 4, types, beg, ind, wt);
  if (!rc) rc = TVKaddqpterms(m, 2, qr, qc, qv);
  if (!rc && full) rc = TVKaddqconstr(m, 2, li, lv, 3, qcr, qcc, qcv, '<', 7.5, "qc0");
  if (!rc && full) rc = TVKsetpwlobj(m, 12, 3, px, py);
  if (!rc) rc = TVKupdatemodel(m);
  return rc;
}

class Queries : public RemoteModels {
 protected:
  void TearDown() override {
    if (local) TVKfreemodel(local);
    if (localenv) TVKfreeenv(localenv);
    local = nullptr;
    localenv = nullptr;
    RemoteModels::TearDown();
  }

  // afiro on the worker (remote) and in a local environment (local).
  void loadboth() {
    ASSERT_EQ(connect(), 0) << log;
    ASSERT_EQ(TVKreadmodel(env, shareddata("netlib/afiro.mps.gz").c_str(), &remote), 0) << TVKgeterrormsg(env);
    keep(remote);
    ASSERT_EQ(TVKemptyenv(&localenv), 0);
    TVKsetintparam(localenv, "OutputFlag", 0);
    ASSERT_EQ(TVKstartenv(localenv), 0);
    ASSERT_EQ(TVKreadmodel(localenv, shareddata("netlib/afiro.mps.gz").c_str(), &local), 0);
  }
  // The same additions on the remote model (sent with its update) and on
  // the local one.
  void enrichboth(bool full = true) {
    ASSERT_EQ(enrich(local, full), 0) << TVKgeterrormsg(localenv);
    ASSERT_EQ(enrich(remote, full), 0) << TVKgeterrormsg(env);
  }

  TVKmodel *remote = nullptr;
  TVKenv *localenv = nullptr;
  TVKmodel *local = nullptr;
};

// What a query answers: its status and every output, flattened.
using Answer = std::vector<double>;
struct QueryCase {
  const char *name;
  std::function<Answer(TVKmodel *)> run;
  bool fails;  // the local model refuses it too
};

template <class T>
void append(Answer *a, const std::vector<T> &v) {
  for (T x : v) a->push_back(static_cast<double>(x));
}

Answer xvars(TVKmodel *m, bool rows, int start, int len) {
  size_t nz = 0;
  auto q = rows ? TVKXgetconstrs : TVKXgetvars;
  int rc = q(m, &nz, nullptr, nullptr, nullptr, start, len);
  std::vector<size_t> beg(len > 0 ? len : 0);
  std::vector<int> ind(nz + 1, -7);
  std::vector<double> val(nz + 1, -7);
  int rc2 = rc ? rc : q(m, &nz, beg.data(), ind.data(), val.data(), start, len);
  Answer a{double(rc), double(rc2), double(nz)};
  append(&a, beg);
  append(&a, ind);
  append(&a, val);
  return a;
}

Answer intvars(TVKmodel *m, int start, int len) {
  int nz = 0;
  int rc = TVKgetvars(m, &nz, nullptr, nullptr, nullptr, start, len);
  std::vector<int> beg(len), ind(nz + 1, -7);
  std::vector<double> val(nz + 1, -7);
  int rc2 = rc ? rc : TVKgetvars(m, &nz, beg.data(), ind.data(), val.data(), start, len);
  Answer a{double(rc), double(rc2), double(nz)};
  append(&a, beg);
  append(&a, ind);
  append(&a, val);
  return a;
}

Answer coeffs(TVKmodel *m) {
  Answer a;
  for (int row : {0, 3, 7, 26})
    for (int col : {0, 1, 5, 31}) {
      double v = -1;
      a.push_back(TVKgetcoeff(m, row, col, &v));
      a.push_back(v);
    }
  return a;
}

Answer sos(TVKmodel *m, int start, int len) {
  int n = 0;
  int rc = TVKgetsos(m, &n, nullptr, nullptr, nullptr, nullptr, start, len);
  std::vector<int> t(len, -7), b(len, -7), ind(n + 1, -7);
  std::vector<double> w(n + 1, -7);
  int rc2 = rc ? rc : TVKgetsos(m, &n, t.data(), b.data(), ind.data(), w.data(), start, len);
  Answer a{double(rc), double(rc2), double(n)};
  append(&a, t);
  append(&a, b);
  append(&a, ind);
  append(&a, w);
  return a;
}

Answer qobj(TVKmodel *m) {
  int n = 0;
  int rc = TVKgetq(m, &n, nullptr, nullptr, nullptr);
  std::vector<int> r(n + 1, -7), c(n + 1, -7);
  std::vector<double> v(n + 1, -7);
  int rc2 = rc ? rc : TVKgetq(m, &n, r.data(), c.data(), v.data());
  Answer a{double(rc), double(rc2), double(n)};
  append(&a, r);
  append(&a, c);
  append(&a, v);
  return a;
}

Answer qconstr(TVKmodel *m, int q, bool linearonly) {
  int nl = 0, nq = 0;
  int rc = TVKgetqconstr(m, q, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr);
  std::vector<int> li(nl + 1, -7), r(nq + 1, -7), c(nq + 1, -7);
  std::vector<double> lv(nl + 1, -7), v(nq + 1, -7);
  int rc2 = rc;
  if (!rc)
    rc2 = linearonly ? TVKgetqconstr(m, q, &nl, li.data(), lv.data(), &nq, nullptr, nullptr, nullptr)
                     : TVKgetqconstr(m, q, &nl, li.data(), lv.data(), &nq, r.data(), c.data(), v.data());
  Answer a{double(rc), double(rc2), double(nl), double(nq)};
  append(&a, li);
  append(&a, lv);
  append(&a, r);
  append(&a, c);
  append(&a, v);
  return a;
}

Answer pwl(TVKmodel *m, int var) {
  int n = 0;
  int rc = TVKgetpwlobj(m, var, &n, nullptr, nullptr);
  std::vector<double> x(n + 1, -7), y(n + 1, -7);
  int rc2 = rc ? rc : TVKgetpwlobj(m, var, &n, x.data(), y.data());
  Answer a{double(rc), double(rc2), double(n)};
  append(&a, x);
  append(&a, y);
  return a;
}

Answer lookups(TVKmodel *m) {
  Answer a;
  for (const char *name : {"X01", "X39", "R09", "X50", "nosuch"}) {
    int v = -2, c = -2;
    a.push_back(TVKgetvarbyname(m, name, &v));
    a.push_back(v);
    a.push_back(TVKgetconstrbyname(m, name, &c));
    a.push_back(c);
  }
  for (const char *name : {"qc0", "qc1"}) {
    int q = -2;
    a.push_back(TVKgetqconstrbyname(m, name, &q));
    a.push_back(q);
  }
  return a;
}

// The third field says whether the local model refuses the query too.
const QueryCase cases[] = {
    {"coefficients", coeffs, false},
    {"all columns", [](TVKmodel *m) { return xvars(m, false, 0, 32); }, false},
    {"some columns", [](TVKmodel *m) { return xvars(m, false, 5, 7); }, false},
    {"no columns", [](TVKmodel *m) { return xvars(m, false, 3, 0); }, true},
    {"columns out of range", [](TVKmodel *m) { return xvars(m, false, 30, 5); }, true},
    {"all rows", [](TVKmodel *m) { return xvars(m, true, 0, 27); }, false},
    {"some rows", [](TVKmodel *m) { return xvars(m, true, 10, 4); }, false},
    {"int columns", [](TVKmodel *m) { return intvars(m, 2, 9); }, false},
    {"both SOS", [](TVKmodel *m) { return sos(m, 0, 2); }, false},
    {"second SOS", [](TVKmodel *m) { return sos(m, 1, 1); }, false},
    {"quadratic objective", qobj, false},
    {"quadratic constraint", [](TVKmodel *m) { return qconstr(m, 0, false); }, false},
    {"linear part of a quadratic constraint", [](TVKmodel *m) { return qconstr(m, 0, true); }, false},
    {"quadratic constraint out of range", [](TVKmodel *m) { return qconstr(m, 1, false); }, true},
    {"piecewise-linear objective", [](TVKmodel *m) { return pwl(m, 12); }, false},
    {"no piecewise-linear objective", [](TVKmodel *m) { return pwl(m, 13); }, false},
    {"names", lookups, false},
};

TEST_F(Queries, EveryQueryAnswersAsOnTheLocalModel) {
  loadboth();
  enrichboth();
  if (HasFatalFailure()) return;
  for (const QueryCase &q : cases) {
    SCOPED_TRACE(q.name);
    Answer want = q.run(local), got = q.run(remote);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(want[0] != 0, q.fails) << "the local answer";
    EXPECT_EQ(got, want) << TVKgeterrormsg(env);
  }
  // The lookups by name went to the worker, not to a local name index.
  std::vector<int> cmds = commands();
  for (int cmd : {18, 19, 20, 21, 22, 23, 24, 25, 56, 70}) EXPECT_TRUE(has(cmds, cmd)) << cmd;
}

// Spot checks against afiro's own data, so that the comparison above does
// not rest on the local queries alone: column X01 has four entries, the
// objective coefficient of X02 is -0.4 and row R09 reads -X01 + X02 + X03.
TEST_F(Queries, AnswersMatchTheModelFile) {
  loadboth();
  if (HasFatalFailure()) return;
  size_t nz = 0;
  size_t beg[1];
  int ind[8];
  double val[8];
  ASSERT_EQ(TVKXgetvars(remote, &nz, beg, ind, val, 0, 1), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(nz, 4u);
  EXPECT_EQ(beg[0], 0u);
  int r09 = -1, x02 = -1, x03 = -1;
  ASSERT_EQ(TVKgetconstrbyname(remote, "R09", &r09), 0);
  ASSERT_EQ(TVKgetvarbyname(remote, "X02", &x02), 0);
  ASSERT_EQ(TVKgetvarbyname(remote, "X03", &x03), 0);
  EXPECT_EQ(r09, 0);
  EXPECT_EQ(x02, 1);
  EXPECT_EQ(x03, 2);
  ASSERT_EQ(TVKXgetconstrs(remote, &nz, beg, ind, val, r09, 1), 0);
  ASSERT_EQ(nz, 3u);
  EXPECT_EQ(std::vector<int>(ind, ind + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(std::vector<double>(val, val + 3), (std::vector<double>{-1, 1, 1}));
  int none = 5;
  EXPECT_EQ(TVKgetvarbyname(remote, "NOSUCH", &none), 0);
  EXPECT_EQ(none, -1);
}

// Without the value array only the count comes back, and no array is
// written.
TEST_F(Queries, ColumnCountWithoutValueArrayTouchesNoArray) {
  loadboth();
  if (HasFatalFailure()) return;
  size_t nz = 0;
  std::vector<size_t> beg(32, 77);
  std::vector<int> ind(100, 77);
  ASSERT_EQ(TVKXgetvars(remote, &nz, beg.data(), ind.data(), nullptr, 0, 32), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(nz, 83u);
  EXPECT_TRUE(std::all_of(beg.begin(), beg.end(), [](size_t b) { return b == 77; }));
  EXPECT_TRUE(std::all_of(ind.begin(), ind.end(), [](int i) { return i == 77; }));
}

// Before any optimisation the worker refuses as the local model does, and
// its text comes back with the code.
TEST_F(Queries, JsonSolutionTextComesFromTheWorker) {
  loadboth();
  if (HasFatalFailure()) return;
  char *want = nullptr, *got = nullptr;
  int lrc = TVKgetjsonsolution(local, &want);
  int rrc = TVKgetjsonsolution(remote, &got);
  EXPECT_EQ(rrc, lrc);
  if (lrc) {
    EXPECT_STREQ(TVKgeterrormsg(env), TVKgeterrormsg(localenv));
  }
  ASSERT_EQ(got == nullptr, want == nullptr);
  if (got) {
    EXPECT_STREQ(got, want);
  }
  TVKfree(got);
  TVKfree(want);
  EXPECT_TRUE(has(commands(), 69));
}

// Replies that break their command's layout are refused as network errors
// and leave the caller's arrays alone.
TEST_F(Queries, DamagedRepliesAreRefused) {
  loadboth();
  if (HasFatalFailure()) return;
  struct Damage {
    const char *match;
    loopsrv::FrameFault fault;
  };
  const Damage damages[] = {{"cmd=20", loopsrv::FrameFault::DropLastArg},
                            {"cmd=20", loopsrv::FrameFault::ExtraArg},
                            {"cmd=20", loopsrv::FrameFault::Truncate},
                            {"cmd=20", loopsrv::FrameFault::Oversize},
                            {"cmd=19", loopsrv::FrameFault::DropLastArg},
                            {"cmd=18", loopsrv::FrameFault::ExtraArg},
                            {"cmd=24", loopsrv::FrameFault::DropLastArg}};
  for (const Damage &d : damages) {
    SCOPED_TRACE(std::string(d.match) + " fault " + std::to_string(static_cast<int>(d.fault)));
    server().clearfaults();
    server().addfault(loopsrv::damageframes(d.match, d.fault, 1));
    size_t nz = 0;
    std::vector<size_t> beg(32, 77);
    std::vector<int> ind(100, 77);
    std::vector<double> val(100, 77);
    double v = 0;
    int idx = 0;
    int rc;
    if (std::string(d.match) == "cmd=20")
      rc = TVKXgetvars(remote, &nz, beg.data(), ind.data(), val.data(), 0, 32);
    else if (std::string(d.match) == "cmd=19")
      rc = TVKXgetconstrs(remote, &nz, beg.data(), ind.data(), val.data(), 0, 27);
    else if (std::string(d.match) == "cmd=18")
      rc = TVKgetcoeff(remote, 0, 0, &v);
    else
      rc = TVKgetvarbyname(remote, "X01", &idx);
    EXPECT_EQ(rc, TVK_ERROR_NETWORK);
    EXPECT_TRUE(std::all_of(ind.begin(), ind.end(), [](int i) { return i == 77; }));
  }
  server().clearfaults();
  size_t nz = 0;
  EXPECT_EQ(TVKXgetvars(remote, &nz, nullptr, nullptr, nullptr, 0, 32), 0) << "the session survives";
  EXPECT_EQ(nz, 83u);
}

// Replies with the right count of values but a value of another type, or
// an array longer than the count the reply itself names.
TEST_F(Queries, ReplyOfOtherTypesIsRefused) {
  loadboth();
  if (HasFatalFailure()) return;
  loopsrv::WireMsg m;
  m.cmd = 20;
  m.args = {loopsrv::argint(0), loopsrv::argdbl(83), loopsrv::argints({0}), loopsrv::argints({1}),
            loopsrv::argdbls({1.0})};
  std::vector<uint8_t> body;
  loopsrv::encodemsg(m, loopsrv::EncodeOptions{}, &body);
  server().addfault(loopsrv::answerwith("cmd=20", 200, std::string(body.begin(), body.end()), 1));
  size_t nz = 5;
  std::vector<size_t> beg(32, 77);
  std::vector<int> ind(100, 77);
  std::vector<double> val(100, 77);
  EXPECT_EQ(TVKXgetvars(remote, &nz, beg.data(), ind.data(), val.data(), 0, 32), TVK_ERROR_NETWORK);
  EXPECT_EQ(nz, 5u);
  // An index array longer than the count the reply names.
  m.args = {loopsrv::argint(0), loopsrv::argint64(1), loopsrv::argint64s({0}), loopsrv::argints({1, 2, 3}),
            loopsrv::argdbls({1.0, 2.0, 3.0})};
  body.clear();
  loopsrv::encodemsg(m, loopsrv::EncodeOptions{}, &body);
  server().addfault(loopsrv::answerwith("cmd=20", 200, std::string(body.begin(), body.end()), 1));
  EXPECT_EQ(TVKXgetvars(remote, &nz, beg.data(), ind.data(), val.data(), 0, 1), TVK_ERROR_NETWORK);
  EXPECT_EQ(ind[0], 77);
}

// The counts a model handle keeps (a remote one from the worker's replies).
std::vector<int> countsof(TVKmodel *h) {
  const tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(h)->pdata;
  return {pd->numvars, pd->numconstrs, pd->numsos, pd->numqconstrs};
}

// What the data queries answer over the whole model.
Answer queried(TVKmodel *m) {
  std::vector<int> n = countsof(m);
  Answer a;
  append(&a, n);
  auto add = [&a](const Answer &b) { a.insert(a.end(), b.begin(), b.end()); };
  add(xvars(m, false, 0, n[0]));
  add(xvars(m, true, 0, n[1]));
  add(qobj(m));
  if (n[2] > 0) add(sos(m, 0, n[2]));
  for (int q = 0; q < n[3]; ++q) add(qconstr(m, q, false));
  return a;
}

// The queries and the column and row attributes of a local model (the
// worker's models included).
Answer modeldata(TVKmodel *m) {
  Answer a = queried(m);
  int nv = countsof(m)[0], nc = countsof(m)[1], sense = 0;
  double objcon = 0;
  a.push_back(TVKgetintattr(m, "ModelSense", &sense));
  a.push_back(sense);
  a.push_back(TVKgetdblattr(m, "ObjCon", &objcon));
  a.push_back(objcon);
  std::vector<double> d(nv > nc ? nv : nc);
  std::vector<char> ch(d.size());
  for (const char *attr : {"Obj", "LB", "UB"}) {
    a.push_back(TVKgetdblattrarray(m, attr, 0, nv, d.data()));
    a.insert(a.end(), d.begin(), d.begin() + nv);
  }
  a.push_back(TVKgetdblattrarray(m, "RHS", 0, nc, d.data()));
  a.insert(a.end(), d.begin(), d.begin() + nc);
  a.push_back(TVKgetcharattrarray(m, "VType", 0, nv, ch.data()));
  for (int j = 0; j < nv; ++j) a.push_back(ch[j]);
  a.push_back(TVKgetcharattrarray(m, "Sense", 0, nc, ch.data()));
  for (int i = 0; i < nc; ++i) a.push_back(ch[i]);
  return a;
}

// What a derived model on the worker answers, against the same derivation
// of the local model.
struct DeriveCase {
  const char *name;
  int (*derive)(TVKmodel *, TVKmodel **);
};

TEST_F(Queries, DerivedModelsAnswerAsTheLocalOnes) {
  loadboth();
  enrichboth();
  if (HasFatalFailure()) return;
  const DeriveCase derivations[] = {
      {"relaxed", TVKrelaxmodel},
      {"feasibility", TVKfeasibility},
      {"copy into the model's environment",
       [](TVKmodel *m, TVKmodel **out) { return TVKcopymodeltoenv(m, TVKgetenv(m), out); }},
  };
  for (const DeriveCase &d : derivations) {
    SCOPED_TRACE(d.name);
    TVKmodel *lm = nullptr, *rm = nullptr;
    int lrc = d.derive(local, &lm);
    ASSERT_EQ(lrc, 0) << TVKgeterrormsg(localenv);
    int rrc = d.derive(remote, &rm);
    keep(rm);
    ASSERT_EQ(rrc, 0) << TVKgeterrormsg(env);
    ASSERT_NE(rm, nullptr);
    int id = reinterpret_cast<tvk::Model *>(rm)->remote;
    EXPECT_GT(id, 1) << "a model of its own on the worker";
    EXPECT_EQ(countsof(rm), countsof(lm));
    // The queries and the attribute reads of the shell, answered by the
    // worker (through the attribute cache).
    EXPECT_EQ(modeldata(rm), modeldata(lm)) << TVKgeterrormsg(env);
    ASSERT_NE(workermodel(id), nullptr);
    EXPECT_EQ(modeldata(workermodel(id)), modeldata(lm));
    TVKfreemodel(lm);
  }
  // The relaxed model dropped the SOS constraints: the comparison above
  // did see a model other than the source.
  TVKmodel *relaxed = nullptr;
  ASSERT_EQ(TVKrelaxmodel(remote, &relaxed), 0);
  keep(relaxed);
  EXPECT_EQ(countsof(relaxed)[2], 0);
  EXPECT_EQ(countsof(remote)[2], 2);
  EXPECT_TRUE(has(commands(), 6));
}

// A fixed model needs a solution: the remote model is solved on the worker.
TEST_F(Queries, FixedModelOfASolvedModel) {
  loadboth();
  if (HasFatalFailure()) return;
  for (TVKmodel *m : {local, remote}) {
    for (int j : {0, 1, 2}) TVKsetcharattrelement(m, "VType", j, 'I');
    ASSERT_EQ(TVKupdatemodel(m), 0);
    TVKsetintparam(TVKgetenv(m), "OutputFlag", 0);
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(TVKgetenv(m));
  }
  TVKmodel *lf = nullptr, *rf = nullptr;
  ASSERT_EQ(TVKfixmodel(local, &lf), 0) << TVKgeterrormsg(localenv);
  ASSERT_EQ(TVKfixmodel(remote, &rf), 0) << TVKgeterrormsg(env);
  keep(rf);
  EXPECT_EQ(modeldata(rf), modeldata(lf)) << TVKgeterrormsg(env);
  int id = reinterpret_cast<tvk::Model *>(rf)->remote;
  ASSERT_NE(workermodel(id), nullptr);
  EXPECT_EQ(modeldata(workermodel(id)), modeldata(lf));
  EXPECT_EQ(reinterpret_cast<tvk::Model *>(rf)->pdata->numint, 0);
  TVKfreemodel(lf);

  // In place: the counts come back with the update that follows.
  ASSERT_EQ(reinterpret_cast<tvk::Model *>(remote)->pdata->numint, 3);
  ASSERT_EQ(TVKconverttofixed(local), 0);
  ASSERT_EQ(TVKconverttofixed(remote), 0) << TVKgeterrormsg(env) << ::testing::PrintToString(commands());
  EXPECT_EQ(reinterpret_cast<tvk::Model *>(remote)->pdata->numint, 0);
  EXPECT_EQ(modeldata(workermodel(1)), modeldata(local));
  std::vector<int> cmds = commands();
  auto at = std::find(cmds.begin(), cmds.end(), 26);
  ASSERT_NE(at, cmds.end());
  ASSERT_GE(cmds.end() - at, 3);
  EXPECT_EQ(at[1], 7);
  EXPECT_EQ(at[2], 8);
}

TEST_F(Queries, CopyStaysWithTheServerItLivesOn) {
  loadboth();
  if (HasFatalFailure()) return;
  // Another environment of the same session: the worker makes the copy.
  TVKmodel *other = nullptr;
  ASSERT_EQ(TVKreadmodel(env, shareddata("netlib/afiro.mps.gz").c_str(), &other), 0);
  keep(other);
  // A setting of the target environment shows in the worker's copy.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(other), "Method", 2), 0);
  TVKmodel *copy = nullptr;
  ASSERT_EQ(TVKcopymodeltoenv(remote, TVKgetenv(other), &copy), 0) << TVKgeterrormsg(env);
  keep(copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(modeldata(copy), modeldata(local)) << TVKgeterrormsg(env);
  // The copy's environment is a worker environment of its own.
  int copyrole = reinterpret_cast<tvk::Model *>(copy)->env->remoterole;
  EXPECT_GT(copyrole, 0);
  EXPECT_NE(copyrole, reinterpret_cast<tvk::Model *>(other)->env->remoterole);
  int method = -1;
  TVKmodel *workercopy = workermodel(reinterpret_cast<tvk::Model *>(copy)->remote);
  ASSERT_NE(workercopy, nullptr);
  EXPECT_EQ(TVKgetintparam(TVKgetenv(workercopy), "Method", &method), 0);
  EXPECT_EQ(method, 2);

  // The environment of another server, and a local one, cannot take it.
  loopsrv::Server &second = startserver({});
  TVKenv *env2 = nullptr;
  ASSERT_EQ(TVKemptyenv(&env2), 0);
  TVKsetintparam(env2, "OutputFlag", 0);
  TVKsetstrparam(env2, "ComputeServer", second.address().c_str());
  ASSERT_EQ(TVKstartenv(env2), 0) << TVKgeterrormsg(env2);
  for (TVKenv *to : {env2, localenv}) {
    copy = reinterpret_cast<TVKmodel *>(1);
    EXPECT_EQ(TVKcopymodeltoenv(remote, to, &copy), TVK_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(copy, nullptr);
    EXPECT_STREQ(TVKgeterrormsg(env), "Unable to copy model out of Vazuvoz Arurid");
  }
  TVKfreeenv(env2);
}

// The local copy holds the worker's data and solves here, to afiro's
// published optimum.
TEST_F(Queries, LocalCopyEqualsTheWorkersModel) {
  loadboth();
  if (HasFatalFailure()) return;
  tvk::Model *out = nullptr;
  ASSERT_EQ(tvk::fetchremotemodel(reinterpret_cast<tvk::Model *>(remote), nullptr, &out, 0), 0)
      << TVKgeterrormsg(env);
  TVKmodel *copy = reinterpret_cast<TVKmodel *>(out);
  EXPECT_EQ(modeldata(copy), modeldata(workermodel(1)));
  EXPECT_EQ(reinterpret_cast<tvk::Model *>(copy)->remote, 0);
  TVKsetintparam(TVKgetenv(copy), "OutputFlag", 0);
  ASSERT_EQ(TVKoptimize(copy), 0) << TVKgeterrormsg(TVKgetenv(copy));
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(copy, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, -464.7531428571, 1e-6);
  EXPECT_TRUE(has(commands(), 46));
  TVKfreemodel(copy);

  // With SOS constraints and a quadratic objective (the download carries
  // no quadratic constraints or piecewise-linear objectives).
  enrichboth(false);
  if (HasFatalFailure()) return;
  ASSERT_EQ(tvk::fetchremotemodel(reinterpret_cast<tvk::Model *>(remote), nullptr, &out, 0), 0)
      << TVKgeterrormsg(env);
  copy = reinterpret_cast<TVKmodel *>(out);
  EXPECT_EQ(modeldata(copy), modeldata(workermodel(1)));
  int n = -1;
  EXPECT_EQ(TVKgetintattr(copy, "NumSOS", &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(TVKgetintattr(copy, "NumQNZs", &n), 0);
  EXPECT_EQ(n, 2);
  TVKfreemodel(copy);
}

TEST_F(Queries, DamagedDerivedModelRepliesLeaveNoModel) {
  loadboth();
  if (HasFatalFailure()) return;
  auto fetch = [this] {
    tvk::Model *out = reinterpret_cast<tvk::Model *>(1);
    int rc = tvk::fetchremotemodel(reinterpret_cast<tvk::Model *>(remote), nullptr, &out, 0);
    EXPECT_EQ(rc, TVK_ERROR_NETWORK);
    return out;
  };
  for (loopsrv::FrameFault f : {loopsrv::FrameFault::DropLastArg, loopsrv::FrameFault::ExtraArg}) {
    server().clearfaults();
    server().addfault(loopsrv::damageframes("cmd=6", f, 1));
    TVKmodel *r = reinterpret_cast<TVKmodel *>(1);
    EXPECT_EQ(TVKrelaxmodel(remote, &r), TVK_ERROR_NETWORK);
    EXPECT_EQ(r, nullptr);
  }
  // A download whose sizes disagree with its counts (the stand-in's reply:
  // the worker sends nothing after it).
  loopsrv::WireMsg m;
  m.cmd = 46;
  m.args = {loopsrv::argint(0), loopsrv::argint(1), loopsrv::argint(2), loopsrv::argint(1), loopsrv::argdbl(0)};
  m.args.push_back(loopsrv::argints({0, 1}));
  m.args.push_back(loopsrv::argints({1, 5}));
  m.args.push_back(loopsrv::argints({0}));
  m.args.push_back(loopsrv::argdbls({1.0}));
  for (int k = 0; k < 3; ++k) m.args.push_back(loopsrv::argdbls({0, 1}));
  m.args.push_back(loopsrv::argchars({}));
  m.args.push_back(loopsrv::argchars({'<'}));
  m.args.push_back(loopsrv::argdbls({1.0}));
  m.args.push_back(loopsrv::argints({}));
  m.args.push_back(loopsrv::argints({}));
  m.args.push_back(loopsrv::argdbls({}));
  std::vector<uint8_t> body;
  loopsrv::encodemsg(m, loopsrv::EncodeOptions{}, &body);
  server().clearfaults();
  server().addfault(loopsrv::answerwith("cmd=46", 200, std::string(body.begin(), body.end()), 1));
  EXPECT_EQ(fetch(), nullptr);
  server().clearfaults();
  size_t nz = 0;
  EXPECT_EQ(TVKXgetvars(remote, &nz, nullptr, nullptr, nullptr, 0, 32), 0) << "the session survives";
  EXPECT_EQ(nz, 83u);
  // A damaged first reply of a download ends it (the worker's later
  // replies are then left unread, so this comes last).
  for (loopsrv::FrameFault f : {loopsrv::FrameFault::DropLastArg, loopsrv::FrameFault::ExtraArg}) {
    server().clearfaults();
    server().addfault(loopsrv::damageframes("cmd=46", f, 1));
    EXPECT_EQ(fetch(), nullptr);
  }
  // A damaged first reply of a download ends it (the worker's later
  // replies are then left unread, so this comes last).
  for (loopsrv::FrameFault f : {loopsrv::FrameFault::DropLastArg, loopsrv::FrameFault::ExtraArg}) {
    server().clearfaults();
    server().addfault(loopsrv::damageframes("cmd=46", f, 1));
    EXPECT_EQ(fetch(), nullptr);
  }
}

// ---------------------------------------------------------------------------
// Presolved models.

// The presolved model of a remote model lives on the worker; its shell
// has the worker's counts, answers attribute reads from there and solves
// to afiro's published optimum.
TEST_F(Queries, PresolvedModelIsTheWorkers) {
  loadboth();
  if (HasFatalFailure()) return;
  TVKmodel *p = nullptr;
  ASSERT_EQ(TVKpresolvemodel(remote, &p), 0) << TVKgeterrormsg(env);
  keep(p);
  ASSERT_NE(p, nullptr);
  int id = reinterpret_cast<tvk::Model *>(p)->remote;
  EXPECT_GT(id, 1);
  EXPECT_TRUE(has(commands(), 81));
  TVKmodel *w = workermodel(id);
  ASSERT_NE(w, nullptr);
  const tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(p)->pdata;
  int nv = -1, nc = -1;
  ASSERT_EQ(TVKgetintattr(w, "NumVars", &nv), 0);
  ASSERT_EQ(TVKgetintattr(w, "NumConstrs", &nc), 0);
  EXPECT_EQ(pd->numvars, nv);
  EXPECT_EQ(pd->numconstrs, nc);
  EXPECT_LT(nv, 32) << "presolve removed something";
  EXPECT_EQ(modeldata(p), modeldata(w)) << TVKgeterrormsg(env);
  int sv = -1, sc = -1;
  ASSERT_EQ(TVKgetintattr(p, "NumVars", &sv), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKgetintattr(p, "NumConstrs", &sc), 0);
  EXPECT_EQ(sv, nv);
  EXPECT_EQ(sc, nc);
  TVKsetintparam(TVKgetenv(p), "OutputFlag", 0);
  ASSERT_EQ(TVKoptimize(p), 0) << TVKgeterrormsg(env);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(p, "ObjVal", &obj), 0) << TVKgeterrormsg(env);
  EXPECT_NEAR(obj, -464.7531428571, 1e-6);
}

// The derived-model route with the presolve code reaches the same command.
TEST_F(Queries, PresolveCodeOfTheDerivedRouteIsThePresolve) {
  loadboth();
  if (HasFatalFailure()) return;
  tvk::Model *out = nullptr;
  ASSERT_EQ(tvk::remotederivedmodel(reinterpret_cast<tvk::Model *>(remote), nullptr, &out, 3), 0)
      << TVKgeterrormsg(env);
  TVKmodel *p = keep(reinterpret_cast<TVKmodel *>(out));
  ASSERT_NE(p, nullptr);
  std::vector<int> cmds = commands();
  EXPECT_TRUE(has(cmds, 81));
  EXPECT_FALSE(has(cmds, 6));
  TVKmodel *w = workermodel(out->remote);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(modeldata(p), modeldata(w));
}

// ---------------------------------------------------------------------------
// Forwarders while an asynchronous optimisation holds the worker.

// A market-split instance (6 rows, 50 binaries, a slack pair per row,
// minimise the slacks): tiny, but the search does not end in any time a
// test waits, so the optimisation is still running while the calls below
// are made. A MAX constraint gives the general-constraint query something
// to ask for.
TVKmodel *marketsplit(TVKenv *e) {
  const int rows = 6, bins = 50, nv = bins + 2 * rows + 1;
  std::vector<double> obj(nv, 0), lb(nv, 0), ub(nv, 1);
  std::vector<char> vt(nv, 'B');
  for (int j = bins; j < nv; ++j) {
    obj[j] = j < bins + 2 * rows ? 1 : 0;
    ub[j] = 1e30;
    vt[j] = 'C';
  }
  TVKmodel *m = nullptr;
  if (TVKnewmodel(e, &m, "split", nv, obj.data(), lb.data(), ub.data(), vt.data(), nullptr)) return nullptr;
  unsigned seed = 12345;
  for (int i = 0; i < rows; ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    double sum = 0;
    for (int j = 0; j < bins; ++j) {
      seed = seed * 1103515245u + 12345u;
      double a = static_cast<double>(1 + (seed >> 16) % 99);
      ind.push_back(j);
      val.push_back(a);
      sum += a;
    }
    ind.push_back(bins + 2 * i);
    val.push_back(1);
    ind.push_back(bins + 2 * i + 1);
    val.push_back(-1);
    if (TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), '=', std::floor(sum / 2), nullptr))
      return m;
  }
  const int slacks[2] = {bins, bins + 1};
  TVKaddgenconstrMax(m, "worst", nv - 1, 2, slacks, 0);
  return m;
}

// The refusal belongs to the environment: a second model of it, which
// passes the model checks of the public calls, meets it in the forwarders.
TEST_F(Queries, ForwardersRefuseWhileAnAsynchronousOptimizeThreadRuns) {
  ASSERT_EQ(connect({{"Threads", "1"}}), 0) << log;
  // The worker's limits replace the local ones at the start; set after it,
  // the limit reaches the worker and ends a run whose terminate was lost.
  ASSERT_EQ(TVKsetdblparam(env, "TimeLimit", 60), 0);
  remote = keep(marketsplit(env));
  ASSERT_NE(remote, nullptr) << TVKgeterrormsg(env);
  TVKmodel *other = keep(marketsplit(env));
  ASSERT_NE(other, nullptr) << TVKgeterrormsg(env);
  for (TVKmodel *m : {remote, other}) ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKoptimizeasync(remote), 0) << TVKgeterrormsg(env);
  size_t before = commands().size();
  struct Call {
    const char *name;
    std::function<int(TVKmodel *)> run;
  };
  const Call calls[] = {
      {"coefficient", [](TVKmodel *m) { double v; return TVKgetcoeff(m, 0, 0, &v); }},
      {"columns", [](TVKmodel *m) { size_t nz; return TVKXgetvars(m, &nz, nullptr, nullptr, nullptr, 0, 3); }},
      {"rows", [](TVKmodel *m) { size_t nz; return TVKXgetconstrs(m, &nz, nullptr, nullptr, nullptr, 0, 1); }},
      {"quadratic objective", [](TVKmodel *m) { int n; return TVKgetq(m, &n, nullptr, nullptr, nullptr); }},
      {"piecewise-linear objective", [](TVKmodel *m) { int n; return TVKgetpwlobj(m, 0, &n, nullptr, nullptr); }},
      {"name lookup", [](TVKmodel *m) { int i; return TVKgetconstrbyname(m, "R0", &i); }},
      {"general constraint",
       [](TVKmodel *m) { int r, n; double c; return TVKgetgenconstrMax(m, 0, &r, &n, nullptr, &c); }},
      {"JSON solution", [](TVKmodel *m) { char *t = nullptr; int rc = TVKgetjsonsolution(m, &t); TVKfree(t); return rc; }},
      {"presolved model", [](TVKmodel *m) { TVKmodel *p = nullptr; return TVKpresolvemodel(m, &p); }},
      {"local copy",
       [](TVKmodel *m) {
         tvk::Model *out = nullptr;
         return tvk::fetchremotemodel(reinterpret_cast<tvk::Model *>(m), nullptr, &out, 0);
       }},
      {"write", [](TVKmodel *m) { return TVKwrite(m, (::testing::TempDir() + "queries_busy.lp").c_str()); }},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(other), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_STREQ(TVKgeterrormsg(env), "Optimization in progress");
    // The optimising model itself refuses too (its own checks may come
    // first).
    EXPECT_EQ(c.run(remote), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  }
  // A derived model is no error: there is just none while the worker is busy.
  TVKmodel *relaxed = reinterpret_cast<TVKmodel *>(1);
  EXPECT_EQ(TVKrelaxmodel(other, &relaxed), 0);
  EXPECT_EQ(relaxed, nullptr);
  std::vector<int> during = commands();
  for (size_t k = before; k < during.size(); ++k)
    EXPECT_FALSE(has({18, 19, 20, 21, 22, 24, 25, 46, 56, 59, 69, 81, 6, 10}, during[k])) << during[k];
  int status = 0;
  ASSERT_EQ(TVKgetintattr(remote, "Status", &status), 0);
  EXPECT_EQ(status, TVK_INPROGRESS) << "still running when the calls were made";
  TVKterminate(remote);
  ASSERT_EQ(TVKsync(remote), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKgetintattr(remote, "Status", &status), 0);
  EXPECT_EQ(status, TVK_INTERRUPTED);
  // Once it has ended the same calls reach the worker again.
  double v = 0;
  EXPECT_EQ(TVKgetcoeff(remote, 0, 0, &v), 0) << TVKgeterrormsg(env);
  int r = -1, n = -1;
  double c = -1;
  for (TVKmodel *m : {remote, other}) {
    EXPECT_EQ(TVKgetgenconstrMax(m, 0, &r, &n, nullptr, &c), 0) << TVKgeterrormsg(env);
    EXPECT_EQ(r, 62);
    EXPECT_EQ(n, 2);
  }
}

std::string slurp(const std::string &path) {
  std::string got;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return "(missing)";
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
  std::fclose(f);
  return got;
}

// Files of a remote model through the public calls: a write first brings
// the model up to date on the worker, a read sends what the client read.
class Files : public Queries {
 protected:
  int writeremote(const std::string &path) { return TVKwrite(remote, path.c_str()); }
  // A file of the given text in the test's temporary directory.
  static std::string textfile(const char *name, const char *text) {
    std::string path = ::testing::TempDir() + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fputs(text, f);
      std::fclose(f);
    }
    return path;
  }
};

// The worker writes, the client stores what it sends: the same file as a
// local write of the same model, with a change made just before.
TEST_F(Files, WriteStoresTheWorkersFile) {
  loadboth();
  if (HasFatalFailure()) return;
  for (TVKmodel *m : {local, remote}) ASSERT_EQ(TVKsetdblattrelement(m, "Obj", 3, 12.5), 0);
  std::string dir = ::testing::TempDir();
  for (const char *ext : {".lp", ".mps"}) {
    SCOPED_TRACE(ext);
    std::string r = dir + "queries_remote" + ext, l = dir + "queries_local" + ext;
    ASSERT_EQ(TVKwrite(local, l.c_str()), 0) << TVKgeterrormsg(localenv);
    ASSERT_EQ(writeremote(r), 0) << TVKgeterrormsg(env);
    std::string want = slurp(l), got = slurp(r);
    EXPECT_GT(want.size(), 1024u) << "the text takes several blocks";
    EXPECT_NE(want.find("12.5"), std::string::npos) << "the change is in the file";
    EXPECT_EQ(got, want);
    std::remove(r.c_str());
    std::remove(l.c_str());
  }
  std::vector<int> cmds = commands();
  auto write = std::find(cmds.begin(), cmds.end(), 10), update = std::find(cmds.begin(), cmds.end(), 8);
  ASSERT_NE(write, cmds.end());
  EXPECT_LT(update - cmds.begin(), write - cmds.begin()) << "the update went first";
}

TEST_F(Files, WriteRefusals) {
  loadboth();
  if (HasFatalFailure()) return;
  std::string dir = ::testing::TempDir();
  std::string odd = dir + "queries_remote.what";
  EXPECT_EQ(writeremote(odd), TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(std::string(TVKgeterrormsg(env)), "Unknown file type for file '" + odd + "'");
  const char *nowhere = "/nonexistent-dir/queries_remote.lp";
  EXPECT_EQ(writeremote(nowhere), TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(std::string(TVKgeterrormsg(env)), std::string("Unable to write to file '") + nowhere + "'");
  EXPECT_FALSE(has(commands(), 10)) << "nothing reached the worker";

  // A download cut short is a network error; the final status is still
  // taken, so the next write works.
  std::string r = dir + "queries_remote_cut.lp";
  server().addfault(loopsrv::damageframes("stream=true", loopsrv::FrameFault::Truncate, 1));
  EXPECT_EQ(writeremote(r), TVK_ERROR_NETWORK);
  ASSERT_EQ(writeremote(r), 0) << TVKgeterrormsg(env);
  std::string l = dir + "queries_local_cut.lp";
  ASSERT_EQ(TVKwrite(local, l.c_str()), 0);
  EXPECT_EQ(slurp(r), slurp(l));
  std::remove(r.c_str());
  std::remove(l.c_str());
}

// A hint file read on the client: the worker applies the values, and the
// remote model answers them after its next update as the local model
// does after the same read.
TEST_F(Files, HintFileReachesTheWorkersModel) {
  loadboth();
  if (HasFatalFailure()) return;
  std::string path = textfile("queries_hints.hnt", "X01 1.5 3\nX03 -2.25 7\n");
  for (TVKmodel *m : {local, remote}) {
    ASSERT_EQ(TVKread(m, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(m));
    ASSERT_EQ(TVKupdatemodel(m), 0);
  }
  std::remove(path.c_str());
  std::vector<int> cmds = commands();
  EXPECT_TRUE(has(cmds, 84));
  EXPECT_TRUE(has(cmds, 83));
  std::vector<double> val[2];
  std::vector<int> pri[2];
  TVKmodel *models[2] = {local, remote};
  for (int k = 0; k < 2; ++k) {
    val[k].assign(32, -1);
    pri[k].assign(32, -1);
    ASSERT_EQ(TVKgetdblattrarray(models[k], "VarHintVal", 0, 32, val[k].data()), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKgetintattrarray(models[k], "VarHintPri", 0, 32, pri[k].data()), 0) << TVKgeterrormsg(env);
  }
  EXPECT_EQ(val[1], val[0]);
  EXPECT_EQ(pri[1], pri[0]);
  EXPECT_EQ(val[1][0], 1.5);
  EXPECT_EQ(val[1][2], -2.25);
  EXPECT_EQ(pri[1][0], 3);
  EXPECT_EQ(pri[1][2], 7);
}

// An attribute file of integer, hint and tag sections, read on the client
// and applied by the worker as the local model applies it.
TEST_F(Files, AttributeFileReachesTheWorkersModel) {
  loadboth();
  if (HasFatalFailure()) return;
  std::string path = textfile("queries_attrs.attr",
                              "SECTION BRANCHPRIORITY\nX01 4\nX03 9\n"
                              "SECTION LAZYCONSTRS\nR09 2\n"
                              "SECTION VARHINTS\nX02 0.5 2\n"
                              "SECTION VTAG\nX03 \"third\"\n");
  for (TVKmodel *m : {local, remote}) {
    ASSERT_EQ(TVKread(m, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(m));
    ASSERT_EQ(TVKupdatemodel(m), 0);
  }
  std::remove(path.c_str());
  std::vector<int> cmds = commands();
  for (int cmd : {83, 84, 85}) EXPECT_TRUE(has(cmds, cmd)) << cmd;
  TVKmodel *models[2] = {local, remote};
  std::vector<int> prio[2], lazy[2];
  double hint[2] = {-1, -1};
  char *tag[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    prio[k].assign(32, -1);
    lazy[k].assign(27, -1);
    ASSERT_EQ(TVKgetintattrarray(models[k], "BranchPriority", 0, 32, prio[k].data()), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKgetintattrarray(models[k], "Lazy", 0, 27, lazy[k].data()), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKgetdblattrelement(models[k], "VarHintVal", 1, &hint[k]), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKgetstrattrelement(models[k], "VTag", 2, &tag[k]), 0) << TVKgeterrormsg(env);
  }
  EXPECT_EQ(prio[1], prio[0]);
  EXPECT_EQ(lazy[1], lazy[0]);
  EXPECT_EQ(prio[1][0], 4);
  EXPECT_EQ(prio[1][2], 9);
  EXPECT_EQ(lazy[1][0], 2);
  EXPECT_EQ(hint[1], 0.5);
  EXPECT_STREQ(tag[1], "third");
  EXPECT_STREQ(tag[0], "third");
}

// The lines of a basis file name columns and rows; the worker resolves
// them into its warm start.
TEST_F(Files, BasisFileIsResolvedByTheWorker) {
  loadboth();
  if (HasFatalFailure()) return;
  std::string path = textfile("queries_basis.bas", "NAME afiro\n XU X01 R09\n BS X02\n UL X03\nENDATA\n");
  ASSERT_EQ(TVKread(remote, path.c_str()), 0) << TVKgeterrormsg(env);
  std::remove(path.c_str());
  EXPECT_TRUE(has(commands(), 38));
  // The worker's warm start: variables, then constraints.
  TVKmodel *w = workermodel(1);
  ASSERT_EQ(TVKupdatemodel(w), 0);
  const tvk::WarmStart *ws = reinterpret_cast<tvk::Model *>(w)->warmstart;
  ASSERT_NE(ws, nullptr);
  ASSERT_NE(ws->basis, nullptr);
  const int32_t *vb = ws->basis, *cb = ws->basis + 32;
  EXPECT_EQ(vb[0], 0);
  EXPECT_EQ(vb[1], 0);
  EXPECT_EQ(vb[2], -2);
  EXPECT_EQ(std::count(vb + 3, vb + 32, -1), 29);
  EXPECT_EQ(cb[0], -1);
  EXPECT_EQ(std::count(cb + 1, cb + 27, 0), 26);
}

// A cut compressed file (gzip fails on its missing trailer after giving
// every line) fails the read, and nothing of it reaches the worker.
TEST_F(Files, CutFilesSendNothingToTheWorker) {
  loadboth();
  if (HasFatalFailure()) return;
  struct Case {
    const char *name, *text;
  } cases[] = {
      {"queries_cut.bas.gz", "NAME afiro\n XU X01 R09\n BS X02\n UL X03\nENDATA\n"},
      {"queries_cut.hnt.gz", "X01 1.5 3\nX03 -2.25 7\n"},
      {"queries_cut.ord.gz", "X01 4\n"},
      {"queries_cut.mst.gz", "X01 1\n"},
  };
  std::vector<int> before = commands();
  for (const Case &c : cases) {
    std::string path = ::testing::TempDir() + c.name;
    gzFile g = gzopen(path.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    gzputs(g, c.text);
    ASSERT_EQ(gzclose(g), Z_OK);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 4);
    EXPECT_EQ(TVKread(remote, path.c_str()), 10012) << c.name;
    std::remove(path.c_str());
  }
  EXPECT_EQ(commands(), before);
}

// A tune-parameter entry of a remote environment is registered on the
// worker's environment too.
TEST_F(Files, TuneParameterEntryReachesTheWorker) {
  ASSERT_EQ(connect(), 0);
  double values[3] = {0, 1, 2}, weights[3] = {1, 2, 1};
  auto *e = reinterpret_cast<tvk::Env *>(env);
  ASSERT_EQ(tvk::addusertuneparam(e, "Method", 3, values, weights, 0, 2, 1.5), 0) << TVKgeterrormsg(env);
  EXPECT_TRUE(has(commands(), 79));
  auto *we = reinterpret_cast<tvk::Env *>(server().jobenv(server().jobids().back()));
  const tvk::UserTuneParam *p = tvk::getusertuneparam(we, tvk::findparam(we, "Method"));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->count, 3);
  EXPECT_EQ(std::vector<double>(p->values, p->values + 3), std::vector<double>(values, values + 3));
  EXPECT_EQ(std::vector<double>(p->weights, p->weights + 3), std::vector<double>(weights, weights + 3));
  EXPECT_EQ(p->max, 2);
  EXPECT_EQ(p->weight, 1.5);
  // The worker's refusal comes back.
  EXPECT_NE(tvk::remotereadtuneparams(e, "NoSuchParameter", 0, 1, 1, 0, nullptr, nullptr), 0);
}

// ---------------------------------------------------------------------------
// General constraints.

// Twelve variables: x0..x3 binary, x4..x11 in [0.5, 5].
TVKmodel *gcbase(TVKenv *e) {
  double lb[12], ub[12];
  char vt[12];
  for (int j = 0; j < 12; ++j) {
    lb[j] = j < 4 ? 0 : 0.5;
    ub[j] = j < 4 ? 1 : 5;
    vt[j] = j < 4 ? 'B' : 'C';
  }
  TVKmodel *m = nullptr;
  return TVKnewmodel(e, &m, "gc", 12, nullptr, lb, ub, vt, nullptr) ? nullptr : m;
}

// One general constraint of every kind, in type order (index = type code),
// with names on some and none on others.
int addeverykind(TVKmodel *m) {
  const int v56[] = {5, 6}, v678[] = {6, 7, 8}, v12[] = {1, 2}, v23[] = {2, 3}, v910[] = {9, 10}, ind[] = {4, 5};
  const int op[] = {TVK_OPCODE_MULTIPLY, TVK_OPCODE_SIN, TVK_OPCODE_VARIABLE, TVK_OPCODE_CONSTANT};
  const int parent[] = {-1, 0, 1, 0};
  const double data[] = {0, 0, 4, 1.5}, val[] = {1, -2}, px[] = {0, 1, 3}, py[] = {0, 2, 3}, poly[] = {1, 0, 2};
  int rc = TVKaddgenconstrMax(m, "mx", 4, 2, v56, -1e30);
  if (!rc) rc = TVKaddgenconstrMin(m, nullptr, 5, 3, v678, 2.5);
  if (!rc) rc = TVKaddgenconstrAbs(m, "ab", 6, 7);
  if (!rc) rc = TVKaddgenconstrAnd(m, "and", 0, 2, v12);
  if (!rc) rc = TVKaddgenconstrOr(m, nullptr, 1, 2, v23);
  if (!rc) rc = TVKaddgenconstrNorm(m, "nrm", 8, 2, v910, 2);
  if (!rc) rc = TVKaddgenconstrNL(m, "nl", 9, 4, op, data, parent);
  if (!rc) rc = TVKaddgenconstrIndicator(m, "ind", 2, 1, 2, ind, val, '>', 0.5);
  if (!rc) rc = TVKaddgenconstrPWL(m, "pwl", 10, 11, 3, px, py);
  if (!rc) rc = TVKaddgenconstrPoly(m, "poly", 4, 11, 3, poly, "FuncPieces=5 FuncPieceRatio=0.25");
  if (!rc) rc = TVKaddgenconstrExp(m, nullptr, 4, 5, nullptr);
  if (!rc) rc = TVKaddgenconstrExpA(m, "expa", 4, 6, 2.5, nullptr);
  if (!rc) rc = TVKaddgenconstrLog(m, "log", 5, 7, nullptr);
  if (!rc) rc = TVKaddgenconstrLogA(m, "loga", 5, 8, 10, nullptr);
  if (!rc) rc = TVKaddgenconstrPow(m, "pow", 4, 9, 3, nullptr);
  if (!rc) rc = TVKaddgenconstrSin(m, "sin", 4, 10, nullptr);
  if (!rc) rc = TVKaddgenconstrCos(m, "cos", 5, 10, nullptr);
  if (!rc) rc = TVKaddgenconstrTan(m, "tan", 6, 11, nullptr);
  if (!rc) rc = TVKaddgenconstrLogistic(m, "lgs", 7, 4, nullptr);
  if (!rc) rc = TVKupdatemodel(m);
  return rc;
}

constexpr int NUMKINDS = 19;

// The typed read of a general constraint of the given kind: the status of
// the count query and of the full one, then every output (arrays sized by
// the counts, with a guard element that must stay untouched).
Answer gcread(TVKmodel *m, int type, int index) {
  int r = -9, n = -9, arg = -9, bv = -9, xv = -9, yv = -9;
  double c = -9, w = -9, rhs = -9, a = -9;
  char sense = '?';
  int rc = 0, rc2 = 0;
  std::vector<int> vi;
  std::vector<int> pi;
  std::vector<double> vd, vd2;
  auto grow = [&](int len) {
    vi.assign(len > 0 ? len + 1 : 1, -7);
    pi.assign(len > 0 ? len + 1 : 1, -7);
    vd.assign(len > 0 ? len + 1 : 1, -7);
    vd2.assign(len > 0 ? len + 1 : 1, -7);
  };
  switch (type) {
    case 0:
    case 1: {
      auto get = type == 0 ? TVKgetgenconstrMax : TVKgetgenconstrMin;
      rc = get(m, index, &r, &n, nullptr, &c);
      grow(n);
      rc2 = rc ? rc : get(m, index, &r, &n, vi.data(), &c);
      break;
    }
    case 2:
      rc = rc2 = TVKgetgenconstrAbs(m, index, &r, &arg);
      break;
    case 3:
    case 4: {
      auto get = type == 3 ? TVKgetgenconstrAnd : TVKgetgenconstrOr;
      rc = get(m, index, &r, &n, nullptr);
      grow(n);
      rc2 = rc ? rc : get(m, index, &r, &n, vi.data());
      break;
    }
    case 5:
      rc = TVKgetgenconstrNorm(m, index, &r, &n, nullptr, &w);
      grow(n);
      rc2 = rc ? rc : TVKgetgenconstrNorm(m, index, &r, &n, vi.data(), &w);
      break;
    case 6:
      rc = TVKgetgenconstrNL(m, index, &r, &n, nullptr, nullptr, nullptr);
      grow(n);
      rc2 = rc ? rc : TVKgetgenconstrNL(m, index, &r, &n, vi.data(), vd.data(), pi.data());
      break;
    case 7:
      rc = TVKgetgenconstrIndicator(m, index, &bv, &arg, &n, nullptr, nullptr, &sense, &rhs);
      grow(n);
      rc2 = rc ? rc : TVKgetgenconstrIndicator(m, index, &bv, &arg, &n, vi.data(), vd.data(), &sense, &rhs);
      break;
    case 8:
      rc = TVKgetgenconstrPWL(m, index, &xv, &yv, &n, nullptr, nullptr);
      grow(n);
      rc2 = rc ? rc : TVKgetgenconstrPWL(m, index, &xv, &yv, &n, vd.data(), vd2.data());
      break;
    case 9:
      rc = TVKgetgenconstrPoly(m, index, &xv, &yv, &n, nullptr);
      grow(n);
      rc2 = rc ? rc : TVKgetgenconstrPoly(m, index, &xv, &yv, &n, vd.data());
      break;
    case 11:
    case 13:
    case 14: {
      auto get = type == 11 ? TVKgetgenconstrExpA : type == 13 ? TVKgetgenconstrLogA : TVKgetgenconstrPow;
      rc = rc2 = get(m, index, &xv, &yv, &a);
      break;
    }
    default: {
      using Get = int (*)(TVKmodel *, int, int *, int *);
      Get get = type == 10   ? TVKgetgenconstrExp
                : type == 12 ? TVKgetgenconstrLog
                : type == 15 ? TVKgetgenconstrSin
                : type == 16 ? TVKgetgenconstrCos
                : type == 17 ? TVKgetgenconstrTan
                             : TVKgetgenconstrLogistic;
      rc = rc2 = get(m, index, &xv, &yv);
      break;
    }
  }
  Answer ans{double(rc), double(rc2), double(r), double(n), double(arg), double(bv), double(xv), double(yv),
             c, w, rhs, a, double(sense)};
  append(&ans, vi);
  append(&ans, pi);
  append(&ans, vd);
  append(&ans, vd2);
  return ans;
}

class GenConstrs : public Queries {
 protected:
  // The same model with one general constraint of every kind on the
  // worker (built through the remote model's own update) and locally.
  void loadgc() {
    ASSERT_EQ(connect(), 0) << log;
    remote = keep(gcbase(env));
    ASSERT_NE(remote, nullptr) << TVKgeterrormsg(env);
    ASSERT_EQ(addeverykind(remote), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKemptyenv(&localenv), 0);
    TVKsetintparam(localenv, "OutputFlag", 0);
    ASSERT_EQ(TVKstartenv(localenv), 0);
    local = gcbase(localenv);
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(addeverykind(local), 0) << TVKgeterrormsg(localenv);
  }
};

TEST_F(GenConstrs, EveryKindAnswersAsOnTheLocalModel) {
  loadgc();
  if (HasFatalFailure()) return;
  int n = 0;
  ASSERT_EQ(TVKgetintattr(remote, "NumGenConstrs", &n), 0);
  ASSERT_EQ(n, NUMKINDS);
  for (int type = 0; type < NUMKINDS; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    Answer want = gcread(local, type, type), got = gcread(remote, type, type);
    ASSERT_EQ(want[0], 0) << TVKgeterrormsg(localenv);
    EXPECT_EQ(got, want) << TVKgeterrormsg(env);
  }
  std::vector<int> cmds = commands();
  EXPECT_GE(std::count(cmds.begin(), cmds.end(), 59), NUMKINDS);
}

// Values read back as they were added, independently of the local reads:
// a MAX constant of -1e30, an indicator's '>' sense, the NL tree and the
// PWL points.
TEST_F(GenConstrs, ValuesArriveAsAdded) {
  loadgc();
  if (HasFatalFailure()) return;
  int r = 0, n = 0, vars[3] = {};
  double c = 0;
  ASSERT_EQ(TVKgetgenconstrMax(remote, 0, &r, &n, vars, &c), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(vars[0], 5);
  EXPECT_EQ(vars[1], 6);
  EXPECT_EQ(c, -1e30);
  int bv = 0, bval = 0, ind[2] = {};
  double val[2] = {}, rhs = 0;
  char sense = 0;
  ASSERT_EQ(TVKgetgenconstrIndicator(remote, 7, &bv, &bval, &n, ind, val, &sense, &rhs), 0);
  EXPECT_EQ(std::vector<double>({double(bv), double(bval), double(n), double(ind[0]), double(ind[1]), val[0],
                                 val[1], double(sense), rhs}),
            std::vector<double>({2, 1, 2, 4, 5, 1, -2, '>', 0.5}));
  int op[4] = {}, parent[4] = {};
  double data[4] = {};
  ASSERT_EQ(TVKgetgenconstrNL(remote, 6, &r, &n, op, data, parent), 0);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(std::vector<int>(op, op + 4),
            (std::vector<int>{TVK_OPCODE_MULTIPLY, TVK_OPCODE_SIN, TVK_OPCODE_VARIABLE, TVK_OPCODE_CONSTANT}));
  EXPECT_EQ(std::vector<int>(parent, parent + 4), (std::vector<int>{-1, 0, 1, 0}));
  EXPECT_EQ(data[2], 4);
  EXPECT_EQ(data[3], 1.5);
  int xv = 0, yv = 0;
  double x[3] = {}, y[3] = {}, a = 0;
  ASSERT_EQ(TVKgetgenconstrPWL(remote, 8, &xv, &yv, &n, x, y), 0);
  EXPECT_EQ(std::vector<double>({double(xv), double(yv), double(n), x[0], x[1], x[2], y[0], y[1], y[2]}),
            std::vector<double>({10, 11, 3, 0, 1, 3, 0, 2, 3}));
  ASSERT_EQ(TVKgetgenconstrLogA(remote, 13, &xv, &yv, &a), 0);
  EXPECT_EQ(std::vector<double>({double(xv), double(yv), a}), std::vector<double>({5, 8, 10}));
}

// A read of another kind than the record's, and an index outside the
// list, fail as on the local model and with its texts; the kind's
// refusal comes from the client's own read, the range one before any
// exchange.
TEST_F(GenConstrs, RefusalsMatchTheLocalModel) {
  loadgc();
  if (HasFatalFailure()) return;
  int r = -1, n = -1, arg = -1;
  double c = -1;
  EXPECT_EQ(TVKgetgenconstrMin(local, 0, &r, &n, nullptr, &c), TVK_ERROR_INVALID_ARGUMENT);
  std::string want = TVKgeterrormsg(localenv);
  EXPECT_EQ(TVKgetgenconstrMin(remote, 0, &r, &n, nullptr, &c), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(std::string(TVKgeterrormsg(env)), want);
  EXPECT_EQ(r, -1) << "nothing written";
  size_t before = commands().size();
  EXPECT_EQ(TVKgetgenconstrAbs(local, NUMKINDS, &r, &arg), TVK_ERROR_INDEX_OUT_OF_RANGE);
  want = TVKgeterrormsg(localenv);
  EXPECT_EQ(TVKgetgenconstrAbs(remote, NUMKINDS, &r, &arg), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(std::string(TVKgeterrormsg(env)), want);
  EXPECT_EQ(commands().size(), before);
}

// A constraint reply whose counts disagree with its arrays, or that lost
// an argument, is refused as a network error without writing any output;
// the session goes on.
TEST_F(GenConstrs, DamagedReplyIsRefused) {
  loadgc();
  if (HasFatalFailure()) return;
  for (loopsrv::FrameFault f : {loopsrv::FrameFault::DropLastArg, loopsrv::FrameFault::ExtraArg}) {
    SCOPED_TRACE(static_cast<int>(f));
    server().clearfaults();
    server().addfault(loopsrv::damageframes("all=true", f, 1));
    int r = -1, n = -1, vars[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    double c = -1;
    EXPECT_EQ(TVKgetgenconstrMin(remote, 1, &r, &n, vars, &c), TVK_ERROR_NETWORK);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(vars[0], -1);
  }
  server().clearfaults();
  // A MIN record that names 3 operands but carries 5, answered in place of
  // the worker (status and record in one body), so that no reply of the
  // worker is left over.
  loopsrv::WireMsg m;
  m.cmd = 59;
  m.args = {loopsrv::argint(0)};
  std::vector<uint8_t> body;
  loopsrv::encodemsg(m, loopsrv::EncodeOptions{}, &body);
  m.args = {loopsrv::argstr("bad"), loopsrv::argint(1),           loopsrv::argint(5),
            loopsrv::argint(3),     loopsrv::argints({6, 7, 8, 9, 10}), loopsrv::argdbl(2.5)};
  loopsrv::encodemsg(m, loopsrv::EncodeOptions{}, &body);
  server().addfault(loopsrv::answerwith("cmd=59", 200, std::string(body.begin(), body.end()), 1));
  int r = -1, n = -1, vars[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  double c = -1;
  EXPECT_EQ(TVKgetgenconstrMin(remote, 1, &r, &n, vars, &c), TVK_ERROR_NETWORK);
  EXPECT_STREQ(TVKgeterrormsg(env), "Unexpected reply to a general constraint query");
  EXPECT_EQ(vars[0], -1);
  // The worker's refusal: its status, and no constraint reply to read.
  m.args = {loopsrv::argint(10005)};
  body.clear();
  loopsrv::encodemsg(m, loopsrv::EncodeOptions{}, &body);
  server().clearfaults();
  server().addfault(loopsrv::answerwith("cmd=59", 200, std::string(body.begin(), body.end()), 1));
  EXPECT_EQ(TVKgetgenconstrMin(remote, 1, &r, &n, vars, &c), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(vars[0], -1);
  server().clearfaults();
  ASSERT_EQ(TVKgetgenconstrMin(remote, 1, &r, &n, vars, &c), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(std::vector<int>(vars, vars + 3), (std::vector<int>{6, 7, 8}));
  EXPECT_EQ(c, 2.5);
}

// A local copy of a remote model carries every general constraint, names
// and function options included.
TEST_F(GenConstrs, DownloadCarriesEveryKind) {
  loadgc();
  if (HasFatalFailure()) return;
  tvk::Model *out = nullptr;
  ASSERT_EQ(tvk::fetchremotemodel(reinterpret_cast<tvk::Model *>(remote), nullptr, &out, 0), 0)
      << TVKgeterrormsg(env);
  TVKmodel *copy = reinterpret_cast<TVKmodel *>(out);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(copy, "NumGenConstrs", &n), 0);
  ASSERT_EQ(n, NUMKINDS);
  for (int type = 0; type < NUMKINDS; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    EXPECT_EQ(gcread(copy, type, type), gcread(local, type, type));
    char *lname = nullptr, *cname = nullptr;
    EXPECT_EQ(TVKgetstrattrelement(local, "GenConstrName", type, &lname), 0);
    EXPECT_EQ(TVKgetstrattrelement(copy, "GenConstrName", type, &cname), 0);
    EXPECT_STREQ(cname, lname);
  }
  int pieces = 0;
  double ratio = 0;
  ASSERT_EQ(TVKgetintattrelement(copy, "FuncPieces", 9, &pieces), 0) << TVKgeterrormsg(TVKgetenv(copy));
  ASSERT_EQ(TVKgetdblattrelement(copy, "FuncPieceRatio", 9, &ratio), 0);
  EXPECT_EQ(pieces, 5);
  EXPECT_EQ(ratio, 0.25);
  EXPECT_EQ(reinterpret_cast<tvk::Model *>(copy)->remote, 0);
  TVKfreemodel(copy);
}

// A download answered in place of the worker: two variables and one ABS
// constraint, whole or with its last argument missing.
TEST_F(GenConstrs, DownloadedConstraintIsCheckedBeforeItIsAdded) {
  loadgc();
  if (HasFatalFailure()) return;
  using loopsrv::argchars;
  using loopsrv::argdbl;
  using loopsrv::argdbls;
  using loopsrv::argint;
  using loopsrv::argints;
  auto download = [](std::vector<loopsrv::WireArg> abs) {
    std::vector<std::vector<loopsrv::WireArg>> msgs = {
        {argint(0), argint(0), argint(2), argint(1), argdbl(0), argints({0, 0}), argints({0, 0}), argints({}),
         argdbls({}), argdbls({0, 0}), argdbls({0, 0}), argdbls({1, 1}), argchars({}), argchars({}), argdbls({}),
         argints({}), argints({}), argdbls({})},
        {argint(0), argints({}), argints({0}), argints({}), argdbls({})},
        {argint(1)},
        std::move(abs),
        {argint(0)}};
    std::vector<uint8_t> body;
    for (auto &args : msgs) {
      loopsrv::WireMsg m;
      m.cmd = 46;
      m.args = std::move(args);
      loopsrv::encodemsg(m, loopsrv::EncodeOptions{}, &body);
    }
    return std::string(body.begin(), body.end());
  };
  struct Case {
    const char *name;
    std::vector<loopsrv::WireArg> abs;
    int rc;
  };
  const Case cases[] = {
      {"whole", {loopsrv::argstr("a"), argint(2), argint(0), argint(1)}, 0},
      {"argument missing", {loopsrv::argstr("a"), argint(2), argint(0)}, TVK_ERROR_NETWORK},
      {"variable outside the model", {loopsrv::argstr("a"), argint(2), argint(0), argint(7)},
       TVK_ERROR_INDEX_OUT_OF_RANGE},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    server().clearfaults();
    server().addfault(loopsrv::answerwith("cmd=46", 200, download(k.abs), 1));
    tvk::Model *out = reinterpret_cast<tvk::Model *>(1);
    EXPECT_EQ(tvk::fetchremotemodel(reinterpret_cast<tvk::Model *>(remote), nullptr, &out, 0), k.rc)
        << TVKgeterrormsg(env);
    if (k.rc) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    TVKmodel *copy = reinterpret_cast<TVKmodel *>(out);
    int r = -1, arg = -1;
    EXPECT_EQ(TVKgetgenconstrAbs(copy, 0, &r, &arg), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(arg, 1);
    TVKfreemodel(copy);
  }
  server().clearfaults();
  int r = -1, arg = -1;
  EXPECT_EQ(TVKgetgenconstrAbs(remote, 2, &r, &arg), 0) << "the session goes on";
  EXPECT_EQ(r, 6);
  EXPECT_EQ(arg, 7);
}

}  // namespace
