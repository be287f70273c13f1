// The ordered row copy of the MIP search: per row the non-binary entries
// by non-increasing |a| times width, then the binaries by non-increasing
// |a|, with the same entries as the model's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "../mip/mipfixture.h"
#include "env/miprows.h"

using namespace tvk;

// Builds the ordered row copy from a random dense matrix with continuous, binary and integer
// columns and checks it against that matrix. Both runs of each row are walked for type and order
// while their entries are gathered for comparison, then the column maxima are recomputed.
struct MipRowsTest : MipTest {};

TEST_F(MipRowsTest, RowsHoldTheirEntriesInTwoOrderedRuns) {
  std::mt19937 g(7);
  const int m = 6, n = 9;
  std::vector<double> a(m * n, 0.0), lb(n), ub(n);
  std::string vt;
  for (int j = 0; j < n; j++) {
    vt.push_back(j % 3 == 0 ? 'C' : j % 3 == 1 ? 'B' : 'I');
    lb[j] = vt[j] == 'B' ? 0 : -static_cast<double>(g() % 3);
    // Column 3 is continuous with an infinite upper bound, so the ordering is also tested on an
    // unbounded width.
    ub[j] = vt[j] == 'B' ? 1 : (j == 3 ? 1e30 : lb[j] + 1 + g() % 5);
  }
  for (double &v : a) v = g() % 3 == 0 ? 0.0 : static_cast<double>(static_cast<int>(g() % 9) - 4);
  for (int i = 0; i < m; i++) a[static_cast<size_t>(i) * n] = 1;  // no empty row
  MipWork *w = record(load(m, n, a, "<<<<<<", std::vector<double>(m, 5.0), {}, lb, ub, vt.c_str()));
  ASSERT_NE(w, nullptr);
  MipRows *rw = nullptr;
  ASSERT_EQ(buildmiprows(E(w), w->model->pdata, w->vtype, &rw, nullptr), 0);
  for (int i = 0; i < m; i++) {
    std::map<int, double> want, got;
    for (int j = 0; j < n; j++)
      if (a[static_cast<size_t>(i) * n + j] != 0) want[j] = a[static_cast<size_t>(i) * n + j];
    // Non-binaries fill [beg, bin) and binaries [bin, end); either run may be empty.
    ASSERT_LE(rw->beg[i], rw->bin[i]);
    ASSERT_LE(rw->bin[i], rw->end[i]);
    double prev = 1e300;
    for (int64_t p = rw->beg[i]; p < rw->bin[i]; p++) {
      int j = rw->ind[p];
      EXPECT_NE(vt[j], 'B');
      // An infinite width gets the key 1e100, which puts such a column ahead of the finite ones,
      // whose keys are at most 4 * 5 = 20 here.
      double key = ub[j] >= 1e30 || lb[j] <= -1e30 ? 1e100 : std::fabs(rw->val[p]) * (ub[j] - lb[j]);
      EXPECT_LE(key, prev);
      prev = key;
      got[j] = rw->val[p];
    }
    // The order starts afresh for the binaries, which may have larger coefficients than the last
    // non-binary key.
    prev = 1e300;
    for (int64_t p = rw->bin[i]; p < rw->end[i]; p++) {
      int j = rw->ind[p];
      EXPECT_EQ(vt[j], 'B');
      EXPECT_LE(std::fabs(rw->val[p]), prev);
      prev = std::fabs(rw->val[p]);
      got[j] = rw->val[p];
    }
    EXPECT_EQ(got, want) << "row " << i;
  }
  for (int j = 0; j < n; j++) {
    double mx = 0;
    for (int i = 0; i < m; i++) mx = std::max(mx, std::fabs(a[static_cast<size_t>(i) * n + j]));
    EXPECT_EQ(rw->colmaxabs[j], mx);
  }
  freemiprows(E(w), &rw);
  EXPECT_EQ(rw, nullptr);
}
