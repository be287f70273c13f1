// The strong-branch fixing step of a restart on a record's relaxation.
#include <string>

#include "env/env.h"
#include "mip/relax.h"
#include "mip/root.h"
#include "mipfixture.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "node/node.h"

namespace {

struct RestartSbFix : RelaxTest {};

// min -x with x + y >= 2, x - y >= 1, x integer in [0, 2], y in [0, 1]:
// each row alone leaves x >= 1, but the LP with x <= 1 is infeasible (y
// would be at least 1 and at most 0), so the trial from x at its upper
// bound fixes x at 2 as a global bound. The step runs only with
// TORV_PAR_SBFIX, and mode 0 only with a finite cutoff; it logs its count.
TEST_F(RestartSbFix, FixingsBecomeGlobalBounds) {
  struct Case {
    const char *what;
    int sbfix, mode;
    double cutoff;
    bool runs;
  } cases[] = {
      {"mode 0 with a cutoff", 1, 0, 1e99, true},
      {"mode 1 with a cutoff", 1, 1, 1e99, true},
      {"mode 0 without a cutoff", 1, 0, 1e100, false},
      {"switched off", 0, 1, 1e99, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    TVKmodel *h = load(2, 2, {1, 1, 1, -1}, ">>", {2, 1}, {-1, 0}, {0, 0}, {2, 1}, "IC");
    tvk::MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::newboundset(w, &counter), 0);
    tvk::MipRelax *r = relaxof(w);
    ASSERT_NE(r, nullptr);
    capture(w);
    E(w)->TORV_PAR_SBFIX = c.sbfix;
    double lb0 = tvk::getgloballb(w)[0];
    ASSERT_LT(lb0, 2);
    int nfixed = -1;
    ASSERT_EQ(tvk::restartsbfix(w, r, c.mode, c.cutoff, 1e9, &counter, &nfixed), 0);
    EXPECT_EQ(nfixed, c.runs ? 1 : 0);
    EXPECT_EQ(tvk::getgloballb(w)[0], c.runs ? 2 : lb0);
    EXPECT_EQ(tvk::getglobalub(w)[0], 2);
    EXPECT_EQ(log.find("Strongbranch on nonbasic variables: 1 fixed\n") != std::string::npos, c.runs);
  }
}

// min x0 + 0.1 x1 with x0 + x1 >= 0.5, 2 x1 - x0 <= 1.2, x0 and x1 integer
// in [0, 1]: the relaxation takes x0 = 0, x1 = 0.5, and moving x0 up costs
// 1, the cutoff, so x0 is fixed at 0. Propagated, x1 must then be at least
// 0.5 and at most 0.6: the global domain is empty. That prunes the root and
// settles the search (no incumbent: infeasible); it is no error.
TEST_F(RestartSbFix, FixingsThatEmptyTheDomainPruneTheRoot) {
  log.clear();
  TVKmodel *h = load(2, 2, {1, 1, -1, 2}, "><", {0.5, 1.2}, {1, 0.1}, {0, 0}, {1, 1}, "II");
  tvk::MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::newboundset(w, &counter), 0);
  ASSERT_FALSE(tvk::isdomaininfeas(w->bounds->global));
  tvk::MipRelax *r = relaxof(w);
  ASSERT_NE(r, nullptr);
  tvk::NodeHandle *root = rootof(w);
  ASSERT_NE(root, nullptr);
  nodes.push_back(root);
  capture(w);
  E(w)->TORV_PAR_SBFIX = 1;
  int nfixed = -1;
  ASSERT_EQ(tvk::restartsbfix(w, r, 0, 1.0, 1e9, &counter, &nfixed), 0);
  EXPECT_EQ(nfixed, 1);
  EXPECT_TRUE(tvk::isdomaininfeas(w->bounds->global));
  EXPECT_EQ(root->data->status, tvk::NODE_INFEASIBLE);
  EXPECT_EQ(tvk::mipstatus(w), TVK_INFEASIBLE);
  EXPECT_NE(log.find("Strongbranch on nonbasic variables: 1 fixed\n"), std::string::npos);
}

}  // namespace
