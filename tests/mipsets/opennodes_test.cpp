// Open nodes of a real search in flat form: every open node rebuilt from
// its record stands for the same box, the open nodes of one search finish
// another search on the same model, and the counting and discarding of
// open nodes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "markshare.h"
#include "nodesetfixture.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/flatnode.h"
#include "mipsets/nodeset.h"
#include "model/model.h"
#include "node/node.h"
#include "runtime/malloc.h"

using namespace tvk;

namespace {

struct OpenNodesTest : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> models;
  std::string log;

  static int logcb(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  TVKmodel *make(int m, int n, uint32_t seed) {
    TVKmodel *h = nullptr;
    EXPECT_EQ(markshare(env, m, n, seed, &h), 0);
    models.push_back(h);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", 1), 0);
    return h;
  }
  static MipWork *search(TVKmodel *h) {
    Model *m = reinterpret_cast<Model *>(h);
    Model *c = m->presolved ? m->presolved : m;
    return c->mipwork ? c->mipwork->top : nullptr;
  }
  static double attr(TVKmodel *h, const char *name) {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(h, name, &v), 0) << name;
    return v;
  }
  // The bounds a node stands for over its record's global bounds.
  static std::vector<double> box(NodeHandle *h) {
    MipWork *mip = h->data->mip;
    int n = nodecols(h);
    std::vector<double> b(getgloballb(mip), getgloballb(mip) + n);
    b.insert(b.end(), getglobalub(mip), getglobalub(mip) + n);
    std::vector<NodeHandle *> chain;
    for (NodeHandle *a = h; a; a = a->parent) chain.push_back(a);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) applynodeboundchgs(*it, b.data(), b.data() + n, nullptr);
    return b;
  }
};

// The smallest objective of the market-share model by enumeration: the
// sum over the rows of |a_i x - b_i|.
double bruteforce(int m, int n, uint32_t seed) {
  auto a = marksharecoefs(m, n, seed);
  std::vector<int> b(static_cast<size_t>(m));
  for (int i = 0; i < m; i++) {
    int s = 0;
    for (int v : a[static_cast<size_t>(i)]) s += v;
    b[static_cast<size_t>(i)] = s / 2;
  }
  long best = 1L << 40;
  std::vector<int> act(static_cast<size_t>(m), 0);
  // Gray-code walk: one column flips per step.
  std::vector<int> x(static_cast<size_t>(n), 0);
  for (uint64_t k = 0; k < (uint64_t{1} << n); k++) {
    if (k > 0) {
      int j = __builtin_ctzll(k);
      int d = x[static_cast<size_t>(j)] ? -1 : 1;
      x[static_cast<size_t>(j)] ^= 1;
      for (int i = 0; i < m; i++) act[static_cast<size_t>(i)] += d * a[static_cast<size_t>(i)][static_cast<size_t>(j)];
    }
    long z = 0;
    for (int i = 0; i < m; i++) z += std::labs(act[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]);
    best = std::min(best, z);
  }
  return static_cast<double>(best);
}

TEST_F(OpenNodesTest, EveryOpenNodeRebuiltStandsForTheSameBox) {
  TVKmodel *h = make(4, 30, 7);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "NodeLimit", 1000), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  MipWork *top = search(h);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(flushworkernodes(top), 0);
  NodeSet *s = top->nodeset;
  ASSERT_GT(s->heapcount, 50u);
  for (uint64_t k = 0; k < s->heapcount; k++) {
    NodeHandle *&node = s->heap[k];
    std::vector<double> before = box(node);
    ASSERT_EQ(flattennode(&node, nullptr), 0);
    std::vector<unsigned char> buf(flatnodesize(node), 0);
    ASSERT_EQ(writeflatnode(node, buf.data()), 0);
    NodeHandle *copy = nullptr;
    ASSERT_EQ(rebuildnode(top, buf.data(), buf.size(), 0, &copy, nullptr), 0);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(box(copy), before) << "open node " << k;
    EXPECT_EQ(copy->data->bound, node->data->bound);
    EXPECT_EQ(copy->data->selkey, node->data->selkey);
    EXPECT_EQ(copy->data->depth, node->data->depth);
    releasenode(mipenv(top), copy, nullptr, 0);
  }
}

TEST_F(OpenNodesTest, TheOpenNodesOfOneSearchFinishAnother) {
  const int m = 3, n = 16;
  const uint32_t seed = 3;
  const double optimum = bruteforce(m, n, seed);
  // A stops early with a worse incumbent: every better point lies below
  // its open nodes.
  TVKmodel *a = make(m, n, seed);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(a), "NodeLimit", 60), 0);
  ASSERT_EQ(TVKoptimize(a), 0);
  ASSERT_GT(attr(a, "ObjVal"), optimum);
  int count = 1 << 30;
  uint64_t length = 0;
  void *buffer = nullptr;
  double best = 0;
  ASSERT_EQ(takeopennodes(reinterpret_cast<Model *>(a), &count, &length, &buffer, &best), 0);
  ASSERT_GT(count, 1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(search(a)->nodeset->heapcount, 0u);
  EXPECT_LE(best, optimum);

  // B processes its root alone, forgets its own open nodes and takes A's.
  TVKmodel *b = make(m, n, seed);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(b), "NodeLimit", 0), 0);
  ASSERT_EQ(TVKoptimize(b), 0);
  ASSERT_NE(search(b), nullptr);
  int solcount = 0;
  ASSERT_EQ(TVKgetintattr(b, "SolCount", &solcount), 0);
  if (solcount > 0) {
    ASSERT_GT(attr(b, "ObjVal"), optimum);
  }
  ASSERT_EQ(discardopennodes(reinterpret_cast<Model *>(b)), 0);
  EXPECT_EQ(search(b)->nodeset->bestbound, 1e100);
  ASSERT_EQ(addflatnodes(reinterpret_cast<Model *>(b), length, buffer), 0);
  uint64_t below = 0;
  ASSERT_EQ(countopennodesbelow(reinterpret_cast<Model *>(b), &below, 1e100), 0);
  EXPECT_GT(below, 0u);
  EXPECT_LE(below, static_cast<uint64_t>(count));
  envfree(mipenv(search(a)), buffer);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(b), "NodeLimit", 1e100), 0);
  ASSERT_EQ(TVKoptimize(b), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(b, "Status", &status), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  EXPECT_NEAR(attr(b, "ObjVal"), optimum, 1e-6);
  EXPECT_NEAR(attr(b, "ObjBound"), optimum, 1e-6);
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A search that keeps tens of thousands of open nodes and still ends in
// seconds: bound-focused, without heuristics and cuts. Its batches go to
// files in dir from 4 MB of open nodes on. (With the set-up implications
// the search on 26 columns no longer keeps 4 MB of open nodes.)
constexpr int FILE_M = 4, FILE_N = 27;
constexpr uint32_t FILE_SEED = 6;

TVKmodel *filesearch(TVKenv *env, const std::string &dir, std::string *log) {
  TVKmodel *h = nullptr;
  EXPECT_EQ(markshare(env, FILE_M, FILE_N, FILE_SEED, &h), 0);
  TVKenv *e = TVKgetenv(h);
  EXPECT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  EXPECT_EQ(TVKsetlogcallbackfunc(h, OpenNodesTest::logcb, log), 0);
  EXPECT_EQ(TVKsetintparam(e, "Threads", 1), 0);
  EXPECT_EQ(TVKsetintparam(e, "MIPFocus", 3), 0);
  EXPECT_EQ(TVKsetdblparam(e, "Heuristics", 0), 0);
  EXPECT_EQ(TVKsetintparam(e, "Cuts", 0), 0);
  EXPECT_EQ(TVKsetdblparam(e, "NodefileStart", 0), 0);
  EXPECT_EQ(TVKsetstrparam(e, "NodefileDir", dir.c_str()), 0);
  return h;
}

std::string tempdir() {
  char tmpl[] = "/tmp/tvknodesearchXXXXXX";
  EXPECT_NE(mkdtemp(tmpl), nullptr);
  return tmpl;
}

TEST_F(OpenNodesTest, ASearchWithNodeFilesFindsTheOptimumAndRepeatsItself) {
  const double optimum = bruteforce(FILE_M, FILE_N, FILE_SEED);
  std::string dir = tempdir();
  double counts[2][3];
  for (int run = 0; run < 2; run++) {
    log.clear();
    TVKmodel *h = filesearch(env, dir, &log);
    ASSERT_EQ(TVKoptimize(h), 0);
    EXPECT_NE(log.find("Created node file directory '" + dir + "/tvknodes0'"), std::string::npos);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_NEAR(attr(h, "ObjVal"), optimum, 1e-6);
    counts[run][0] = attr(h, "NodeCount");
    counts[run][1] = attr(h, "IterCount");
    counts[run][2] = attr(h, "Work");
    TVKfreemodel(h);
    EXPECT_FALSE(exists(dir + "/tvknodes0"));
  }
  for (int k = 0; k < 3; k++) EXPECT_EQ(counts[0][k], counts[1][k]) << k;
  rmdir(dir.c_str());
}

// What the callback does once a node file exists: stop the search, or
// cut every node file short.
struct FileAction {
  std::string dir;
  int truncate;
  int seen = 0;
  int calls = 0;
};

int onnodefiles(TVKmodel *model, void *, int where, void *usrdata) {
  auto *a = static_cast<FileAction *>(usrdata);
  if ((where != TVK_CB_MIP && where != TVK_CB_MIPNODE) || a->calls++ % 64 != 0) return 0;
  std::string sub = a->dir + "/tvknodes0";
  for (int k = 0; k < 16; k++) {
    std::string f = sub + "/TVKnodefile" + std::to_string(k);
    if (!exists(f)) continue;
    a->seen = 1;
    if (a->truncate) truncate(f.c_str(), 10);
  }
  if (a->seen && !a->truncate) TVKterminate(model);
  return 0;
}

TEST_F(OpenNodesTest, NodeFilesGoWithTheSearchAfterAnInterruptOrABadFile) {
  for (int cut : {0, 1}) {
    std::string dir = tempdir();
    FileAction act{dir, cut};
    TVKmodel *h = filesearch(env, dir, &log);
    ASSERT_EQ(TVKsetcallbackfunc(h, onnodefiles, &act), 0);
    int rc = TVKoptimize(h);
    std::string msg = TVKgetmerrormsg(h);  // before the queries replace it
    EXPECT_EQ(act.seen, 1) << cut;
    int status = 0;
    TVKgetintattr(h, "Status", &status);
    if (cut) {
      // The first batch read back is a truncated file: the search stops
      // with the error, never with a claim about the optimum.
      EXPECT_EQ(rc, TVK_ERROR_NODEFILE);
      EXPECT_EQ(msg.rfind("Unable to read node file " + dir + "/tvknodes0/TVKnodefile", 0), 0u) << msg;
      EXPECT_NE(status, TVK_OPTIMAL);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(status, TVK_INTERRUPTED);
    }
    TVKfreemodel(h);
    EXPECT_FALSE(exists(dir + "/tvknodes0")) << cut;
    rmdir(dir.c_str());
  }
}

// An interrupted search holds open nodes in memory and inside node files:
// its TOpen counts every node, not the files, the same as OpenNodeCount.
TEST_F(OpenNodesTest, OpenNodesInsideNodeFilesCountOneByOne) {
  std::string dir = tempdir();
  FileAction act{dir, 0};
  TVKmodel *h = filesearch(env, dir, &log);
  ASSERT_EQ(TVKsetcallbackfunc(h, onnodefiles, &act), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  ASSERT_EQ(act.seen, 1);
  MipWork *w = search(h);
  ASSERT_NE(w, nullptr);
  NodeSet *s = w->nodeset;
  ASSERT_NE(s, nullptr);
  ASSERT_GT(s->filecount, 0u);
  EXPECT_GT(static_cast<uint64_t>(s->nfilenodes), s->filecount);  // a batch holds many nodes
  double held = static_cast<double>(s->heapcount + s->sidecount) + static_cast<double>(s->nfilenodes);
  for (int k = 0; k < w->workercount && w->workers; k++)
    if (WorkerContext *c = w->workers[k]) held += static_cast<double>(c->divecount) + c->heapcount;
  EXPECT_EQ(attr(h, "TOpen"), held);
  EXPECT_EQ(attr(h, "TOpen"), attr(h, "OpenNodeCount"));
  TVKfreemodel(h);
  rmdir(dir.c_str());
}

// The transfer calls on a hand-made open-node set of a record that its
// model carries as its search.
struct OpenNodeSetTest : NodeSetTest {
  Model *carrier = nullptr;
  void make(int workers = 1) {
    setup("IIII", workers);
    carrier = mip->model;
    carrier->mipwork = mip;
  }
  void TearDown() override {
    if (carrier) carrier->mipwork = nullptr;
    NodeSetTest::TearDown();
  }
};

TEST_F(OpenNodeSetTest, DiscardingLeavesTheBoundOfTheNodesThatStay) {
  make();
  open(3.0, 0.0);
  open(5.0, 1.0);
  NodeHandle *put = node(nullptr, 4.0, 2.0);
  put->data->status = NODE_REQUEUED;
  ASSERT_EQ(addopennode(mip, put), 0);
  ASSERT_EQ(discardopennodes(carrier), 0);
  EXPECT_EQ(set->heapcount, 0u);
  EXPECT_EQ(set->openmem, static_cast<double>(getnodesize(put)));
  ASSERT_EQ(set->sidecount, 1u);
  EXPECT_EQ(set->bestbound, 4.0);
  EXPECT_EQ(getnodesetbound(set), 4.0);
  ASSERT_EQ(prunenodeset(mip, -1e100), 0);
  EXPECT_EQ(set->sidecount, 0u);
  ASSERT_EQ(discardopennodes(carrier), 0);
  EXPECT_EQ(set->bestbound, 1e100);
}

TEST_F(OpenNodeSetTest, TakenNodesComeBackFromTheirBuffer) {
  make();
  std::vector<double> bounds = {2.0, 0.5, 1.5};
  for (size_t k = 0; k < bounds.size(); k++) open(bounds[k], static_cast<double>(k));
  int count = 5;
  uint64_t length = 0;
  void *buffer = nullptr;
  double best = 0;
  uint64_t expect = 0;
  for (uint64_t k = 0; k < set->heapcount; k++) expect += flatnodesize(set->heap[k]);
  ASSERT_EQ(takeopennodes(carrier, &count, &length, &buffer, &best), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(length, expect);
  EXPECT_EQ(best, 2.0);  // the first node taken: the smallest key
  EXPECT_EQ(set->heapcount, 0u);
  EXPECT_EQ(set->heapbound, 1e100);
  EXPECT_EQ(set->openmem, 0.0);
  // A buffer cut inside its last record adds the whole records before it
  // and refuses the rest.
  EXPECT_EQ(addflatnodes(carrier, length - 1, buffer), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(set->heapcount, 2u);
  ASSERT_EQ(prunenodeset(mip, -1e100), 0);
  set->bestbound = 10.0;  // the received nodes lower the proven bound
  ASSERT_EQ(addflatnodes(carrier, length, buffer), 0);
  std::vector<double> back;
  for (uint64_t k = 0; k < set->heapcount; k++) back.push_back(set->heap[k]->data->bound);
  std::sort(back.begin(), back.end());
  std::sort(bounds.begin(), bounds.end());
  EXPECT_EQ(back, bounds);
  EXPECT_EQ(set->bestbound, 0.5);
  envfree(E(mip), buffer);
  count = 0;
  ASSERT_EQ(takeopennodes(carrier, &count, &length, &buffer, &best), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(set->heapcount, 3u);
}

TEST_F(OpenNodeSetTest, CountingWalksTheHeapThroughNodesBelowTheBound) {
  make();
  // Keys put the node of bound 9 on top, the others below it.
  open(9.0, 0.0);
  open(1.0, 1.0);
  open(2.0, 2.0);
  NodeHandle *held = node(nullptr, 1.0, 3.0);
  W(0)->divelist[0] = held;
  W(0)->divecount = 1;
  struct Case {
    double x;
    uint64_t expect;
  };
  for (Case c : {Case{0.5, 0}, Case{5.0, 1}, Case{9.5, 4}}) {
    uint64_t got = 99;
    ASSERT_EQ(countopennodesbelow(carrier, &got, c.x), 0);
    EXPECT_EQ(got, c.expect) << c.x;
  }
  W(0)->divecount = 0;
  releasenode(E(mip), held, nullptr, 0);
}

TEST(OpenNodeTransferTest, AModelWithoutASearchHasNoNodes) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *h = nullptr;
  ASSERT_EQ(markshare(env, 2, 4, 1, &h), 0);
  Model *m = reinterpret_cast<Model *>(h);
  int count = 3;
  uint64_t length = 7, below = 7;
  void *buffer = &length;
  double best = 0;
  EXPECT_EQ(takeopennodes(m, &count, &length, &buffer, &best), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(addflatnodes(m, 0, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(discardopennodes(m), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(countopennodesbelow(m, &below, 0), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(below, 0u);
  TVKfreemodel(h);
  TVKfreeenv(env);
}

}  // namespace
