// The optimality proof of four-colour edge colourings on the models that
// tests/data/gen_edgecolor.py writes: columns x_e_k = 4e + k then y_k =
// 4E + k; rows: edge e is row e, node v in colour k is row E + 4v + k. The
// graphs are unions of pieces; the ten-node piece that needs four colours
// sits where the file's name says.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "lp/solrec.h"
#include "mip/mip.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepedgecol.h"
#include "prepfixture.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"

namespace {

std::string datafile(const std::string &name) { return std::string(TVK_TEST_DATA) + "/edgecolor_" + name + ".mps"; }

struct EdgeColour : PrepTest {
  // The linked MIP working model with its binary count, as the MIP
  // presolve has them when the proof runs.
  tvk::PresolveModel *work(TVKmodel *h) {
    tvk::PresolveModel *pm = linkedwork(h, 1);
    if (pm) countbinaries(pm);
    return pm;
  }
  static void countbinaries(tvk::PresolveModel *pm) {
    pm->nbincols = 0;
    for (int j = 0; j < pm->ncols; j++) pm->nbincols += pm->coltype[j] == 'B';
  }

  TVKmodel *read(const std::string &name) {
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKreadmodel(env, datafile(name).c_str(), &h), 0);
    if (h) owned.push_back(h);
    return h;
  }

  // A four-colouring of the model's graph by backtracking (its pieces are
  // small), y all 1: objective value 4.
  static std::vector<double> fourcolouring(TVKmodel *h) {
    const tvk::ProblemData *pd = M(h)->pdata;
    int E = pd->numvars / 4 - 1;
    std::vector<std::vector<int>> ends(E);
    for (int e = 0; e < E; e++)
      for (int64_t p = pd->vbeg[4 * e]; p < pd->vbeg[4 * e] + pd->vlen[4 * e]; p++)
        if (pd->vind[p] >= E) ends[e].push_back((pd->vind[p] - E) / 4);
    int V = (pd->numconstrs - E) / 4;
    std::vector<int> colour(E, -1);
    std::vector<std::vector<char>> used(V, std::vector<char>(4, 0));
    auto fits = [&](int e, int k) {
      for (int v : ends[e])
        if (used[v][k]) return false;
      return true;
    };
    auto set = [&](int e, int k, char on) {
      for (int v : ends[e]) used[v][k] = on;
    };
    // Depth-first over the edges in order; each piece is coloured before
    // the next one starts, so the search stays inside a piece.
    auto colourfrom = [&](auto &&self, int e) -> bool {
      if (e == E) return true;
      for (int k = 0; k < 4; k++) {
        if (!fits(e, k)) continue;
        colour[e] = k;
        set(e, k, 1);
        if (self(self, e + 1)) return true;
        set(e, k, 0);
      }
      return false;
    };
    EXPECT_TRUE(colourfrom(colourfrom, 0));
    std::vector<double> x(pd->numvars, 0.0);
    for (int e = 0; e < E; e++) x[4 * e + colour[e]] = 1.0;
    for (int k = 0; k < 4; k++) x[4 * E + k] = 1.0;
    return x;
  }

  // Stores x as the model's first saved solution.
  static void store(TVKmodel *h, const std::vector<double> &x) {
    ASSERT_EQ(tvk::newmipresult(M(h)), 0);
    ASSERT_EQ(tvk::addsavedsol(M(h), x.data()), 0);
    ASSERT_EQ(M(h)->mipresult->saved.count, 1);
  }
};

// What a call may touch: bounds, counts and the removal counters.
struct Snapshot {
  std::vector<double> lb, ub;
  std::vector<int> colcnt, rowcnt;
  int rowsdel, colsdel;
  explicit Snapshot(const tvk::PresolveModel *pm)
      : lb(pm->lb, pm->lb + pm->ncols), ub(pm->ub, pm->ub + pm->ncols), colcnt(pm->colcnt, pm->colcnt + pm->ncols),
        rowcnt(pm->rowcnt, pm->rowcnt + pm->nrows), rowsdel(pm->nrowsdel), colsdel(pm->ncolsdel) {}
  bool operator==(const Snapshot &o) const {
    return lb == o.lb && ub == o.ub && colcnt == o.colcnt && rowcnt == o.rowcnt && rowsdel == o.rowsdel &&
           colsdel == o.colsdel;
  }
};

// The environment settings an inner solve must not leave behind.
struct EnvSettings {
  int output, threads, seed;
  double cutoff, nodes, worklimit;
  explicit EnvSettings(const tvk::Env *e)
      : output(e->OutputFlag), threads(e->Threads), seed(e->Seed), cutoff(e->Cutoff), nodes(e->NodeLimit),
        worklimit(e->WorkLimit) {}
  bool operator==(const EnvSettings &o) const {
    return output == o.output && threads == o.threads && seed == o.seed && cutoff == o.cutoff && nodes == o.nodes &&
           worklimit == o.worklimit;
  }
};

// The rows of a piece: its edge rows and the four rows of each of its nodes.
std::set<int> piecerows(int E, int firstedge, int nedges, int firstnode, int nnodes) {
  std::set<int> rows;
  for (int e = firstedge; e < firstedge + nedges; e++) rows.insert(e);
  for (int r = E + 4 * firstnode; r < E + 4 * (firstnode + nnodes); r++) rows.insert(r);
  return rows;
}

// The search keeps the rows of the first piece with a five-cycle whose
// spoke ends are joined: the four-colour piece when it comes first or
// after a piece whose cycle has one edge among its spoke ends, the prism
// when it comes first; a bipartite first piece ends the search.
TEST_F(EdgeColour, KeepsTheRowsOfTheFirstPieceWithTheShape) {
  struct Case {
    const char *file;
    int found, firstedge, nedges, firstnode, nnodes;
  } cases[] = {
      {"petersen", 1, 0, 15, 0, 10},
      {"decoy", 1, 19, 15, 13, 10},
      {"prism", 1, 0, 15, 0, 10},
      {"cubesfirst", 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    TVKmodel *h = read(c.file);
    ASSERT_NE(h, nullptr);
    tvk::PresolveModel *pm = work(h);
    ASSERT_NE(pm, nullptr);
    int m = pm->nrows, nedge = pm->ncols / 4 - 1;
    std::vector<char> keep(m, 0);
    int found = -1;
    ASSERT_EQ(tvk::edgecolorrows(E(h), pm, keep.data(), &found), 0);
    EXPECT_EQ(found, c.found);
    std::set<int> kept;
    for (int i = 0; i < m; i++)
      if (keep[i]) kept.insert(i);
    std::set<int> want = c.found ? piecerows(nedge, c.firstedge, c.nedges, c.firstnode, c.nnodes) : std::set<int>{};
    EXPECT_EQ(kept, want);
  }
}

// With the four-colour piece found and a stored four-colouring, every
// column is fixed at its stored value, and the model's environment keeps
// its settings.
TEST_F(EdgeColour, FixesEveryColumnAtTheStoredFourColouring) {
  TVKmodel *h = read("petersen");
  ASSERT_NE(h, nullptr);
  std::vector<double> x = fourcolouring(h);
  store(h, x);
  tvk::PresolveModel *pm = work(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_GT(pm->ncols, 500);
  ASSERT_GT(pm->nrows, 500);
  tvk::WorkCounter counter{};
  pm->workcounter = &counter;
  EnvSettings before(E(h));
  ASSERT_EQ(tvk::prepedgecolor(E(h), pm), 0);
  EXPECT_TRUE(EnvSettings(E(h)) == before);
  EXPECT_GT(counter.work, 0.0);
  EXPECT_EQ(pm->ncolsdel, pm->ncols);
  for (int j = 0; j < pm->ncols; j++) {
    EXPECT_LT(pm->colcnt[j], 0) << j;
    EXPECT_EQ(pm->lb[j], x[j]) << j;
    EXPECT_EQ(pm->ub[j], x[j]) << j;
  }
}

// Where the shape is not there, or the small model needs only three
// colours, nothing changes, whatever solution is stored.
TEST_F(EdgeColour, LeavesTheModelAloneWhereTheProofDoesNotApply) {
  struct Case {
    const char *what;
    const char *file;
    void (*edit)(TVKmodel *);
  } cases[] = {
      {"three colours do for the prism", "prism", nullptr},
      {"no odd cycle from the first node", "cubesfirst", nullptr},
      {"a general integer column",
       "petersen",
       [](TVKmodel *h) {
         EXPECT_EQ(TVKsetcharattrelement(h, "VType", 5, 'I'), 0);
         EXPECT_EQ(TVKsetdblattrelement(h, "UB", 5, 2.0), 0);
       }},
      {"a column count not divisible by four",
       "petersen", [](TVKmodel *h) { EXPECT_EQ(TVKaddvar(h, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'B', "z"), 0); }},
      {"a node row with right-hand side 1",
       "petersen", [](TVKmodel *h) { EXPECT_EQ(TVKsetdblattrelement(h, "RHS", 147 + 4 * 3, 1.0), 0); }},
      {"an edge row with right-hand side 2",
       "petersen", [](TVKmodel *h) { EXPECT_EQ(TVKsetdblattrelement(h, "RHS", 2, 2.0), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *h = read(c.file);
    ASSERT_NE(h, nullptr);
    std::vector<double> x = fourcolouring(h);
    if (c.edit) {
      c.edit(h);
      ASSERT_EQ(TVKupdatemodel(h), 0);
      x.resize(M(h)->pdata->numvars, 0.0);
    }
    store(h, x);
    tvk::PresolveModel *pm = work(h);
    ASSERT_NE(pm, nullptr);
    Snapshot before(pm);
    EnvSettings settings(E(h));
    ASSERT_EQ(tvk::prepedgecolor(E(h), pm), 0);
    EXPECT_TRUE(Snapshot(pm) == before);
    EXPECT_TRUE(EnvSettings(E(h)) == settings);
  }
}

// Refused allocations anywhere in the call, the inner solve included,
// give 10001 or a finished call, never leak, and leave the settings.
TEST_F(EdgeColour, RunningOutOfMemoryFreesEverything) {
  TVKmodel *h = read("petersen");
  ASSERT_NE(h, nullptr);
  store(h, fourcolouring(h));
  tvk::Env *e = E(h);
  // A first solve leaves the environment's lazily made parts behind.
  ASSERT_EQ(tvk::prepedgecolor(e, work(h)), 0);
  int refusals = 0;
  for (double room = 0;; room = room * 1.2 + 64) {
    SCOPED_TRACE(room);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    double before = static_cast<double>(e->master->memused.load());
    tvk::PresolveModel *pm = nullptr;
    ASSERT_EQ(tvk::buildpresolvemodel(M(h), nullptr, 1, nullptr, &pm), 0);
    if (pm->compressed) {
      ASSERT_EQ(tvk::preplink(pm, e), 0);
      ASSERT_EQ(tvk::prepleavecompressedform(e, pm), 0);
    }
    countbinaries(pm);
    EnvSettings settings(e);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    double limit = e->MemLimit;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + room) / 1e9;
    int rc = tvk::prepedgecolor(e, pm);
    e->MemLimit = limit;
    EXPECT_TRUE(EnvSettings(e) == settings);
    int done = pm->ncolsdel == pm->ncols;
    tvk::freepresolvemodel(e, &pm);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    EXPECT_EQ(static_cast<double>(e->master->memused.load()), before);
    if (rc == 0 && done) break;
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    refusals++;
    ASSERT_LT(room, 1e10);
  }
  EXPECT_GT(refusals, 0);
}

// End to end with the user's settings: a solve without presolve, one with
// defaults, and one with defaults that starts from a stored four-colouring
// agree on 4; only the last, which the proof fixes in presolve, needs no
// search.
TEST_F(EdgeColour, OptimumIsTheSameWithAndWithoutPresolve) {
  struct Run {
    const char *what;
    int presolve, stored;
    double nodes;  // -1: any
  } runs[] = {
      {"without presolve", 0, 0, -1},
      {"defaults", -1, 0, -1},
      {"defaults from a stored four-colouring", -1, 1, 0},
  };
  for (const Run &r : runs) {
    SCOPED_TRACE(r.what);
    TVKmodel *h = read("petersen");
    ASSERT_NE(h, nullptr);
    if (r.presolve == 0) { ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0); }
    if (r.stored) store(h, fourcolouring(h));
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    double z = 0, nodes = -1;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    EXPECT_EQ(z, 4.0);
    ASSERT_EQ(TVKgetdblattr(h, "NodeCount", &nodes), 0);
    if (r.nodes >= 0) { EXPECT_EQ(nodes, r.nodes); }
  }
}

}  // namespace
