// A started environment whose log is captured, a model to hang factors on,
// and a brute-force symbolic elimination on a dense boolean matrix to check
// factor structures against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace bartest {

struct BarEnv : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  tvk::Model *model = nullptr;
  std::vector<TVKmodel *> owned;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<BarEnv *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
    model = tvk::allocmodel(env, 0, 1);
    ASSERT_NE(model, nullptr);
    model->status = 1;
  }
  void TearDown() override {
    for (TVKmodel *m : owned) TVKfreemodel(m);
    tvk::freemodelinternal(&model);
    TVKfreeenv(h);
  }
  void capturelog(tvk::Env *e) {
    e->logcb = capture;
    e->logcbdata = this;
  }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
  // A Netlib instance read with the library's reader; null when missing.
  tvk::Model *netlib(const std::string &name) {
    std::string file = std::string(TVK_SHARED_DATA) + "/netlib/" + name + ".mps.gz";
    if (!std::filesystem::exists(file)) return nullptr;
    TVKmodel *m = nullptr;
    if (TVKreadmodel(h, file.c_str(), &m) != 0) return nullptr;
    owned.push_back(m);
    return reinterpret_cast<tvk::Model *>(m);
  }
};

// A symmetric pattern of order n: adjacency lists without the diagonal.
using Pattern = std::vector<std::vector<int>>;

inline Pattern randompattern(int n, double density, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Pattern p(n);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (u(rng) < density) {
        p[i].push_back(j);
        p[j].push_back(i);
      }
  return p;
}

// The structure of L by dense elimination: for each position k (after
// renumbering vertex v to pos[v]) the sorted rows of column k, diagonal
// first.
inline std::vector<std::vector<int>> bruteforce(const Pattern &p, const std::vector<int> &pos) {
  const int n = static_cast<int>(p.size());
  std::vector<std::vector<char>> b(n, std::vector<char>(n, 0));
  for (int v = 0; v < n; v++)
    for (int w : p[v]) b[pos[v]][pos[w]] = 1;
  std::vector<std::vector<int>> cols(n);
  for (int k = 0; k < n; k++) {
    cols[k].push_back(k);
    for (int i = k + 1; i < n; i++)
      if (b[i][k]) cols[k].push_back(i);
    for (size_t a = 1; a < cols[k].size(); a++)
      for (size_t c = a + 1; c < cols[k].size(); c++) b[cols[k][a]][cols[k][c]] = b[cols[k][c]][cols[k][a]] = 1;
  }
  return cols;
}

inline std::vector<int> randomperm(int n, unsigned seed) {
  std::vector<int> p(n);
  std::iota(p.begin(), p.end(), 0);
  std::mt19937 rng(seed);
  std::shuffle(p.begin(), p.end(), rng);
  return p;
}

}  // namespace bartest
