// Queries, derived models, local copies and files of models that live on
// the loopback worker, each compared with the same call on a local model
// of the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/remotederived.h"
#include "remote/remotefiles.h"
#include "remote/remoteupdate.h"
#include "remote/remotewrite.h"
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
  // The same additions on the worker's model and the local one; the
  // client then learns the worker's counts as a model update ends.
  void enrichboth(bool full = true) {
    ASSERT_EQ(enrich(local, full), 0) << TVKgeterrormsg(localenv);
    TVKmodel *w = workermodel(1);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(enrich(w, full), 0) << TVKgeterrormsg(TVKgetenv(w));
    ASSERT_EQ(refreshcounts(remote), 0) << TVKgeterrormsg(env);
  }
  static int refreshcounts(TVKmodel *h) {
    auto *m = reinterpret_cast<tvk::Model *>(h);
    tvk::ClientRec *c = m->env->master->client;
    int32_t id = m->remote;
    tvk::CallArgs args{};
    tvk::addcallarg(&args, tvk::ARG_INT, 1, &id);
    tvk::lockclient(c);
    int rc = tvk::remotesendoneway(c, tvk::TRANSPORT_HTTP, tvk::CMD_BEGINUPDATE, nullptr, &args);
    if (!rc) rc = tvk::remoteendupdate(c, m);
    tvk::unlockclient(c);
    return rc;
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
    EXPECT_EQ(queried(rm), queried(lm)) << TVKgeterrormsg(env);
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

// A fixed model needs a solution: the worker's model is solved there (the
// optimize forwarder is not part of these tests).
TEST_F(Queries, FixedModelOfASolvedModel) {
  loadboth();
  if (HasFatalFailure()) return;
  for (TVKmodel *m : {local, workermodel(1)}) {
    for (int j : {0, 1, 2}) TVKsetcharattrelement(m, "VType", j, 'I');
    ASSERT_EQ(TVKupdatemodel(m), 0);
    TVKsetintparam(TVKgetenv(m), "OutputFlag", 0);
    ASSERT_EQ(TVKoptimize(m), 0);
  }
  ASSERT_EQ(refreshcounts(remote), 0);
  TVKmodel *lf = nullptr, *rf = nullptr;
  ASSERT_EQ(TVKfixmodel(local, &lf), 0) << TVKgeterrormsg(localenv);
  ASSERT_EQ(TVKfixmodel(remote, &rf), 0) << TVKgeterrormsg(env);
  keep(rf);
  EXPECT_EQ(queried(rf), queried(lf));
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
  EXPECT_EQ(queried(copy), queried(local));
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

std::string slurp(const std::string &path) {
  std::string got;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return "(missing)";
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
  std::fclose(f);
  return got;
}

// The public write first brings the model up to date on the worker (a
// model update, built with the change records); these tests call the
// forwarder that the write then hands the file to.
class Files : public Queries {
 protected:
  int writeremote(const std::string &path) {
    return tvk::remotewrite(reinterpret_cast<tvk::Model *>(remote), path.c_str());
  }
};

// The worker writes, the client stores what it sends: the same file as a
// local write of the same model.
TEST_F(Files, WriteStoresTheWorkersFile) {
  loadboth();
  if (HasFatalFailure()) return;
  std::string dir = ::testing::TempDir();
  for (const char *ext : {".lp", ".mps"}) {
    SCOPED_TRACE(ext);
    std::string r = dir + "queries_remote" + ext, l = dir + "queries_local" + ext;
    ASSERT_EQ(TVKwrite(local, l.c_str()), 0) << TVKgeterrormsg(localenv);
    ASSERT_EQ(writeremote(r), 0) << TVKgeterrormsg(env);
    std::string want = slurp(l), got = slurp(r);
    EXPECT_GT(want.size(), 1024u) << "the text takes several blocks";
    EXPECT_EQ(got, want);
    std::remove(r.c_str());
    std::remove(l.c_str());
  }
  EXPECT_TRUE(has(commands(), 10));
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

// Hints read from a file on the client (packed names and value texts, as
// the reader collects them) are applied by the worker. The public read
// first brings the model up to date, as the write does.
TEST_F(Files, HintFileReachesTheWorkersModel) {
  loadboth();
  if (HasFatalFailure()) return;
  auto *m = reinterpret_cast<tvk::Model *>(remote);
  static const char names[] = "X01\0X03", vals[] = "1.5\0-2.25", pris[] = "3\0" "7";
  ASSERT_EQ(tvk::remotesetattrdbls(m, "VarHintVal", 1, 2, sizeof names, names, sizeof vals, vals), 0)
      << TVKgeterrormsg(env);
  ASSERT_EQ(tvk::remotesetattrints(m, "VarHintPri", 1, 2, sizeof names, names, sizeof pris, pris), 0)
      << TVKgeterrormsg(env);
  std::vector<int> cmds = commands();
  EXPECT_TRUE(has(cmds, 84));
  EXPECT_TRUE(has(cmds, 83));
  // Set as change calls set them: they show after an update there.
  TVKmodel *w = workermodel(1);
  ASSERT_EQ(TVKupdatemodel(w), 0);
  double val[3] = {};
  int pri[3] = {};
  ASSERT_EQ(TVKgetdblattrarray(w, "VarHintVal", 0, 3, val), 0);
  ASSERT_EQ(TVKgetintattrarray(w, "VarHintPri", 0, 3, pri), 0);
  EXPECT_EQ(val[0], 1.5);
  EXPECT_EQ(val[2], -2.25);
  EXPECT_EQ(pri[0], 3);
  EXPECT_EQ(pri[2], 7);
}

// The lines of a basis file name columns and rows (" XU X01 R09", " BS X02",
// " UL X03" as the reader collects them); the worker resolves them.
TEST_F(Files, BasisFileIsResolvedByTheWorker) {
  loadboth();
  if (HasFatalFailure()) return;
  static const char cols[] = "X01\0X02\0X03", rows[] = "R09";
  int codes[3] = {0, 0, -2};
  ASSERT_EQ(tvk::remotereadbasis(reinterpret_cast<tvk::Model *>(remote), 3, sizeof cols, codes, cols, 1, sizeof rows,
                                 rows),
            0)
      << TVKgeterrormsg(env);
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

}  // namespace
