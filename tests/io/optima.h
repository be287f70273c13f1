// The published optima of a folder of instances: optima.tsv holds a name
// and a value per line (further columns are ignored, '#' lines are
// comments). Free of the test framework, so that the benchmark programs
// read the file through the same code as the tests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tvktest {

// Instance name and the value column as written ("infeasible" kept) per
// line of folder/optima.tsv, in the file's order; empty when the file is
// missing.
inline std::vector<std::pair<std::string, std::string>> readoptimatext(const std::string &folder) {
  std::vector<std::pair<std::string, std::string>> optima;
  std::ifstream in(folder + "/optima.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name, value;
    std::getline(s, name, '\t');
    std::getline(s, value, '\t');
    if (!name.empty()) optima.emplace_back(name, value);
  }
  return optima;
}

// Instance name and optimal objective per line of folder/optima.tsv, in
// the file's order; empty when the file is missing. Lines without a
// number are skipped.
inline std::vector<std::pair<std::string, double>> readoptima(const std::string &folder) {
  std::vector<std::pair<std::string, double>> optima;
  for (const auto &[name, value] : readoptimatext(folder)) {
    char *end = nullptr;
    double x = std::strtod(value.c_str(), &end);
    if (end != value.c_str()) optima.emplace_back(name, x);
  }
  return optima;
}

// Instance name -> published optimal objective value.
inline std::map<std::string, double> publishedoptima(const std::string &folder) {
  std::map<std::string, double> byname;
  for (auto &[name, value] : readoptima(folder)) byname[name] = value;
  return byname;
}

}  // namespace tvktest
