// A model update that fails, as a host sees it: whether the update runs out
// of memory at any one of its allocations or refuses the queue, the model
// reads back exactly as before the update, its status is 0, and the queue is
// gone, so that the next update has nothing to apply.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// ---- A host allocator that fails the n-th allocation once armed ---------

std::atomic<long> countdown{-1};

bool failnow() {
  if (countdown.load() < 0) return false;
  return countdown.fetch_sub(1) == 0;
}
void *fmalloc(size_t n, void *) { return failnow() ? nullptr : std::malloc(n); }
void *fcalloc(size_t c, size_t n, void *) { return failnow() ? nullptr : std::calloc(c, n); }
void *frealloc(void *p, size_t n, void *) { return failnow() ? nullptr : std::realloc(p, n); }
void ffree(void *p, void *) { std::free(p); }

// ---- Reading a model back through the public calls ----------------------

struct Reader {
  TVKmodel *model;
  std::ostringstream out;

  int scalar(const char *name) {
    int v = 0;
    int rc = TVKgetintattr(model, name, &v);
    out << name << '=' << (rc ? -99999 : v) << '\n';
    return v;
  }
  void dblscalar(const char *name) {
    double v = 0;
    int rc = TVKgetdblattr(model, name, &v);
    out << name << '=' << (rc ? -99999 : v) << '\n';
  }
  template <class T, class F> void array(const char *name, int n, F get) {
    out << name << ':';
    if (n > 0) {
      std::vector<T> v(static_cast<size_t>(n));
      int rc = get(model, name, 0, n, v.data());
      if (rc) out << " rc " << rc;
      for (int i = 0; !rc && i < n; i++) out << ' ' << v[static_cast<size_t>(i)] + T{};
    }
    out << '\n';
  }
  void strings(const char *name, int n) {
    out << name << ':';
    for (int i = 0; i < n; i++) {
      char *s = nullptr;
      int rc = TVKgetstrattrelement(model, name, i, &s);
      out << ' ' << (rc ? "<rc>" : s ? s : "<null>");
    }
    out << '\n';
  }
  void chars(const char *name, int n) {
    out << name << ':';
    if (n > 0) {
      std::string v(static_cast<size_t>(n), '?');
      int rc = TVKgetcharattrarray(model, name, 0, n, v.data());
      out << ' ' << (rc ? "<rc>" : v);
    }
    out << '\n';
  }
  void columns(int n) {
    int nz = 0;
    out << "columns:";
    if (n > 0 && TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 0, n) == 0) {
      std::vector<int> beg(static_cast<size_t>(n)), ind(static_cast<size_t>(nz) + 1);
      std::vector<double> val(static_cast<size_t>(nz) + 1);
      EXPECT_EQ(TVKgetvars(model, &nz, beg.data(), ind.data(), val.data(), 0, n), 0);
      // By row: the order inside a column depends on when entries came.
      for (int j = 0; j < n; j++) {
        out << " |";
        int end = j + 1 < n ? beg[static_cast<size_t>(j) + 1] : nz;
        std::vector<std::pair<int, double>> col;
        for (int k = beg[static_cast<size_t>(j)]; k < end; k++) col.emplace_back(ind[k], val[k]);
        std::sort(col.begin(), col.end());
        for (const auto &e : col) out << ' ' << e.first << ':' << e.second;
      }
    }
    out << '\n';
  }
  void quadratic() {
    int n = 0;
    EXPECT_EQ(TVKgetq(model, &n, nullptr, nullptr, nullptr), 0);
    std::vector<int> r(static_cast<size_t>(n) + 1), c(static_cast<size_t>(n) + 1);
    std::vector<double> v(static_cast<size_t>(n) + 1);
    EXPECT_EQ(TVKgetq(model, &n, r.data(), c.data(), v.data()), 0);
    out << "q:";
    for (int t = 0; t < n; t++) out << ' ' << r[t] << ',' << c[t] << ':' << v[t];
    out << '\n';
  }
  void sos(int nsos) {
    out << "sos:";
    int nm = 0;
    if (nsos > 0 && TVKgetsos(model, &nm, nullptr, nullptr, nullptr, nullptr, 0, nsos) == 0) {
      std::vector<int> type(static_cast<size_t>(nsos)), beg(static_cast<size_t>(nsos)), ind(static_cast<size_t>(nm) + 1);
      std::vector<double> w(static_cast<size_t>(nm) + 1);
      EXPECT_EQ(TVKgetsos(model, &nm, type.data(), beg.data(), ind.data(), w.data(), 0, nsos), 0);
      for (int s = 0; s < nsos; s++) {
        out << " | type " << type[s] << ':';
        int end = s + 1 < nsos ? beg[s + 1] : nm;
        for (int k = beg[s]; k < end; k++) out << ' ' << ind[k] << '@' << w[k];
      }
    }
    out << '\n';
  }
  void qconstrs(int nqc) {
    for (int q = 0; q < nqc; q++) {
      int nl = 0, nq = 0;
      ASSERT_EQ(TVKgetqconstr(model, q, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr), 0);
      std::vector<int> li(static_cast<size_t>(nl) + 1), qr(static_cast<size_t>(nq) + 1), qc(static_cast<size_t>(nq) + 1);
      std::vector<double> lv(static_cast<size_t>(nl) + 1), qv(static_cast<size_t>(nq) + 1);
      ASSERT_EQ(TVKgetqconstr(model, q, &nl, li.data(), lv.data(), &nq, qr.data(), qc.data(), qv.data()), 0);
      out << "qc" << q << ':';
      for (int k = 0; k < nl; k++) out << ' ' << li[k] << ':' << lv[k];
      out << " /";
      for (int k = 0; k < nq; k++) out << ' ' << qr[k] << ',' << qc[k] << ':' << qv[k];
      out << '\n';
    }
  }
  void genconstrs(int ngc) {
    array<int>("GenConstrType", ngc, TVKgetintattrarray);
    strings("GenConstrName", ngc);
    for (int g = 0; g < ngc; g++) {
      int res = -1, n = 0, vars[16];
      double c = 0;
      if (TVKgetgenconstrMax(model, g, &res, &n, vars, &c) == 0 && n <= 16) {
        out << "max" << g << ": " << res << " =";
        for (int k = 0; k < n; k++) out << ' ' << vars[k];
        out << " c " << c << '\n';
      }
    }
  }

  std::string all() {
    out.str("");
    int n = scalar("NumVars"), m = scalar("NumConstrs");
    int nsos = scalar("NumSOS"), nqc = scalar("NumQConstrs"), ngc = scalar("NumGenConstrs");
    for (const char *name :
         {"NumNZs", "NumQNZs", "NumQCNZs", "NumIntVars", "NumBinVars", "ModelSense", "NumTagged", "NumStart"})
      scalar(name);
    dblscalar("ObjCon");
    for (const char *name : {"Obj", "LB", "UB"}) array<double>(name, n, TVKgetdblattrarray);
    chars("VType", n);
    strings("VarName", n);
    strings("VTag", n);
    for (const char *name : {"Partition", "BranchPriority"}) array<int>(name, n, TVKgetintattrarray);
    array<double>("RHS", m, TVKgetdblattrarray);
    chars("Sense", m);
    strings("ConstrName", m);
    strings("CTag", m);
    strings("QCName", nqc);
    columns(n);
    quadratic();
    sos(nsos);
    qconstrs(nqc);
    genconstrs(ngc);
    return out.str();
  }
};

std::string readback(TVKmodel *model) { return Reader{model, {}}.all(); }

int status(TVKmodel *model) {
  int s = -1;
  EXPECT_EQ(TVKgetintattr(model, "Status", &s), 0);
  return s;
}

// ---- The model and the queue of the failing update ----------------------

//   r0: x0 + 2 x1 <= 4;  r1: x1 + x2 >= 1;  r2: x0 + x3 = 1
//   x0, x1 continuous, x2 integer, x3 binary; objective x0 + 2 x1 + 3 x2 + 4 x3
//   + x0^2 + 2 x0 x1; SOS1 {x1, x2}; x2 = max(x0, x1, 0); x0 + x1 + x0 x1 <= 5;
//   BranchPriority of x2 is 5
TVKmodel *build(TVKenv *env) {
  const int vbeg[] = {0, 2, 4, 5}, vlen[] = {2, 2, 1, 1}, vind[] = {0, 2, 0, 1, 1, 2};
  const double vval[] = {1, 1, 2, 1, 1, 1}, obj[] = {1, 2, 3, 4}, lb[] = {0, 0, 0, 0}, ub[] = {10, 10, 10, 1};
  const double rhs[] = {4, 1, 1};
  const char *vn[] = {"x0", "x1", "x2", "x3"}, *cn[] = {"r0", "r1", "r2"};
  TVKmodel *model = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &model, "fail", 4, 3, 1, 0.0, obj, "<>=", rhs, vbeg, vlen, vind, vval, lb, ub, "CCIB",
                         const_cast<char **>(vn), const_cast<char **>(cn)),
            0);
  if (!model) return nullptr;
  const int q0[] = {0, 0}, q1[] = {0, 1}, sostype[] = {1}, sosbeg[] = {0}, sosind[] = {1, 2}, ops[] = {0, 1};
  const double qv[] = {1, 2}, sosw[] = {1, 2}, one[] = {1, 1};
  const int lind[] = {0, 1}, qr[] = {0}, qc[] = {1};
  const double qcv[] = {1};
  EXPECT_EQ(TVKaddqpterms(model, 2, q0, q1, qv), 0);
  EXPECT_EQ(TVKaddsos(model, 1, 2, sostype, sosbeg, sosind, sosw), 0);
  EXPECT_EQ(TVKaddgenconstrMax(model, "mx", 2, 2, ops, 0), 0);
  EXPECT_EQ(TVKaddqconstr(model, 2, lind, one, 1, qr, qc, qcv, '<', 5, "qc0"), 0);
  EXPECT_EQ(TVKsetstrattrelement(model, "VTag", 0, "t0"), 0);
  // Deleting a variable drops the priorities; a failed update keeps them.
  EXPECT_EQ(TVKsetintattrelement(model, "BranchPriority", 2, 5), 0);
  EXPECT_EQ(TVKupdatemodel(model), 0) << TVKgetmerrormsg(model);
  return model;
}

// The changes the update writes itself: values, bounds, types,
// coefficients, quadratic terms, names, tags, kept arrays, MIP starts and
// appended rows and columns with a range.
void queuevalues(TVKmodel *model) {
  ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 7), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 0, '>'), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 1, 5), 0);
  ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(TVKsetdblattr(model, "ObjCon", 2.5), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "UB", 0, 3), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "VType", 1, 'I'), 0);
  const int cind[] = {0, 1, 2}, vind[] = {0, 0, 3};
  const double cval[] = {3, 4, 0};
  ASSERT_EQ(TVKchgcoeffs(model, 3, cind, vind, cval), 0);
  const int r0[] = {0};
  const double one[] = {1, 1};
  ASSERT_EQ(TVKaddvar(model, 1, r0, one, 1, 0, 8, 'C', "x4"), 0);
  const int r3[] = {3, 2}, rg[] = {0, 1};
  ASSERT_EQ(TVKaddconstr(model, 2, r3, one, '<', 9, "r3"), 0);
  ASSERT_EQ(TVKaddrangeconstr(model, 2, rg, one, 1, 3, "rg"), 0);
  const int q11[] = {1};
  const double q3[] = {3};
  ASSERT_EQ(TVKaddqpterms(model, 1, q11, q11, q3), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "ConstrName", 2, "eq"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "VarName", 0, "first"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "VTag", 1, "t1"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "CTag", 0, "c0"), 0);
  ASSERT_EQ(TVKsetintattrelement(model, "Partition", 1, 2), 0);
  ASSERT_EQ(TVKsetintattrelement(model, "BranchPriority", 0, 3), 0);
  ASSERT_EQ(TVKsetintattr(model, "NumStart", 2), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "Start", 1, 6), 0);
}

// On top of those, the steps of the SOS, general-constraint, quadratic
// constraint and cone blocks and the deletions.
void queueall(TVKmodel *model) {
  queuevalues(model);
  const int delc[] = {1}, delv[] = {3};
  ASSERT_EQ(TVKdelconstrs(model, 1, delc), 0);
  ASSERT_EQ(TVKdelvars(model, 1, delv), 0);
  const int st[] = {2}, sb[] = {0}, si[] = {0, 1, 2};
  const double sw[] = {3, 1, 2};
  ASSERT_EQ(TVKaddsos(model, 1, 3, st, sb, si, sw), 0);
  const int dels[] = {0};
  ASSERT_EQ(TVKdelsos(model, 1, dels), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(model, "ab", 0, 1), 0);
  const int qr[] = {1}, qc[] = {1};
  const double q3[] = {3};
  ASSERT_EQ(TVKaddqconstr(model, 0, nullptr, nullptr, 1, qr, qc, q3, '<', 2, "qc1"), 0);
  const int delq[] = {0};
  ASSERT_EQ(TVKdelqconstrs(model, 1, delq), 0);
  const int cone[] = {2, 0};
  ASSERT_EQ(TVKaddcone(model, 2, cone), 0);
}

// The model of build() after each queue, worked out by hand. Variables
// and rows keep their order; the range row rg gets the variable Rgrg in
// [0, 3 - 1]; reads are in the host's terms (r0 turned '>', maximising).
const char *const AFTER_VALUES =
    "NumVars=6\nNumConstrs=5\nNumSOS=1\nNumQConstrs=1\nNumGenConstrs=1\nNumNZs=12\nNumQNZs=3\nNumQCNZs=3\n"
    "NumIntVars=3\nNumBinVars=1\nModelSense=-1\nNumTagged=3\nNumStart=2\nObjCon=2.5\n"
    "Obj: 1 5 3 4 1 0\nLB: 0 0 0 0 0 0\nUB: 3 10 10 1 8 2\nVType: CIIBCC\n"
    "VarName: first x1 x2 x3 x4 Rgrg\nVTag: t0 t1 <null> <null> <null> <null>\n"
    "Partition: -1 2 -1 -1 -1 -1\nBranchPriority: 3 0 5 0 0 0\n"
    "RHS: 7 1 1 9 3\nSense: >>=<=\nConstrName: r0 r1 eq r3 rg\nCTag: c0 <null> <null> <null> <null>\n"
    "QCName: qc0\n"
    "columns: | 0:3 1:4 2:1 4:1 | 0:2 1:1 4:1 | 1:1 3:1 | 3:1 | 0:1 | 4:1\n"
    "q: 0,0:1 0,1:2 1,1:3\nsos: | type 1: 1@1 2@2\nqc0: 0:1 1:1 / 0,1:1\n"
    "GenConstrType: 0\nGenConstrName: mx\nmax0: 2 = 0 1 c 0\n";

// With the deletions (r1 and x3) the kept rows and columns move down; the
// kept arrays go with the deleted variable.
const char *const AFTER_ALL =
    "NumVars=5\nNumConstrs=4\nNumSOS=1\nNumQConstrs=1\nNumGenConstrs=2\nNumNZs=8\nNumQNZs=3\nNumQCNZs=1\n"
    "NumIntVars=2\nNumBinVars=0\nModelSense=-1\nNumTagged=3\nNumStart=2\nObjCon=2.5\n"
    "Obj: 1 5 3 1 0\nLB: 0 0 0 0 0\nUB: 3 10 10 8 2\nVType: CIICC\n"
    "VarName: first x1 x2 x4 Rgrg\nVTag: t0 t1 <null> <null> <null>\n"
    "Partition: -1 -1 -1 -1 -1\nBranchPriority: 0 0 0 0 0\n"
    "RHS: 7 1 9 3\nSense: >=<=\nConstrName: r0 eq r3 rg\nCTag: c0 <null> <null> <null>\n"
    "QCName: qc1\n"
    "columns: | 0:3 1:1 3:1 | 0:2 3:1 | 2:1 | 0:1 | 3:1\n"
    "q: 0,0:1 0,1:2 1,1:3\nsos: | type 2: 0@3 2@2 1@1\nqc0: / 1,1:3\n"
    "GenConstrType: 0 2\nGenConstrName: mx ab\nmax0: 2 = 0 1 c 0\n";

struct Session {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  explicit Session(int updatemode) {
    EXPECT_EQ(TVKemptyenvadvnocheck(&env, fmalloc, fcalloc, frealloc, ffree, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKsetintparam(env, "UpdateMode", updatemode), 0);
    EXPECT_EQ(TVKstartenv(env), 0);
    model = build(env);
  }
  ~Session() {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
};

// Runs the update with the n-th allocation failing, for every n until the
// update needs no more; calls check after each failed update.
template <class Queue, class Check>
int sweep(int updatemode, Queue queue, const std::string &after, Check check) {
  int failures = 0;
  for (long n = 0;; n++) {
    Session s(updatemode);
    if (!s.model) return -1;
    queue(s.model);
    countdown = n;
    int rc = TVKupdatemodel(s.model);
    bool reached = countdown.load() < 0;
    countdown = -1;
    SCOPED_TRACE("allocation " + std::to_string(n));
    if (rc == 0) {
      // An allocation the update does without (a shrink), or none failed.
      EXPECT_EQ(readback(s.model), after);
      if (!reached) return failures;
      continue;
    }
    failures++;
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_STREQ(TVKgetmerrormsg(s.model), "Out of memory");
    EXPECT_EQ(status(s.model), 0);
    check(s.model);
    if (::testing::Test::HasFailure()) return failures;
  }
}

struct UpdateFailure : ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Mode, UpdateFailure, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &p) { return "UpdateMode" + std::to_string(p.param); });

TEST_P(UpdateFailure, RunningOutOfMemoryInTheUpdatesOwnStepsChangesNothing) {
  std::string before;
  {
    Session s(GetParam());
    ASSERT_NE(s.model, nullptr);
    before = readback(s.model);
    queuevalues(s.model);
    ASSERT_EQ(TVKupdatemodel(s.model), 0) << TVKgetmerrormsg(s.model);
    ASSERT_EQ(readback(s.model), AFTER_VALUES);
  }
  int failures = sweep(GetParam(), queuevalues, AFTER_VALUES, [&](TVKmodel *model) {
    EXPECT_EQ(readback(model), before);
    // Nothing of the queue is left to apply.
    EXPECT_EQ(TVKupdatemodel(model), 0);
    EXPECT_EQ(readback(model), before);
  });
  EXPECT_GT(failures, 20);
}

TEST_P(UpdateFailure, RunningOutOfMemoryInAnyStepFailsCleanly) {
  {
    Session s(GetParam());
    ASSERT_NE(s.model, nullptr);
    queueall(s.model);
    ASSERT_EQ(TVKupdatemodel(s.model), 0) << TVKgetmerrormsg(s.model);
    ASSERT_EQ(readback(s.model), AFTER_ALL);
  }
  std::string before;
  {
    Session s(GetParam());
    ASSERT_NE(s.model, nullptr);
    before = readback(s.model);
  }
  int failures = sweep(GetParam(), queueall, AFTER_ALL, [&](TVKmodel *model) {
    EXPECT_EQ(readback(model), before);
    EXPECT_EQ(TVKupdatemodel(model), 0);
    EXPECT_EQ(readback(model), before);
    EXPECT_EQ(TVKsetdblattrelement(model, "RHS", 0, 11), 0);
    EXPECT_EQ(TVKupdatemodel(model), 0) << TVKgetmerrormsg(model);
    double rhs = 0;
    EXPECT_EQ(TVKgetdblattrelement(model, "RHS", 0, &rhs), 0);
    EXPECT_EQ(rhs, 11);
    int fp = 0;
    EXPECT_EQ(TVKgetintattr(model, "Fingerprint", &fp), 0);
  });
  EXPECT_GT(failures, 20);
}

// The objective rows of a multi-objective model, one line each.
std::string objectives(TVKmodel *model, int nobj, int n) {
  std::ostringstream out;
  TVKenv *env = TVKgetenv(model);
  for (int k = 0; k < nobj; k++) {
    EXPECT_EQ(TVKsetintparam(env, "ObjNumber", k), 0);
    std::vector<double> v(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetdblattrarray(model, "ObjN", 0, n, v.data()), 0);
    out << "ObjN" << k << ':';
    for (double x : v) out << ' ' << x;
    out << '\n';
  }
  EXPECT_EQ(TVKsetintparam(env, "ObjNumber", 0), 0);
  return out.str();
}

// Queued together with changes of the objectives or scenarios, a deletion
// renumbers those stores only when it runs, and deleting variables of a
// piecewise-linear objective rebuilds its segments then; running out of
// memory there leaves the steps before it applied, so no queue here
// combines them.
//
// Objective 1 of two is 7 x1 + 2 x3; the queue adds an SOS and deletes r1
// and x3, so that the renumbered objective rows are made while the SOS step
// has yet to run.
void secondobjective(TVKmodel *model) {
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 2), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "ObjNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "ObjN", 1, 7), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "ObjN", 3, 2), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "ObjNumber", 0), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0) << TVKgetmerrormsg(model);
}

void queuedeletions(TVKmodel *model) {
  const int st[] = {2}, sb[] = {0}, si[] = {0, 1}, delc[] = {1}, delv[] = {3};
  const double sw[] = {1, 2};
  ASSERT_EQ(TVKaddsos(model, 1, 2, st, sb, si, sw), 0);
  ASSERT_EQ(TVKdelconstrs(model, 1, delc), 0);
  ASSERT_EQ(TVKdelvars(model, 1, delv), 0);
}

const char *const AFTER_DELETIONS =
    "NumVars=3\nNumConstrs=2\nNumSOS=2\nNumQConstrs=1\nNumGenConstrs=1\nNumNZs=3\nNumQNZs=2\nNumQCNZs=3\n"
    "NumIntVars=1\nNumBinVars=0\nModelSense=1\nNumTagged=1\nNumStart=0\nObjCon=0\n"
    "Obj: 1 2 3\nLB: 0 0 0\nUB: 10 10 10\nVType: CCI\nVarName: x0 x1 x2\nVTag: t0 <null> <null>\n"
    "Partition: -1 -1 -1\nBranchPriority: 0 0 0\n"
    "RHS: 4 1\nSense: <=\nConstrName: r0 r2\nCTag: <null> <null>\nQCName: qc0\n"
    "columns: | 0:1 1:1 | 0:2 |\n"
    "q: 0,0:1 0,1:2\nsos: | type 1: 1@1 2@2 | type 2: 0@1 1@2\nqc0: 0:1 1:1 / 0,1:1\n"
    "GenConstrType: 0\nGenConstrName: mx\nmax0: 2 = 0 1 c 0\n";

TEST_P(UpdateFailure, RunningOutOfMemoryWhileDeletingFromSeveralObjectivesChangesNothing) {
  std::string before, beforeobj;
  {
    Session s(GetParam());
    ASSERT_NE(s.model, nullptr);
    secondobjective(s.model);
    before = readback(s.model);
    beforeobj = objectives(s.model, 2, 4);
    ASSERT_EQ(beforeobj, "ObjN0: 1 2 3 4\nObjN1: 0 7 0 2\n");
    queuedeletions(s.model);
    ASSERT_EQ(TVKupdatemodel(s.model), 0) << TVKgetmerrormsg(s.model);
    ASSERT_EQ(readback(s.model), AFTER_DELETIONS);
    EXPECT_EQ(objectives(s.model, 2, 3), "ObjN0: 1 2 3\nObjN1: 0 7 0\n");
  }
  auto queue = [](TVKmodel *model) {
    secondobjective(model);
    queuedeletions(model);
  };
  int failures = sweep(GetParam(), queue, AFTER_DELETIONS, [&](TVKmodel *model) {
    EXPECT_EQ(readback(model), before);
    EXPECT_EQ(objectives(model, 2, 4), beforeobj);
  });
  EXPECT_GT(failures, 5);
}

// Renaming more than 100000 constraints makes an update that changes more
// than names rebuild the name storage. Whichever allocation fails, the constraints carry either all
// new names (the rebuild does without memory it cannot get) or, with
// 10001, all old ones.
TEST(UpdateFailureNames, RunningOutOfMemoryAroundTheNameRebuildKeepsEveryName) {
  const int m = 100001;
  std::vector<std::string> oldnames(m), newnames(m);
  std::vector<char *> oldp(m), newp(m);
  for (int i = 0; i < m; i++) {
    oldnames[i] = "a" + std::to_string(i);
    newnames[i] = "b" + std::to_string(i);
    oldp[i] = oldnames[i].data();
    newp[i] = newnames[i].data();
  }
  std::vector<char> sense(m, '<');
  std::vector<double> rhs(m, 1.0);
  std::vector<int> beg(m, 0);
  int skipped = 0;
  for (long n = 0;; n++) {
    TVKenv *env = nullptr;
    ASSERT_EQ(TVKemptyenvadvnocheck(&env, fmalloc, fcalloc, frealloc, ffree, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    TVKmodel *model = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &model, "names", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKaddconstrs(model, m, 0, beg.data(), nullptr, nullptr, sense.data(), rhs.data(), oldp.data()), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
    ASSERT_EQ(TVKsetstrattrarray(model, "ConstrName", 0, m, newp.data()), 0);
    // A value change takes the update past its names-only path.
    ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 2), 0);
    countdown = n;
    int rc = TVKupdatemodel(model);
    bool reached = countdown.load() < 0;
    countdown = -1;
    SCOPED_TRACE("allocation " + std::to_string(n));
    const std::vector<std::string> &want = rc == 0 ? newnames : oldnames;
    if (rc) {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    } else if (reached) {
      skipped++;
    }
    for (int i : {0, 1, m / 2, m - 1}) {
      char *name = nullptr;
      ASSERT_EQ(TVKgetstrattrelement(model, "ConstrName", i, &name), 0);
      EXPECT_EQ(want[static_cast<size_t>(i)], name);
    }
    TVKfreemodel(model);
    TVKfreeenv(env);
    if (::testing::Test::HasFailure() || !reached) break;
  }
  // The rebuild's own allocations (the new storage and arrays) fail
  // without failing the update.
  EXPECT_GT(skipped, 0);
}

}  // namespace

namespace {

// A constraint with one product term, as a model file brings it, loses a
// product variable: the update refuses and the model keeps its content.
TEST(UpdateRefusal, ADeletedProductVariableLeavesTheModelAsItWas) {
  char path[] = "/tmp/tvkbilinXXXXXX.mps";
  int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream f(path);
    f << "NAME bil\nROWS\n N obj\n L c1\n L c2\nCOLUMNS\n    x obj 1 c1 1\n    y c1 1 c2 1\n    z c1 1\n"
         "RHS\n    rhs c1 4 c2 6\nBILINEAR c2\n    x y 3\nENDATA\n";
  }
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *model = nullptr;
  ASSERT_EQ(TVKreadmodel(env, path, &model), 0) << TVKgeterrormsg(env);
  std::remove(path);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  std::string before = readback(model);
  int fp = 0;
  ASSERT_EQ(TVKgetintattr(model, "Fingerprint", &fp), 0);
  for (int var : {0, 1}) {
    SCOPED_TRACE(var);
    ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 9), 0);
    ASSERT_EQ(TVKdelvars(model, 1, &var), 0);
    EXPECT_EQ(TVKupdatemodel(model), TVK_ERROR_MODEL_MODIFICATION);
    EXPECT_STREQ(TVKgetmerrormsg(model), "Problem updating model");
    EXPECT_EQ(status(model), 0);
    EXPECT_EQ(readback(model), before);
    int now = 0;
    EXPECT_EQ(TVKgetintattr(model, "Fingerprint", &now), 0);
    EXPECT_EQ(now, fp);
  }
  // A variable outside the product may go.
  const int z[] = {2};
  ASSERT_EQ(TVKdelvars(model, 1, z), 0);
  EXPECT_EQ(TVKupdatemodel(model), 0) << TVKgetmerrormsg(model);
  int n = 0;
  EXPECT_EQ(TVKgetintattr(model, "NumVars", &n), 0);
  EXPECT_EQ(n, 2);
  TVKfreemodel(model);
  TVKfreeenv(env);
}

}  // namespace
