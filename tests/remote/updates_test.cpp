// Model updates of remote models: the pending changes travel as change
// records, the worker rebuilds them, and the worker's model then equals a
// local model that got the same changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "model/model.h"
#include "model/pdata.h"
#include "remote/callargs.h"
#include "remote/replayupdate.h"
#include "remotefixture.h"

namespace {

using Change = std::function<int(TVKmodel *)>;

bool has(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// x0, x1 in [0, 10] and a binary x2; c0: x0 + x1 <= 8, c1: x0 - x2 >= 1.
int basemodel(TVKenv *env, TVKmodel **m) {
  // The rows of the ReplayDecoder cases and the indices in ChangeKindsReachTheWorkersModel count
  // on this shape, columns 0 to 2 and rows 0 and 1, so a change here moves which indices are valid
  // there.
  double obj[3] = {1, 2, 3}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 1};
  char vtype[3] = {'C', 'C', 'B'};
  const char *names[3] = {"x0", "x1", "x2"};
  // The variables come with the first update, so that they travel as
  // change records too.
  int rc = TVKnewmodel(env, m, "base", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc || (rc = TVKaddvars(*m, 3, 0, nullptr, nullptr, nullptr, obj, lb, ub, vtype, const_cast<char **>(names))))
    return rc;
  int i0[2] = {0, 1}, i1[2] = {0, 2};
  double v0[2] = {1, 1}, v1[2] = {1, -1};
  // Both rows name columns that are still pending, since no update has run yet. c1 is stored as
  // 1*x0 + (-1)*x2 > 1. The second call runs only if the first returned 0, and rc holds the code
  // of whichever failed.
  if ((rc = TVKaddconstr(*m, 2, i0, v0, '<', 8, "c0")) || (rc = TVKaddconstr(*m, 2, i1, v1, '>', 1, "c1"))) return rc;
  // A single update brings in the variables and both rows together; before it the model has no
  // columns to read.
  return TVKupdatemodel(*m);
}

// Everything the cases change, read through the public API.
std::string describe(TVKmodel *m) {
  // The text is compared as a whole between the worker's model and the local one, so it holds only
  // values that must agree on both sides. Quadratic terms, SOS and general constraints enter
  // through their counts alone.
  std::string out;
  char buf[160];
  for (const char *a : {"NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs", "NumQNZs", "NumNZs",
                        "ModelSense", "NumIntVars"}) {
    // Return codes of the getters are ignored in this function. The value set beforehand, -99 or
    // '?', stays in the text if a getter leaves it untouched, so an attribute readable on one side
    // only shows up as a difference.
    int v = -99;
    TVKgetintattr(m, a, &v);
    std::snprintf(buf, sizeof buf, "%s=%d ", a, v);
    out += buf;
  }
  double objcon = -99;
  char *name = nullptr;
  TVKgetdblattr(m, "ObjCon", &objcon);
  TVKgetstrattr(m, "ModelName", &name);
  std::snprintf(buf, sizeof buf, "ObjCon=%g ModelName=%s\n", objcon, name ? name : "?");
  out += buf;
  int nv = 0, nc = 0;
  TVKgetintattr(m, "NumVars", &nv);
  TVKgetintattr(m, "NumConstrs", &nc);
  for (int j = 0; j < nv; ++j) {
    double lb = -99, ub = -99, obj = -99, hint = -99;
    char t = '?';
    char *vn = nullptr;
    int pri = -99, part = -99, iis = -99;
    TVKgetdblattrelement(m, "LB", j, &lb);
    TVKgetdblattrelement(m, "UB", j, &ub);
    TVKgetdblattrelement(m, "Obj", j, &obj);
    TVKgetdblattrelement(m, "VarHintVal", j, &hint);
    TVKgetcharattrelement(m, "VType", j, &t);
    TVKgetstrattrelement(m, "VarName", j, &vn);
    TVKgetintattrelement(m, "BranchPriority", j, &pri);
    TVKgetintattrelement(m, "Partition", j, &part);
    TVKgetintattrelement(m, "IISLBForce", j, &iis);
    // %g prints six significant digits, so values that differ beyond that compare as equal; the
    // cases use short numbers that print in full. snprintf cuts a line that outgrows buf, which
    // matters only if names get long.
    std::snprintf(buf, sizeof buf, "v%d %s [%g,%g] obj %g %c hint %g pri %d part %d iis %d\n", j, vn ? vn : "?", lb,
                  ub, obj, t, hint, pri, part, iis);
    out += buf;
  }
  for (int i = 0; i < nc; ++i) {
    double rhs = -99;
    char s = '?';
    char *cn = nullptr;
    int lazy = -99;
    TVKgetdblattrelement(m, "RHS", i, &rhs);
    TVKgetcharattrelement(m, "Sense", i, &s);
    TVKgetstrattrelement(m, "ConstrName", i, &cn);
    TVKgetintattrelement(m, "Lazy", i, &lazy);
    std::snprintf(buf, sizeof buf, "c%d %s %c %g lazy %d:", i, cn ? cn : "?", s, rhs, lazy);
    out += buf;
    // Each row is written densely, zeros included, so a coefficient that ended up in the wrong
    // column changes the text even when NumNZs still matches.
    for (int j = 0; j < nv; ++j) {
      double a = 0;
      TVKgetcoeff(m, i, j, &a);
      std::snprintf(buf, sizeof buf, " %g", a);
      out += buf;
    }
    out += "\n";
  }
  return out;
}

// The change is run twice, once on each twin, so it must not keep state between calls.
struct Case {
  const char *what;
  Change change;
};

// Drives a remote model and a local one through the same calls. Tests that need just the remote
// side may skip twins(), which leaves local and localenv null.
class RemoteUpdates : public RemoteModels {
 protected:
  // The remote model (worker id 1) and a local twin, both built alike.
  void twins() {
    // ASSERT macros return from the enclosing function, which is why this helper is void and why
    // each step may rely on the ones before it.
    ASSERT_EQ(connect(), 0) << log;
    ASSERT_EQ(basemodel(env, &remote), 0) << TVKgeterrormsg(env);
    keep(remote);
    ASSERT_EQ(TVKemptyenv(&localenv), 0);
    TVKsetintparam(localenv, "OutputFlag", 0);
    ASSERT_EQ(TVKstartenv(localenv), 0);
    ASSERT_EQ(basemodel(localenv, &local), 0);
  }
  void TearDown() override {
    // The model goes before its environment, and the base class tears down last. Only the local
    // twin is freed here; the remote one was handed to keep(). The null checks cover tests without
    // twins() and a setup that stopped halfway.
    if (local) TVKfreemodel(local);
    if (localenv) TVKfreeenv(localenv);
    RemoteModels::TearDown();
  }
  std::vector<loopsrv::WireMsg> records() {
    // Looks at the last job id the server lists and gives an empty list when there is no job.
    auto ids = server().jobids();
    return ids.empty() ? std::vector<loopsrv::WireMsg>{} : server().jobchangerecords(ids.back());
  }

  TVKmodel *remote = nullptr;
  TVKenv *localenv = nullptr;
  TVKmodel *local = nullptr;
};

TEST_F(RemoteUpdates, ChangeKindsReachTheWorkersModel) {
  // Deleting column 1 moves the later ones down: from that case on, column 1 is the former x2 and
  // column 2 the variable added as "new".
  int one[1] = {1};
  // The cases build on each other in one model, so their order is part of the test. Example: once
  // x1 and row 0 are deleted, row 1 is "eq" and column 1 the former x2, so the "coefficient" case
  // turns its 5 into -7. Where a case joins calls with ||, a later call runs only if the earlier
  // ones returned 0, and a failure comes back as 1, not as the error code.
  const Case cases[] = {
      {"bounds", [](TVKmodel *m) { return TVKsetdblattrelement(m, "LB", 0, 2) || TVKsetdblattrelement(m, "UB", 1, 7); }},
      {"objective", [](TVKmodel *m) { return TVKsetdblattrelement(m, "Obj", 2, -4.5); }},
      {"rhs", [](TVKmodel *m) { return TVKsetdblattrelement(m, "RHS", 1, 3.25); }},
      {"sense", [](TVKmodel *m) { return TVKsetcharattrelement(m, "Sense", 0, '='); }},
      {"type", [](TVKmodel *m) { return TVKsetcharattrelement(m, "VType", 1, 'I'); }},
      {"names", [](TVKmodel *m) { return TVKsetstrattrelement(m, "VarName", 2, "z") || TVKsetstrattrelement(m, "ConstrName", 1, "d"); }},
      {"add variable", [](TVKmodel *m) {
         int ind[2] = {0, 1};
         double val[2] = {2, 3};
         return TVKaddvar(m, 2, ind, val, 1.5, -1, 4, 'I', "new");
       }},
      {"add constraint", [](TVKmodel *m) {
         int ind[2] = {1, 2};
         double val[2] = {4, 5};
         return TVKaddconstr(m, 2, ind, val, '=', 6, "eq");
       }},
      {"add range", [](TVKmodel *m) {
         int ind[1] = {0};
         double val[1] = {1};
         return TVKaddrangeconstr(m, 1, ind, val, 1, 3, "rg");
       }},
      {"delete variable", [one](TVKmodel *m) { return TVKdelvars(m, 1, one); }},
      {"delete constraint", [](TVKmodel *m) {
         int first[1] = {0};
         return TVKdelconstrs(m, 1, first);
       }},
      {"coefficient", [](TVKmodel *m) { return TVKchgcoeffs(m, 1, std::vector<int>{1}.data(), std::vector<int>{1}.data(), std::vector<double>{-7}.data()); }},
      {"quadratic objective", [](TVKmodel *m) {
         int r[2] = {0, 0}, c[2] = {0, 1};
         double v[2] = {1, 2};
         return TVKaddqpterms(m, 2, r, c, v);
       }},
      {"quadratic constraint", [](TVKmodel *m) {
         int li[1] = {2}, qr[1] = {0}, qc[1] = {1};
         double lv[1] = {1}, qv[1] = {1};
         return TVKaddqconstr(m, 1, li, lv, 1, qr, qc, qv, '<', 5, "q");
       }},
      {"sos", [](TVKmodel *m) {
         // One set of type 1 whose members start at position 0 of ind and w: columns 0 and 1 with
         // weights 1 and 2.
         int types[1] = {1}, beg[1] = {0}, ind[2] = {0, 1};
         double w[2] = {1, 2};
         return TVKaddsos(m, 1, 2, types, beg, ind, w);
       }},
      {"max and indicator", [](TVKmodel *m) {
         int vars[2] = {0, 1}, ind[1] = {1};
         double val[1] = {1};
         return TVKaddgenconstrMax(m, "mx", 2, 2, vars, -1e30) ||
                TVKaddgenconstrIndicator(m, "ind", 2, 1, 1, ind, val, '>', 2);
       }},
      {"pwl", [](TVKmodel *m) {
         double x[3] = {0, 5, 10}, y[3] = {0, 1, 4};
         return TVKaddgenconstrPWL(m, "pw", 0, 1, 3, x, y);
       }},
      {"priorities, hints, partitions, lazy, IIS force", [](TVKmodel *m) {
         return TVKsetintattrelement(m, "BranchPriority", 2, 5) || TVKsetdblattrelement(m, "VarHintVal", 0, 3) ||
                TVKsetintattrelement(m, "Partition", 1, 2) || TVKsetintattrelement(m, "Lazy", 0, 1) ||
                TVKsetintattrelement(m, "IISLBForce", 0, 1);
       }},
      {"objective constant, sense and model name", [](TVKmodel *m) {
         return TVKsetdblattr(m, "ObjCon", 4) || TVKsetintattr(m, "ModelSense", -1) || TVKsetstrattr(m, "ModelName", "renamed");
       }},
  };
  twins();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A failed change ends the test here, because every later case assumes the earlier ones took
    // effect on both models.
    ASSERT_EQ(c.change(remote), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(c.change(local), 0) << TVKgeterrormsg(localenv);
    ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKupdatemodel(local), 0);
    // The worker's model is looked up anew after each update, not held across rounds.
    TVKmodel *w = workermodel(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(describe(w), describe(local));
    int wnv = 0;
    TVKgetintattr(w, "NumVars", &wnv);
    // The public handle is cast to the internal type to read the count stored on the client
    // itself, which an attribute call would not show as directly.
    EXPECT_EQ(reinterpret_cast<tvk::Model *>(remote)->pdata->numvars, wnv) << "the client keeps the worker's counts";
  }
}

// A name record carries the count of changed names, their indices and a name list of full length.
// For one rename among 1000 variables that means count 1, index 417 and 1000 entries, 999 of them
// empty.
TEST_F(RemoteUpdates, RenamingOneOfAThousandSendsOneNameRecord) {
  ASSERT_EQ(connect(), 0) << log;
  std::vector<double> obj(1000, 1.0);
  ASSERT_EQ(TVKnewmodel(env, &remote, "big", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << TVKgeterrormsg(env);
  keep(remote);
  // The names are passed as null, so the first update has no names to send and cannot add to the
  // count of 118 records below.
  ASSERT_EQ(TVKaddvars(remote, 1000, 0, nullptr, nullptr, nullptr, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKsetstrattrelement(remote, "VarName", 417, "renamed"), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  int names = 0;
  for (const auto &r : records()) {
    if (r.cmd != 118) continue;
    ++names;
    ASSERT_EQ(r.args.size(), 3u);
    int32_t count = 0;
    ASSERT_TRUE(loopsrv::getint(r.args[0], &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(loopsrv::getints(r.args[1]), std::vector<int32_t>{417});
    auto all = loopsrv::unpacknames(r.args[2]);
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all[417], "renamed");
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string()), 999);
  }
  // Without this check the test would pass with no name record at all, as the loop would then
  // check nothing.
  EXPECT_EQ(names, 1);
  char *n = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(workermodel(1), "VarName", 417, &n), 0);
  EXPECT_STREQ(n, "renamed");
}

TEST_F(RemoteUpdates, ObjectiveConstantRecordOnlyWhenOneIsPending) {
  twins();
  ASSERT_EQ(TVKsetdblattrelement(remote, "Obj", 0, 9), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0);
  // Fetches the records again on each call, so the checks see the state after the latest update.
  auto cmds = [&] {
    std::vector<int> v;
    for (const auto &r : records()) v.push_back(r.cmd);
    return v;
  };
  EXPECT_TRUE(has(cmds(), 108));
  // This has to be checked before ObjCon is set below, since from then on a 111 record is
  // expected.
  EXPECT_FALSE(has(cmds(), 111));
  ASSERT_EQ(TVKsetdblattr(remote, "ObjCon", 2.5), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0);
  EXPECT_TRUE(has(cmds(), 111));
  double c = 0;
  ASSERT_EQ(TVKgetdblattr(workermodel(1), "ObjCon", &c), 0);
  // 2.5 has an exact binary form, so an exact comparison is fine.
  EXPECT_EQ(c, 2.5);
}

TEST_F(RemoteUpdates, WarmStartAloneSendsBasisAndStartBetweenBeginAndEnd) {
  twins();
  int vb[3] = {0, -1, -1}, cb[2] = {-1, 0};
  ASSERT_EQ(TVKsetintattrarray(remote, "VBasis", 0, 3, vb), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKsetintattrarray(remote, "CBasis", 0, 2, cb), 0);
  double ps[3] = {1, 0, 0};
  ASSERT_EQ(TVKsetdblattrarray(remote, "PStart", 0, 3, ps), 0);
  // Marks where the log stands, so that commands from connecting and building the twins stay out
  // of the comparison.
  size_t before = commands().size();
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  std::vector<int> cmds = commands();
  std::vector<int> sent(cmds.begin() + static_cast<long>(before), cmds.end());
  // 67 is the command that carries the batch, not a step of the update, so it is taken out. What
  // remains must be exactly 7, the two warm start records and 8, in that order.
  sent.erase(std::remove(sent.begin(), sent.end(), 67), sent.end());
  EXPECT_EQ(sent, (std::vector<int>{7, 129, 130, 8}));
  int wb = -99;
  ASSERT_EQ(TVKgetintattrelement(workermodel(1), "VBasis", 1, &wb), 0) << TVKgeterrormsg(server().jobenv(server().jobids().back()));
  EXPECT_EQ(wb, -1);
}

TEST_F(RemoteUpdates, LostEndOfUpdateKeepsThePendingChanges) {
  twins();
  ASSERT_EQ(TVKsetdblattrelement(remote, "UB", 0, 4), 0);
  // The update leaves as one batch, command 8 last in it.
  server().addfault(loopsrv::dropon("worker?cmd=67"));
  // With the batch dropped, the whole update is lost, so the worker still has the bound 10 from
  // basemodel.
  EXPECT_NE(TVKupdatemodel(remote), 0);
  double ub = 0;
  ASSERT_EQ(TVKgetdblattrelement(workermodel(1), "UB", 0, &ub), 0);
  EXPECT_EQ(ub, 10) << "the worker never saw the change";
  server().clearfaults();
  // UB is not set again: the value 4 can reach the worker only from the changes the client kept
  // after the failure. The fault must be cleared first, or this batch would be dropped as well.
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKgetdblattrelement(workermodel(1), "UB", 0, &ub), 0);
  EXPECT_EQ(ub, 4) << "the next update sent it";
}

// The decoder on a local model: index checks with their lines, arrays
// whose counts do not fit, and numbers that are no change records.
class ReplayDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    TVKsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(basemodel(env, &m), 0);
  }
  void TearDown() override {
    TVKfreemodel(m);
    TVKfreeenv(env);
  }
  // The replay functions take the internal type, while the fixture holds the public handle.
  tvk::Model *model() { return reinterpret_cast<tvk::Model *>(m); }
  TVKenv *env = nullptr;
  TVKmodel *m = nullptr;
};

TEST_F(ReplayDecoder, AppliesRecordsAndRefusesBadOnes) {
  struct Row {
    const char *what;
    int record;
    // Kept apart from idx.size() so that a row can announce more entries than it carries, as the
    // last one does with count 2 and one index.
    int32_t count;
    std::vector<int32_t> idx;
    int want;
    const char *line;  // expected on standard output, null for none
  };
  // The base model has rows 0 and 1, so index 1 is the last valid one and 2 the first refused.
  const Row rows[] = {
      {"rhs of the last row", 107, 1, {1}, 0, nullptr},
      {"rhs one past the last row", 107, 1, {2}, 10006, "\n*Replay* Internal solver state mismatch (invalid row id)\n"},
      {"objective of a negative column", 108, 1, {-1}, 10006,
       "\n*Replay* Internal solver state mismatch (invalid column id)\n"},
      {"count larger than the arrays", 108, 2, {0}, 10012, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // Each row gets a fresh replay state, with its own begin and end, so a refused record does not
    // carry over into the next row.
    tvk::UpdateReplay st{};
    ASSERT_EQ(tvk::beginupdatereplay(model(), 1, &st), 0);
    std::vector<double> vals(r.idx.size(), 5.0);
    tvk::CallArgs a{};
    // The decoder reads arguments by position: count, indices, values. vals is as long as idx, so
    // only the count can disagree.
    tvk::addcallarg(&a, tvk::ARG_INT, 1, &r.count);
    tvk::addcallarg(&a, tvk::ARG_INTS, r.idx.size(), r.idx.data());
    tvk::addcallarg(&a, tvk::ARG_DOUBLES, vals.size(), vals.data());
    // Capture covers just the replay call and must be ended by GetCapturedStdout before the next
    // round starts another.
    testing::internal::CaptureStdout();
    int rc = tvk::replaychangerecord(model(), &st, r.record, &a);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, r.want);
    if (r.line) {
      EXPECT_NE(out.find(r.line), std::string::npos) << out;
    }
    // The update is closed after a refusal too; the last argument is 1 when the record was applied
    // and 0 when it was not, and closing must succeed in both cases.
    int end = tvk::endupdatereplay(model(), &st, rc == 0);
    EXPECT_EQ(end, 0);
    // Only the first row is accepted, so the check can name RHS of row 1 outright. Another
    // accepted row would need a check of its own.
    if (r.want == 0) {
      double rhs = 0;
      ASSERT_EQ(TVKgetdblattrelement(m, "RHS", 1, &rhs), 0);
      EXPECT_EQ(rhs, 5.0);
    }
  }
  tvk::UpdateReplay st{};
  ASSERT_EQ(tvk::beginupdatereplay(model(), 1, &st), 0);
  tvk::CallArgs none{};
  testing::internal::CaptureStdout();
  // The argument list is empty, so the result 10005 has to come from the record number and not
  // from a bad index or count.
  EXPECT_EQ(tvk::replaychangerecord(model(), &st, 99, &none), 10005);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unknown routine call (possible version mismatch)"),
            std::string::npos);
  tvk::endupdatereplay(model(), &st, 0);
}

TEST_F(ReplayDecoder, MipStartNumberAtItsCountIsRefused) {
  tvk::UpdateReplay st{};
  ASSERT_EQ(tvk::beginupdatereplay(model(), 1, &st), 0);
  int32_t m1 = 1;
  // Only the start number is wrong here: the count 1 fits all three arrays and column 0 exists, so
  // 10006 together with the message points at num.
  int32_t num[1] = {1}, var[1] = {0};
  double val[1] = {1};
  tvk::CallArgs a{};
  tvk::addcallarg(&a, tvk::ARG_INT, 1, &m1);
  tvk::addcallarg(&a, tvk::ARG_INTS, 1, num);
  tvk::addcallarg(&a, tvk::ARG_INTS, 1, var);
  tvk::addcallarg(&a, tvk::ARG_DOUBLES, 1, val);
  testing::internal::CaptureStdout();
  EXPECT_EQ(tvk::replaychangerecord(model(), &st, 136, &a), 10006);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("(invalid MIP start id)"), std::string::npos);
  tvk::endupdatereplay(model(), &st, 0);
}

}  // namespace
