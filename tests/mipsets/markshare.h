// A market-share model built through the API: m equations over n binaries
// with coefficients from a fixed-seed linear congruential generator (the
// one of genmarkshare.py, which writes the same model as an LP file), each
// row sum_j a_ij x_j + s_i - t_i = floor(sum_j a_ij / 2), minimising the
// sum of the slacks. Columns in the order of the file: s_i, t_i per row,
// then x_0..x_{n-1}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "torvek_c.h"

inline std::vector<std::vector<int>> marksharecoefs(int m, int n, uint32_t seed) {
  std::vector<std::vector<int>> a(static_cast<size_t>(m), std::vector<int>(static_cast<size_t>(n)));
  uint32_t state = seed;
  for (auto &row : a)
    for (int &v : row) {
      state = 1664525u * state + 1013904223u;
      v = static_cast<int>((state >> 16) % 100);
    }
  return a;
}

inline int markshare(TVKenv *env, int m, int n, uint32_t seed, TVKmodel **out) {
  auto a = marksharecoefs(m, n, seed);
  int rc = TVKnewmodel(env, out, "markshare", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int k = 0; !rc && k < 2 * m; k++) rc = TVKaddvar(*out, 0, nullptr, nullptr, 1.0, 0.0, 1e100, 'C', nullptr);
  for (int j = 0; !rc && j < n; j++) rc = TVKaddvar(*out, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'B', nullptr);
  for (int i = 0; !rc && i < m; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    int sum = 0;
    for (int j = 0; j < n; j++) {
      int v = a[static_cast<size_t>(i)][static_cast<size_t>(j)];
      sum += v;
      if (v == 0) continue;
      ind.push_back(2 * m + j);
      val.push_back(v);
    }
    ind.push_back(2 * i);
    val.push_back(1.0);
    ind.push_back(2 * i + 1);
    val.push_back(-1.0);
    rc = TVKaddconstr(*out, static_cast<int>(ind.size()), ind.data(), val.data(), '=', sum / 2, nullptr);
  }
  if (!rc) rc = TVKupdatemodel(*out);
  return rc;
}
