// Node files on an open-node set: swapping out the worst-bound batch into a
// directory of its own, reading it back unchanged, and what becomes of the
// nodes when the directory, a write or a file fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "nodesetfixture.h"

using namespace tvk;

namespace {

using Facts = std::tuple<double, double, double, int, std::vector<std::tuple<char, int, double>>>;

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Each test gets a fresh temporary directory. total counts the nodes added by fill, so heap count
// plus filed count can be checked against it after a swap.
struct NodeFileTest : NodeSetTest {
  std::string dir;
  uint64_t total = 0;

  void SetUp() override {
    NodeSetTest::SetUp();
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/tvknodefiletestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The base teardown runs first, since rmdir removes only empty directories. Results are
    // ignored because a test creates only some of these paths.
    NodeSetTest::TearDown();
    rmdir((dir + "/tvknodes0").c_str());
    rmdir((dir + "/tvknodes1").c_str());
    std::remove((dir + "/plainfile").c_str());
    rmdir(dir.c_str());
  }
  TVKenv *envh() { return TVKgetenv(reinterpret_cast<TVKmodel *>(mip->model)); }

  // Open nodes with spread bounds and keys, one or two changes each, until
  // they use more than `bytes`.
  void fill(double bytes) {
    setup("IIIIIIII", 0);
    capture(mip);
    ASSERT_EQ(TVKsetstrparam(envh(), "NodefileDir", dir.c_str()), 0);
    ASSERT_EQ(TVKsetdblparam(envh(), "NodefileStart", 0.001), 0);
    // 7919 and 1000 share no factor, so bounds run through 1000 distinct values in scattered order
    // before repeating: k = 1 gives 919, k = 2 gives 838. Insertion order therefore says nothing
    // about which nodes are worst.
    for (uint64_t k = 0; set->openmem <= bytes; k++) {
      NodeHandle *h = node(nullptr, static_cast<double>((k * 7919) % 1000), static_cast<double>((k * 104729) % 997),
                           static_cast<double>(k % 13));
      int32_t c[2] = {static_cast<int32_t>(k % 8), static_cast<int32_t>((k / 8) % 8)};
      double v[2] = {static_cast<double>(k % 7 + 1), static_cast<double>(k % 5 + 2)};
      char s[2] = {'<', '>'};
      ASSERT_EQ(appendnodeboundchgs(&h, nullptr, k % 3 == 0 ? 1 : 2, c, v, s, nullptr), 0);
      h->data->depth = static_cast<int32_t>(k % 40);
      ASSERT_EQ(addopennode(mip, h), 0);
      total++;
    }
  }
  // Describes a node by content instead of by handle, so it can be compared after a trip through a
  // file. Fixings become changes tagged '0' and '1', apart from the '<' and '>' bound changes.
  static Facts facts(NodeHandle *h) {
    std::vector<std::tuple<char, int, double>> chg;
    for (int k = 0; k < h->nchg; k++) chg.emplace_back(nodechgs(h)[k].sense, nodechgs(h)[k].col, nodechgs(h)[k].value);
    for (int k = 0; k < h->nfix0; k++) chg.emplace_back('0', nodefix0(h)[k], 0.0);
    for (int k = 0; k < h->nfix1; k++) chg.emplace_back('1', nodefix1(h)[k], 1.0);
    return {h->data->bound, h->data->selkey, h->data->estimate, h->data->depth, chg};
  }
  // Sorted because the heap's array order depends on how nodes were inserted, which reading back
  // may change.
  std::vector<Facts> all() {
    std::vector<Facts> f;
    for (uint64_t k = 0; k < set->heapcount; k++) f.push_back(facts(set->heap[k]));
    std::sort(f.begin(), f.end());
    return f;
  }
  std::string file(int dirno, int fileno) {
    return dir + "/tvknodes" + std::to_string(dirno) + "/TVKnodefile" + std::to_string(fileno);
  }
  double worstinmemory() {
    double b = -1e100;
    for (uint64_t k = 0; k < set->heapcount; k++) b = std::max(b, set->heap[k]->data->bound);
    return b;
  }
};

TEST_F(NodeFileTest, WorstBoundBatchGoesToAFileAndComesBackUnchanged) {
  fill(4.5e6);
  std::vector<Facts> before = all();
  double mem = set->openmem;
  ASSERT_EQ(swapoutnodes(mip, nullptr), 0);
  EXPECT_NE(log.find("Created node file directory '" + dir + "/tvknodes0'"), std::string::npos) << log;
  ASSERT_EQ(set->filecount, 1u);
  NodeFileEntry *e = set->fileheap[0];
  EXPECT_EQ(e->fileno, 0);
  EXPECT_EQ(e->data, nullptr);
  EXPECT_TRUE(exists(file(0, 0)));
  EXPECT_EQ(set->heapcount + static_cast<uint64_t>(set->nfilenodes), total);
  EXPECT_EQ(static_cast<int64_t>(e->nnodes), set->nfilenodes);
  // About 4 MB of nodes left memory, and they were the ones with the
  // largest bounds.
  EXPECT_LT(set->openmem, mem - 3.5e6);
  // Equality is allowed because bounds repeat, so nodes tied with the file's bound may stay in
  // memory.
  EXPECT_LE(worstinmemory(), e->bound);
  EXPECT_EQ(set->filebound, e->bound);
  EXPECT_TRUE(isheap(set->heap, set->heapcount));
  // Compressed: the file is shorter than the records.
  struct stat st;
  ASSERT_EQ(stat(file(0, 0).c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), e->ziplen);
  EXPECT_LT(e->ziplen, e->rawlen);

  ASSERT_EQ(readnodefile(set), 0);
  EXPECT_FALSE(exists(file(0, 0)));
  EXPECT_EQ(set->filecount, 0u);
  EXPECT_EQ(set->nfilenodes, 0);
  // With no file left, the bound returns to 1e100, which cannot lower a minimum over the open
  // nodes.
  EXPECT_EQ(set->filebound, 1e100);
  // Doubles are compared exactly, so a value rounded on its way through the file would fail here.
  EXPECT_EQ(all(), before);
  EXPECT_TRUE(isheap(set->heap, set->heapcount));
  // Freed here and not left to the teardown, so that removal of the directory can be observed.
  freenodeset(E(mip), &mip->nodeset);
  EXPECT_FALSE(exists(dir + "/tvknodes0"));
}

TEST_F(NodeFileTest, ADirectoryInUseIsLeftAlone) {
  // Takes the first name beforehand, which makes the swap move on to tvknodes1.
  ASSERT_EQ(mkdir((dir + "/tvknodes0").c_str(), 0700), 0);
  fill(4.5e6);
  ASSERT_EQ(swapoutnodes(mip, nullptr), 0);
  EXPECT_TRUE(exists(file(1, 0)));
  freenodeset(E(mip), &mip->nodeset);
  EXPECT_FALSE(exists(dir + "/tvknodes1"));
  EXPECT_TRUE(exists(dir + "/tvknodes0"));
}

TEST_F(NodeFileTest, NoDirectoryIsAnErrorThatLosesNoNode) {
  std::string plain = dir + "/plainfile";
  // No subdirectory can be created beneath a regular file, whatever the permissions of the user
  // running the test.
  FILE *f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  fill(4.5e6);
  // Replaces the directory set by fill, and must come before the first swap.
  ASSERT_EQ(TVKsetstrparam(envh(), "NodefileDir", plain.c_str()), 0);
  std::vector<Facts> before = all();
  EXPECT_EQ(swapoutnodes(mip, nullptr), TVK_ERROR_NODEFILE);
  EXPECT_EQ(std::string(TVKgeterrormsg(envh())), "Unable to create node files in directory '" + plain + "'");
  EXPECT_NE(log.find("TVKaddnodefile failed"), std::string::npos);
  EXPECT_EQ(set->heapcount + static_cast<uint64_t>(set->nfilenodes), total);
  // Brings back whatever was moved out of the heap before the error, so the comparison covers
  // every node.
  ASSERT_EQ(readnodefile(set), 0);
  EXPECT_EQ(all(), before);
}

TEST_F(NodeFileTest, AFailedWriteKeepsTheBatchInMemoryAndStopsSwapping) {
  // Enough for two batches of about 4 MB, so a swap that went on after the failure would show up
  // as a second entry.
  fill(9e6);
  std::vector<Facts> before = all();
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again afterwards.
  small.rlim_cur = 64;
  // By default SIGXFSZ ends the process; when ignored, the oversized write returns an error
  // instead.
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int rc = swapoutnodes(mip, nullptr);
  // The limit is lifted before any expectation runs, as it applies to every file the process
  // writes, including redirected test output.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(log.find("Warning: unable to write node file " + file(0, 0)), std::string::npos) << log;
  // One batch only: swapping stopped after the failure.
  ASSERT_EQ(set->filecount, 1u);
  // A file number of -1 with data set marks a batch still held in memory.
  EXPECT_EQ(set->fileheap[0]->fileno, -1);
  EXPECT_NE(set->fileheap[0]->data, nullptr);
  EXPECT_FALSE(exists(file(0, 0)));
  EXPECT_GT(set->openmem, 4e6);
  ASSERT_EQ(swapoutnodes(mip, nullptr), 0);
  EXPECT_EQ(set->filecount, 1u);
  ASSERT_EQ(readnodefile(set), 0);
  EXPECT_EQ(all(), before);
}

TEST_F(NodeFileTest, ATruncatedOrAlteredFileIsAnErrorAndIsRemoved) {
  struct Case {
    const char *what;
    bool truncate;
  };
  // Both rounds expect tvknodes0, which works because each one frees its node set and with it the
  // directory.
  for (Case c : {Case{"truncated", true}, Case{"altered", false}}) {
    fill(4.5e6);
    ASSERT_EQ(swapoutnodes(mip, nullptr), 0);
    std::string name = file(0, 0);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    if (c.truncate) {
      ASSERT_EQ(truncate(name.c_str(), st.st_size / 2), 0);
    } else {
      FILE *f = std::fopen(name.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fseek(f, st.st_size / 2, SEEK_SET);
      int ch = std::fgetc(f);
      // Seeks back since fgetc moved on by one; C also requires repositioning between a read and a
      // write on the same stream.
      std::fseek(f, st.st_size / 2, SEEK_SET);
      // XOR with a nonzero constant changes the byte whatever it was.
      std::fputc(ch ^ 0x5a, f);
      std::fclose(f);
    }
    EXPECT_EQ(readnodefile(set), TVK_ERROR_NODEFILE) << c.what;
    EXPECT_EQ(std::string(TVKgeterrormsg(envh())), "Unable to read node file " + name) << c.what;
    EXPECT_FALSE(exists(name)) << c.what;
    freenodeset(E(mip), &mip->nodeset);
    EXPECT_FALSE(exists(dir + "/tvknodes0")) << c.what;
    // fill only adds to the count, so it restarts with the new set.
    total = 0;
  }
}

}  // namespace
