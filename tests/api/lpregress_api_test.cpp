// Wide LPs of many more columns than rows, on which the dual simplex once
// handed an internal code to the user: solved through the public calls with
// the user's settings and checked against the model's own data. (Every
// model of the shared regression folders, by every method, is solved in
// regressions_api_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostmodel.h"
#include "modelcheck.h"
#include "torvek_c.h"

namespace {

struct LpRegressions : ModelHost {
  // Reads the file with the dual simplex and the given presolve; false when
  // the shared data is not there.
  bool load(const char *name, int presolve) {
    std::string f = shareddatafile("lp-regressions", name);
    if (f.empty()) return false;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    setup(presolve);
    return true;
  }
  void setup(int presolve) {
    TVKenv *e = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(e, "Method", 1), 0);
    EXPECT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
    EXPECT_EQ(TVKsetdblparam(e, "TimeLimit", 60), 0);
  }
  void setint(const char *name, int value) { ASSERT_EQ(TVKsetintparam(TVKgetenv(model), name, value), 0); }
  int status() {
    int s = -999;
    EXPECT_EQ(TVKgetintattr(model, "Status", &s), 0);
    return s;
  }
  void expectray() {
    ASSERT_EQ(status(), TVK_UNBOUNDED);
    tvktest::ModelData d = tvktest::readmodeldata(model);
    std::vector<double> ray(d.n);
    ASSERT_EQ(TVKgetdblattrarray(model, "UnbdRay", 0, d.n, ray.data()), 0) << msg();
    EXPECT_EQ(tvktest::rayfails(d, ray), "");
  }
};

// 20,000 columns over 10 rows of '<', enough for the dual's automatic
// choice of sifting. Column 0 has cost -1, entries -1 in every row and no
// upper bound, so x0 = t is an improving ray from the origin; the other
// columns lie in [0, 3] with up to three entries from 1 to 9.
void widemodel(ModelHost &h) {
  const int n = 20000, m = 10;
  std::vector<double> obj(n), lb(n, 0.0), ub(n, 3.0), rhs(m), val;
  std::vector<int> beg(n), len(n), ind;
  ub[0] = 1e100;
  for (int j = 0; j < n; j++) {
    obj[j] = j == 0 ? -1.0 : (j % 3 == 0 ? -1.0 : 1.0) * (1 + (j * 7919 % 1000) / 1000.0);
    beg[j] = static_cast<int>(ind.size());
    for (int i = 0; i < m; i++) {
      if (j != 0 && (i * 31 + j * 17) % 4 != 0) continue;
      ind.push_back(i);
      val.push_back(j == 0 ? -1.0 : 1 + (i + j) % 9);
    }
    len[j] = static_cast<int>(ind.size()) - beg[j];
  }
  for (int i = 0; i < m; i++) rhs[i] = 10 + i;
  std::string sense(m, '<');
  TVKmodel *mm = nullptr;
  ASSERT_EQ(TVKloadmodel(h.env, &mm, "wide", n, m, 1, 0.0, obj.data(), sense.data(), rhs.data(), beg.data(),
                         len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
            0);
  h.adopt(mm);
}

// The dual run that starts sifting hands an LP without a dual feasible
// start to the primal: the primal must take it on, not the user see the
// internal code of the hand-over (-1004) as the status. Both ways to
// sifting: the automatic choice on a model wide enough, and Sifting 2.
struct Sift {
  const char *file;  // nullptr: the generated wide model
  int presolve, sifting;
};
const Sift SIFTS[] = {{nullptr, 0, -1}, {"wide_eq_10x2000.mps.gz", 0, 2}, {"wide_eq_10x2000.mps.gz", -1, 2}};

TEST_F(LpRegressions, SiftingCarriesOnAfterTheDualHandsOver) {
  for (const Sift &c : SIFTS) {
    SCOPED_TRACE(testing::Message() << (c.file ? c.file : "wide") << ", Presolve " << c.presolve << ", Sifting "
                                    << c.sifting);
    for (int infunbd : {0, 1}) {
      if (c.file) {
        if (!load(c.file, c.presolve)) GTEST_SKIP() << "no regression data";
      } else {
        TVKfreemodel(model);
        model = nullptr;
        widemodel(*this);
        setup(c.presolve);
      }
      setint("Sifting", c.sifting);
      setint("InfUnbdInfo", infunbd);
      ASSERT_EQ(TVKoptimize(model), 0) << msg();
      int st = status();
      if (infunbd)
        expectray();
      else if (c.presolve != 0)
        EXPECT_TRUE(st == TVK_UNBOUNDED || st == TVK_INF_OR_UNBD) << st;
      else
        EXPECT_EQ(st, TVK_UNBOUNDED);
    }
  }
}

}  // namespace
