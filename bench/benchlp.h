// What the solver benchmarks share: a wall clock and the published optima
// of the Netlib folder (optima.tsv: name, value, ... per line; '#' lines
// are comments), in the file's order.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace benchlp {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Instance name and optimal objective per line of dir/optima.tsv; empty
// when the file is missing. Lines without a number are skipped.
inline std::vector<std::pair<std::string, double>> readoptima(const std::string &dir) {
  std::vector<std::pair<std::string, double>> optima;
  std::ifstream in(dir + "/optima.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name, value;
    std::getline(s, name, '\t');
    std::getline(s, value, '\t');
    char *end = nullptr;
    double x = std::strtod(value.c_str(), &end);
    if (!name.empty() && end != value.c_str()) optima.emplace_back(name, x);
  }
  return optima;
}

// The same, looked up by name.
inline std::map<std::string, double> optimamap(const std::string &dir) {
  std::map<std::string, double> byname;
  for (auto &[name, value] : readoptima(dir)) byname[name] = value;
  return byname;
}

}  // namespace benchlp
