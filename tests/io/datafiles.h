// What the tests of the data files (basis, scaling, norm, solution, hint,
// attribute and JSON files) share: a small LP built through the public
// calls, its attributes as vectors, results set by hand where no solve is
// needed, and the loop of reads under failing allocations.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/attributes.h"
#include "iotest.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvktest {

// x, y, z >= 0 with y <= 3 and z free; c0: x + y + z <= 4, c1: x - z >= -1;
// minimise -x - 2y.
inline TVKmodel *smalllp(TVKenv *env, bool names = true, const char *name = "small") {
  double obj[] = {-1, -2, 0}, lb[] = {0, 0, -1e30}, ub[] = {1e30, 3, 1e30}, rhs[] = {4, -1}, val[] = {1, 1, 1, 1, -1};
  int beg[] = {0, 2, 3}, len[] = {2, 1, 2}, ind[] = {0, 1, 0, 0, 1};
  char sense[] = {'<', '>'};
  const char *vn[] = {"x", "y", "z"}, *cn[] = {"c0", "c1"};
  TVKmodel *m = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &m, name, 3, 2, 1, 0, obj, sense, rhs, beg, len, ind, val, lb, ub, nullptr,
                         names ? const_cast<char **>(vn) : nullptr, names ? const_cast<char **>(cn) : nullptr),
            0);
  return m;
}

inline std::vector<int> intattrs(TVKmodel *m, const char *attr, int n) {
  std::vector<int> v(static_cast<size_t>(n), -99);
  EXPECT_EQ(TVKgetintattrarray(m, attr, 0, n, v.data()), 0) << attr << ": " << TVKgetmerrormsg(m);
  return v;
}

inline std::vector<double> dblattrs(TVKmodel *m, const char *attr, int n) {
  std::vector<double> v(static_cast<size_t>(n), -99);
  EXPECT_EQ(TVKgetdblattrarray(m, attr, 0, n, v.data()), 0) << attr << ": " << TVKgetmerrormsg(m);
  return v;
}

// A warm-start basis given through the attributes and checked by an update.
inline void setbasis(TVKmodel *m, std::vector<int> vbasis, std::vector<int> cbasis) {
  ASSERT_EQ(TVKsetintattrarray(m, "VBasis", 0, static_cast<int>(vbasis.size()), vbasis.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(m, "CBasis", 0, static_cast<int>(cbasis.size()), cbasis.data()), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
}

// An optimal continuous solution set by hand as the model's stored
// solution (model in user terms: unscaled, no flipped columns); the
// duals are in the user's signs.
inline void handsolution(TVKmodel *h, const std::vector<double> &x, const std::vector<double> &slack,
                         const std::vector<double> &pi, const std::vector<double> &rc, double objval) {
  tvk::Model *m = reinterpret_cast<tvk::Model *>(h);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  if (!m->attrindex) {
    ASSERT_EQ(tvk::buildattrindex(m), 0);
  }
  tvk::freeinteriorsol(m);
  ASSERT_EQ(tvk::newinteriorsol(m->env, &m->interiorsol), 0);
  tvk::InteriorSol *s = m->interiorsol;
  auto copy = [m](const std::vector<double> &v, double sign) {
    double *p = tvk::envalloc<double>(m->env, v.size() + 1);
    for (size_t k = 0; k < v.size(); k++) p[k] = sign * v[k];
    return p;
  };
  s->x = copy(x, 1);
  s->slack = copy(slack, 1);
  s->pi = copy(pi, -1);
  s->rc = copy(rc, 1);
  s->objval = s->dualobj = objval;
  s->objbound = objval;
  s->status = 2;
  s->method = 2;
  m->status = 2;
  tvk::bindbarresultattrs(m);
}

// Every allocation of a read of the file into the model fails in turn:
// the read reports the lack of memory (or succeeds once enough is
// granted) and holds no memory it did not hold before (the update that
// follows a read may drop what it cannot rebuild). The model reads the
// file once first, so that what it keeps for later reads exists.
inline void failingdatareads(FailAlloc &alloc, TVKmodel *m, const std::string &path) {
  ASSERT_EQ(TVKread(m, path.c_str()), 0) << TVKgetmerrormsg(m);
  bool done = false;
  int failures = 0;
  for (int k = 0; !done && k < 100000; k++) {
    ASSERT_EQ(TVKread(m, path.c_str()), 0) << TVKgetmerrormsg(m);
    int live = alloc.live;
    alloc.remaining = k;
    int rc = TVKread(m, path.c_str());
    done = alloc.remaining > 0;
    alloc.remaining = -1;
    ASSERT_TRUE(rc == 0 || (!done && rc == TVK_ERROR_OUT_OF_MEMORY)) << "allocation " << k << ": " << rc << " "
                                                                     << TVKgetmerrormsg(m);
    failures += rc != 0;
    if (rc) {
      EXPECT_LE(alloc.live, live) << "allocation " << k;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_GE(failures, 2);
}

// A started environment with a failing allocator, and its count of live
// blocks before any model exists: a test frees its models and compares.
struct FailingStart {
  FailEnv fe;
  TVKenv *h;
  int baseline;
  FailingStart() : h(reinterpret_cast<TVKenv *>(fe.env)) {
    EXPECT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKstartenv(h), 0);
    baseline = fe.alloc.live;
  }
};

// A folder for the files of one test, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/tvkdataXXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// A reader test with one small LP, m, whose log lines are kept.
class DataFileTest : public ReaderTest {
 protected:
  TVKmodel *m = nullptr;

  void SetUp() override {
    ReaderTest::SetUp();
    m = smalllp(h);
    ASSERT_NE(m, nullptr);
    keeplog(m);
  }
  void TearDown() override {
    TVKfreemodel(m);
    ReaderTest::TearDown();
  }
  // The text as a file of the test folder, read into m.
  int readtext(const std::string &text, const std::string &name) {
    lines.clear();
    return TVKread(m, file(text, name).c_str());
  }
  std::string msg() const { return TVKgetmerrormsg(m); }
  tvk::Model *model() const { return reinterpret_cast<tvk::Model *>(m); }
  // Writes m to the file of the folder; its text.
  std::string written(const std::string &name, int expect = 0) {
    std::string p = dir + "/" + name;
    lines.clear();
    EXPECT_EQ(TVKwrite(m, p.c_str()), expect) << msg();
    return slurp(p);
  }
};

}  // namespace tvktest
