// The optimum that the shared MIP folder's table lists for a model.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../api/hostmodel.h"

// NaN when the table or the model is missing.
inline double listedoptimum(const std::string &name) {
  std::ifstream in(shareddatafile("mip", "optima.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string n, v;
    if (std::getline(s, n, '\t') && n == name && std::getline(s, v, '\t')) return std::atof(v.c_str());
  }
  return NAN;
}
