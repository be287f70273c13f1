// Netlib instances written as LP files and read back solve to their
// published optima and to the value of the instance read from its MPS
// file: a few small instances, and every instance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../undersanitizer.h"
#include "iotest.h"
#include "netlibsolve.h"
#include "torvek_c.h"

namespace {

using namespace tvktest;

class LpFileSolve : public ReaderTest {
 protected:
  // Reads the instance from its MPS file and solves it, then writes it as
  // an LP file, reads that and solves it: the second solve is compared with
  // the published optimum, the first one is shown beside it.
  void check(const std::string &name, Checked *c) {
    std::string mps = netlibfolder() + "/" + name + ".mps.gz", lp = dir + "/" + name + ".lp";
    TVKmodel *a = nullptr, *b = nullptr;
    ASSERT_EQ(TVKreadmodel(h, mps.c_str(), &a), 0) << TVKgeterrormsg(h);
    Solved first = solvemodel(a);
    ASSERT_EQ(TVKwrite(a, lp.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
    ASSERT_EQ(TVKreadmodel(h, lp.c_str(), &b), 0) << TVKgeterrormsg(h);
    c->solved = solvemodel(b);
    if (first.rc == 0 && first.status == 2) {
      double err = relerror(c->solved.obj, first.obj);
      char text[64];
      std::snprintf(text, sizeof text, "from MPS %.2e", err);
      c->note = text;
      EXPECT_LE(err, 1e-9) << "the MPS file solved to " << first.obj;
    } else {
      ADD_FAILURE() << "the MPS file: rc " << first.rc << " status " << first.status << " " << first.msg;
    }
    TVKfreemodel(a);
    TVKfreemodel(b);
    unlink(lp.c_str());
  }
};

TEST_F(LpFileSolve, SmallNetlibInstancesKeepTheirOptimum) {
  if (netlibfolder().empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  // forplan has names with blanks, written under default names.
  std::vector<std::string> names{"afiro", "sc50b",    "adlittle", "blend",  "kb2",    "share2b",
                                 "recipe", "stocfor1", "scagr7",   "forplan", "boeing1", "e226"};
  int n = runnetlib("LP round trip", names, 1e-9, [&](const std::string &nm, Checked *c) { check(nm, c); });
  EXPECT_EQ(n, static_cast<int>(names.size()));
}

TEST_F(LpFileSolve, EveryNetlibInstanceKeepsItsOptimum) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  std::string folder = netlibfolder();
  if (folder.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  std::vector<std::string> names = netlibnames(folder);
  if (!std::getenv("TVK_NETLIB_ONLY")) {
    EXPECT_EQ(names.size(), 91u);
  }
  runnetlib("LP round trip", names, 1e-9, [&](const std::string &nm, Checked *c) { check(nm, c); });
}

}  // namespace
