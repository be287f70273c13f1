// Classification of file names, the search for the file a read names, and
// the random renumbering of a model just read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "io/io.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace fs = std::filesystem;

namespace {

// Checks the steps that take a file name to a model in memory, each against results worked out
// independently here. Names are classified through the suffix and compression tables, and the
// Search fixture then creates real files in a temporary folder to see which candidate wins. For
// the renumbering, expectedshuffle recomputes the draws in plain code, while ReadModel turns rows
// and columns into text keyed by name, so a test can snapshot them, permute the model and compare.
// The permutation tests load a model first and then set the seed in that model's environment. The
// last test drives the public read and write calls and watches the busy mark.
TEST(ZipCode, TailFromTheLastDotWithoutLetterCase) {
  struct Case {
    const char *name;
    int code;
  } cases[] = {{"a.gz", 1},   {"a.GZ", 1},     {"a.bz2", 2},     {"a.Zip", 3},  {"a.7z", 4},
               {"a.rar", 5},  {"a.xz", 6},     {"a.mps", 0},     {"m.tar.gz", 1}, {"m.gz.mps", 0},
               {"gz", 0},     {"a.xgz", 0},    {"", 0},          {".gz", 1},    {"model.LP.Xz", 6},
               {"m.mps.GZ", 1}, {"d.gz/file", 0}};
  // Only the text after the last dot counts: "m.gz.mps" gives 0 because its tail is mps,
  // "d.gz/file" gives 0 because its tail is "gz/file", and "gz" has no dot at all.
  for (const Case &c : cases) EXPECT_EQ(tvk::getzipcode(c.name), c.code) << c.name;
  EXPECT_EQ(tvk::getzipcode(nullptr), 0);
}

// The two kinds exclude each other: no code in the list is both a model file and an attribute
// file, and 9, 12, 19, 20 and -1 are neither.
TEST(FileTypes, TypeAndKindOfEveryCode) {
  // type, model file, attribute file
  const int expect[][3] = {{1, 1, 0},  {2, 1, 0},  {3, 1, 0},  {4, 1, 0},  {5, 1, 0},  {6, 0, 1},  {7, 0, 1},
                           {8, 0, 1},  {9, 0, 0},  {10, 1, 0}, {11, 0, 1}, {12, 0, 0}, {13, 1, 0}, {14, 0, 1},
                           {15, 0, 1}, {16, 0, 1}, {17, 1, 0}, {18, 1, 0}, {19, 0, 0}, {20, 0, 0}, {-1, 0, 0}};
  for (const auto &e : expect) {
    EXPECT_EQ(tvk::ismodeltype(e[0]), e[1]) << e[0];
    EXPECT_EQ(tvk::isattrtype(e[0]), e[2]) << e[0];
  }
  // Every row but the first names its type under both spellings, plain
  // and compressed.
  for (int row = 1; row < tvk::NUM_SUFFIX; row++) {
    const tvk::SuffixRow &r = tvk::suffix[row];
    // Ties the flag stored in the table to the function, so a row added with a flag that disagrees
    // with ismodeltype fails here.
    EXPECT_EQ(tvk::ismodeltype(r.type), r.modelfile) << r.lower;
    for (int z = 0; z < tvk::NUM_ZIP; z++) {
      EXPECT_EQ(tvk::filetype((std::string("m") + r.lower + tvk::zip[z]).c_str()), r.type) << r.lower << z;
      EXPECT_EQ(tvk::filetype((std::string("m") + r.upper + tvk::zip[z]).c_str()), r.type) << r.upper << z;
    }
  }
}

// ---------------------------------------------------------------------------
// The candidate search.

struct Search : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/tvksearchXXXXXX";
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and is copied to dir only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  void make(const std::string &name) { std::ofstream(path(name)) << "x\n"; }
  // Name found (relative to the directory) and its type, or "" when none.
  std::pair<std::string, int> model(const std::string &name) {
    char *found = nullptr;
    // 99 is not an expected type in these tests, so a search that succeeds without setting the
    // type shows up in the comparison.
    int type = 99;
    int rc = tvk::findmodelfile(nullptr, path(name).c_str(), &found, &type);
    if (rc) {
      // A failed search has to return 10003 and leave found null, so this path has nothing to
      // free.
      EXPECT_EQ(rc, 10003);
      EXPECT_EQ(found, nullptr);
      return {"", 0};
    }
    // Cuts off the folder and its slash: the folder name has 20 characters, so the relative name
    // starts at index 21. The string belongs to the caller and is released with free.
    std::string f = std::string(found).substr(dir.size() + 1);
    std::free(found);
    return {f, type};
  }
};

// The cases pin the order of the search: the name as given, then that name with each compression
// suffix, then the table rows. All compressions of one row come before the next row, so "m.MPS.xz"
// beats a plain "m.rew". Within a row and compression, lower case comes before upper case.
TEST_F(Search, ModelCandidatesInTableOrder) {
  struct Case {
    std::vector<std::string> files;
    const char *given;
    const char *found;
    int type;
  } cases[] = {
      // The name as given always wins, whatever its type.
      {{"m", "m.lp"}, "m", "m", -1},
      {{"m.MPS.bz2"}, "m", "m.MPS.bz2", 1},
      // Found through the given name and a compression suffix.
      {{"m.lp.gz"}, "m.lp", "m.lp.gz", 3},
      {{"m.xz", "m.mps"}, "m", "m.xz", -1},
      // Per compression suffix: lower- then upper-case extension.
      {{"m.MPS", "m.mps.gz"}, "m", "m.MPS", 1},
      {{"m.mps.gz", "m.MPS.gz", "m.mps.bz2"}, "m", "m.mps.gz", 1},
      // Rows in table order: MPS, REW, QPS, DUA, LP, RLP, ILP, DLP, OPB.
      {{"m.rew", "m.MPS.xz"}, "m", "m.MPS.xz", 1},
      {{"m.lp", "m.dua.7z"}, "m", "m.dua.7z", 17},
      {{"m.OPB.xz", "m.dlp.rar"}, "m", "m.dlp.rar", 18},
      {{"m.OPB.xz"}, "m", "m.OPB.xz", 13},
      // Data files are not candidates of a model read.
      {{"m.sol", "m.prm"}, "m", "", 0},
      {{"m.sum"}, "m.sum", "m.sum", 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.files[0] + " for " + c.given);
    // The folder is emptied for each case, since a file left behind could win the next search: the
    // "m" of the first case would be found in every later case that asks for "m".
    fs::remove_all(dir);
    fs::create_directory(dir);
    for (const auto &f : c.files) make(f);
    auto got = model(c.given);
    EXPECT_EQ(got.first, c.found);
    EXPECT_EQ(got.second, c.type);
  }
}

TEST_F(Search, DirectoriesAndUnreadableNamesAreSkipped) {
  // A folder now bears exactly the name asked for. The name as given has first place, so finding
  // "m.lp" shows that the search passes over a match that is a folder.
  fs::create_directory(path("m"));
  make("m.lp");
  EXPECT_EQ(model("m").first, "m.lp");
  EXPECT_EQ(model("none").first, "");
}

TEST_F(Search, DataCandidatesAreTheNameAndItsCompressions) {
  make("start.mst.xz");
  // Carries two compression suffixes, while a candidate is the name plus at most one, so the
  // search must settle on "start.mst.xz".
  make("start.mst.gz.bz2");
  char *found = nullptr;
  ASSERT_EQ(tvk::finddatafile(nullptr, path("start.mst").c_str(), &found), 0);
  EXPECT_EQ(std::string(found), path("start.mst.xz"));
  std::free(found);
  // Once the plain file exists it takes precedence over the compressed one that the same call
  // found before.
  make("start.mst");
  ASSERT_EQ(tvk::finddatafile(nullptr, path("start.mst").c_str(), &found), 0);
  EXPECT_EQ(std::string(found), path("start.mst"));
  std::free(found);
  // The upper-case spelling matches no file, as case is significant here. found still holds the
  // pointer freed above, so the null check that follows proves that the call itself clears it on
  // failure.
  EXPECT_EQ(tvk::finddatafile(nullptr, path("start.MST").c_str(), &found), 10003);
  EXPECT_EQ(found, nullptr);
}

// ---------------------------------------------------------------------------
// The shuffle and the permutation of a model read.

// The shuffle as written out: j = floor(i*u + u) for i from count-1 down.
std::vector<int> expectedshuffle(int count, uint64_t seed) {
  std::vector<int> v(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) v[static_cast<size_t>(i)] = i;
  tvk::RandState st{seed};
  for (int i = count - 1; i >= 1; i--) {
    double u = tvk::randdbl(&st);
    // For u from 0 up to but not including 1, j falls in 0..i. With i = 3 and u = 0.6 the sum is
    // 1.8 + 0.6 = 2.4, so places 3 and 2 are swapped. The product and sum stay separate because (i
    // + 1) * u can round differently and pick another j.
    int j = static_cast<int>(i * u + u);
    std::swap(v[static_cast<size_t>(i)], v[static_cast<size_t>(j)]);
  }
  return v;
}

TEST(Shuffle, PermutationWithItsInverse) {
  for (int count : {0, 1, 2, 7, 100}) {
    std::vector<int> v(static_cast<size_t>(count)), inv(static_cast<size_t>(count), -1);
    for (int i = 0; i < count; i++) v[static_cast<size_t>(i)] = i;
    tvk::RandState st{12345};
    tvk::shuffleperm(v.data(), inv.data(), count, &st);
    EXPECT_EQ(v, expectedshuffle(count, 12345)) << count;
    // The inverse maps a value back to its place: for v = {2, 0, 1} it is {1, 2, 0}, since value 2
    // stands at place 0.
    for (int i = 0; i < count; i++) EXPECT_EQ(inv[static_cast<size_t>(v[static_cast<size_t>(i)])], i);
  }
  // Fewer than two values draw nothing.
  tvk::RandState a{9}, b{9};
  int one = 0;
  // The inverse is optional: null is passed when only the order is wanted, as for the columns
  // further down.
  tvk::shuffleperm(&one, nullptr, 1, &a);
  EXPECT_EQ(a.state, b.state);
}

// A model of 5 columns and 4 rows with names, bounds, types and Lazy marks.
struct ReadModel : ::testing::Test {
  TVKenv *henv = nullptr;
  tvk::Model *m = nullptr;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    // The model goes first because it still points to its environment.
    tvk::freemodelinternal(&m);
    TVKfreeenv(henv);
  }
  // Builds nine coefficients by column, with row indices rising within each: x0 has r0=1 and r2=2,
  // x1 has r1=3, and so on. All values differ, so a misplaced one is noticed. numqnz is 0 for a
  // linear model or 1 to add the single quadratic term on x0 and x1.
  void load(int numqnz = 0) {
    int64_t vbeg[5] = {0, 2, 3, 6, 7};
    int vlen[5] = {2, 1, 3, 1, 2};
    int vind[9] = {0, 2, 1, 0, 1, 3, 3, 1, 2};
    double vval[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    double obj[5] = {1, -2, 3, -4, 5};
    double lb[5] = {0, -1e30, 1, 2, -3};
    double ub[5] = {1e30, 4, 5, 6, 7};
    char vtype[5] = {'C', 'I', 'C', 'B', 'C'};
    char sense[4] = {'<', '>', '=', '<'};
    double rhs[4] = {10, 20, 30, 40};
    const char *vn[5] = {"x0", "x1", "x2", "x3", "x4"};
    const char *cn[4] = {"r0", "r1", "r2", "r3"};
    int qr[1] = {0}, qc[1] = {1};
    double qv[1] = {2};
    ASSERT_EQ(tvk::loadmodelinternal(reinterpret_cast<tvk::Env *>(henv), &m, 1, 1, "perm", 5, 4, 1, 0.0, obj, sense,
                                     rhs, vbeg, vlen, vind, vval, lb, ub, vtype, numqnz, qr, qc, qv,
                                     const_cast<char **>(vn), const_cast<char **>(cn), 1),
              0);
    // The marks are put straight into the model, in memory taken from its own environment. Values
    // 10 to 13 differ per row, so a mark that fails to move with its row is seen.
    m->lazy = static_cast<int32_t *>(tvk::envcalloc(m->env, 4, sizeof(int32_t)));
    for (int i = 0; i < 4; i++) m->lazy[i] = 10 + i;
  }
  // What a column looks like, independent of the order: its bounds, cost,
  // type and coefficients by row name.
  std::string column(int k) {
    tvk::ProblemData *pd = m->pdata;
    std::string s = std::string(pd->varnames[k]) + " " + std::to_string(pd->lb[k]) + " " +
                    std::to_string(pd->ub[k]) + " " + std::to_string(pd->obj[k]) + " " + pd->vtype[k] + " " +
                    std::to_string(static_cast<int>(pd->boundstate[k])) + ":";
    std::vector<std::string> terms;
    for (int64_t e = pd->vbeg[k]; e < pd->vbeg[k] + pd->vlen[k]; e++)
      terms.push_back(std::string(pd->constrnames[pd->vind[e]]) + "=" + std::to_string(pd->vval[e]));
    // Renumbering the rows changes the order of entries within a column. Sorting the terms by row
    // name makes the text depend on the content alone.
    std::sort(terms.begin(), terms.end());
    for (const auto &t : terms) s += " " + t;
    return s;
  }
  std::string row(int i) {
    tvk::ProblemData *pd = m->pdata;
    return std::string(pd->constrnames[i]) + " " + pd->sense[i] + " " + std::to_string(pd->rhs[i]) + " " +
           std::to_string(m->lazy[i]);
  }
  std::vector<std::string> columns() {
    std::vector<std::string> v;
    for (int k = 0; k < m->pdata->numvars; k++) v.push_back(column(k));
    return v;
  }
  std::vector<std::string> rows() {
    std::vector<std::string> v;
    for (int i = 0; i < m->pdata->numconstrs; i++) v.push_back(row(i));
    return v;
  }
  std::vector<int> colorder() {
    std::vector<int> v;
    // Skips the leading letter, so "x3" gives 3. Element k of the result is therefore the original
    // index of the column now at place k, the same form as a shuffled permutation.
    for (int k = 0; k < m->pdata->numvars; k++) v.push_back(std::atoi(m->pdata->varnames[k] + 1));
    return v;
  }
  std::vector<int> roworder() {
    std::vector<int> v;
    for (int i = 0; i < m->pdata->numconstrs; i++) v.push_back(std::atoi(m->pdata->constrnames[i] + 1));
    return v;
  }
};

TEST_F(ReadModel, PermutationMovesWholeRowsAndColumns) {
  load();
  std::vector<std::string> cols = columns(), rws = rows();
  m->env->TORV_PAR_PERMUTATIONSEED = 77;
  ASSERT_EQ(tvk::permutemodel(m), 0);
  // Rows are drawn first, the columns from the generator as it continues.
  std::vector<int> rowperm = expectedshuffle(4, 77);
  tvk::RandState st{77};
  std::vector<int> skip(4);
  for (int i = 0; i < 4; i++) skip[static_cast<size_t>(i)] = i;
  int inv[4];
  // Run only to advance the generator: shuffling four rows uses three draws, and the columns must
  // continue from the fourth. A fresh generator here would predict the wrong column order.
  tvk::shuffleperm(skip.data(), inv, 4, &st);
  std::vector<int> colperm = {0, 1, 2, 3, 4};
  tvk::shuffleperm(colperm.data(), nullptr, 5, &st);
  EXPECT_EQ(roworder(), rowperm);
  EXPECT_EQ(colorder(), colperm);
  // Guards the test itself: if the seed happened to give the identity, a permutation that does
  // nothing would pass.
  ASSERT_NE(colperm, (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_NE(rowperm, (std::vector<int>{0, 1, 2, 3}));
  // Place k must hold old column colperm[k] in full. If colperm[0] is 3, the text of column 0 must
  // equal the one taken for x3 before the move.
  for (int k = 0; k < 5; k++) EXPECT_EQ(column(k), cols[static_cast<size_t>(colperm[static_cast<size_t>(k)])]);
  for (int i = 0; i < 4; i++) EXPECT_EQ(row(i), rws[static_cast<size_t>(rowperm[static_cast<size_t>(i)])]);
  // Each column's entries in increasing row order; begins packed.
  tvk::ProblemData *pd = m->pdata;
  int64_t at = 0;
  for (int k = 0; k < 5; k++) {
    // Each column begins where the previous one ends, so the begins are running sums of the
    // lengths and end at the nine entries loaded.
    EXPECT_EQ(pd->vbeg[k], at);
    for (int64_t e = pd->vbeg[k] + 1; e < pd->vbeg[k] + pd->vlen[k]; e++) EXPECT_LT(pd->vind[e - 1], pd->vind[e]);
    at += pd->vlen[k];
  }
  EXPECT_EQ(at, 9);
  // boundstate holds the five columns first and then one value per row, so the rows start at index
  // 5.
  for (int i = 0; i < 4; i++) EXPECT_EQ(pd->boundstate[5 + i], 0);
}

TEST_F(ReadModel, SameSeedSameOrderAndSeedZeroKeepsIt) {
  load();
  std::vector<std::string> original = columns();
  // Seed 0 turns the renumbering off: the call succeeds and the model keeps its order, which lets
  // the next call start from the original.
  m->env->TORV_PAR_PERMUTATIONSEED = 0;
  ASSERT_EQ(tvk::permutemodel(m), 0);
  EXPECT_EQ(columns(), original);
  m->env->TORV_PAR_PERMUTATIONSEED = 5;
  ASSERT_EQ(tvk::permutemodel(m), 0);
  std::vector<int> first = colorder();
  std::vector<int> firstrows = roworder();
  // Loads the model afresh, because permuting the already permuted one would combine two orders
  // and could not match the first result.
  tvk::freemodelinternal(&m);
  load();
  m->env->TORV_PAR_PERMUTATIONSEED = 5;
  ASSERT_EQ(tvk::permutemodel(m), 0);
  EXPECT_EQ(colorder(), first);
  EXPECT_EQ(roworder(), firstrows);
}

TEST_F(ReadModel, ColumnsAloneUseTheFirstRandomNumbers) {
  load();
  m->env->TORV_PAR_PERMUTATIONSEED = 31;
  // With the rows left out, no draws are spent on them, so the column order equals a shuffle from
  // a new generator with seed 31.
  m->env->TORV_PAR_PERMUTEROWS = 0;
  ASSERT_EQ(tvk::permutemodel(m), 0);
  EXPECT_EQ(colorder(), expectedshuffle(5, 31));
  EXPECT_EQ(roworder(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ReadModel, OutOfMemoryLeavesTheModelAsRead) {
  load();
  std::vector<std::string> cols = columns(), rws = rows();
  m->env->TORV_PAR_PERMUTATIONSEED = 77;
  // Makes the allocations of the call fail. The model must then match both snapshots, so
  // permutemodel may not alter rows or columns before it has the memory it needs.
  m->env->MemLimit = 0;
  EXPECT_EQ(tvk::permutemodel(m), 10001);
  m->env->MemLimit = 1e100;
  EXPECT_EQ(columns(), cols);
  EXPECT_EQ(rows(), rws);
}

TEST_F(ReadModel, ModelsWithMoreThanLinearDataStayAsRead) {
  load(1);  // a quadratic objective term
  std::vector<std::string> original = columns();
  // The same seed moves the columns of the linear model in an earlier test, so the unchanged order
  // here comes from the quadratic term. The call still returns 0.
  m->env->TORV_PAR_PERMUTATIONSEED = 77;
  ASSERT_EQ(tvk::permutemodel(m), 0);
  EXPECT_EQ(columns(), original);
  EXPECT_EQ(colorder(), (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace

namespace {

// The entries mark the environment as inside a file call for their
// duration only, on every way out, and keep an enclosing call's mark.
TEST_F(ReadModel, FileCallMarkIsTakenBackOnEveryPath) {
  load();
  char tmpl[] = "/tmp/tvkmarkXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string prm = dir + "/p.prm";
  std::ofstream(prm) << "MIPGap 0.5\n";
  TVKmodel *h = reinterpret_cast<TVKmodel *>(m);
  tvk::Env *menv = m->env, *env = reinterpret_cast<tvk::Env *>(henv);
  // Starting from 0 shows that the mark is cleared afterwards; starting from 1 shows that the old
  // value is restored and not simply set to 0.
  for (int32_t outer : {0, 1}) {
    SCOPED_TRACE(outer);
    // Both environments are marked, since the calls on the model are checked through its own
    // environment and TVKreadmodel through the one passed in.
    menv->busy = env->busy = outer;
    EXPECT_EQ(TVKread(h, prm.c_str()), 0);
    EXPECT_EQ(TVKread(h, (dir + "/none.prm").c_str()), 10003);
    EXPECT_EQ(TVKwrite(h, (dir + "/out.prm").c_str()), 0);
    EXPECT_EQ(TVKwrite(h, (dir + "/out.qps").c_str()), 10013);
    EXPECT_EQ(TVKwrite(h, nullptr), 10002);
    EXPECT_EQ(menv->busy, outer);
    TVKmodel *got = nullptr;
    EXPECT_EQ(TVKreadmodel(henv, (dir + "/none").c_str(), &got), 10003);
    EXPECT_EQ(TVKreadmodel(henv, nullptr, &got), 10002);
    EXPECT_EQ(env->busy, outer);
  }
  // The last round leaves both marks at 1, so they are cleared before the fixture frees the model
  // and the environment.
  menv->busy = env->busy = 0;
  fs::remove_all(dir);
}

}  // namespace
