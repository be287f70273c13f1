// libFuzzer target of the parameter-file reader: every input is read as a
// parameter file into the environment of the fixed model of
// tests/fuzz/fuzzdata.h (which says what stops the run). Settings are made
// line by line, so a failed read may leave the lines before the failure
// set; after a successful read the parameters are written as a parameter
// file and read into the environment of a new fixed model, and every
// integer and real parameter the file carries must have come back.
// Inputs that name the log file are passed over, since a log file may be
// made anywhere the name points to, and a memory limit set by the file is
// not written back, since later allocations may then fail as asked. Log
// output goes to the null device. Built and run by scripts/fuzz-data
// (target prmread), not by the test suite.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzdata.h"

namespace {

bool nameslogfile(const uint8_t *data, size_t size) {
  static const char word[] = "logfile";
  for (size_t i = 0; i + 7 <= size; i++) {
    size_t k = 0;
    while (k < 7 && std::tolower(data[i + k]) == word[k]) k++;
    if (k == 7) return true;
  }
  return false;
}

bool defaultmemory(TVKmodel *m) {
  for (const char *name : {"MemLimit", "SoftMemLimit"}) {
    double v = 0, lo = 0, hi = 0, def = 0;
    if (TVKgetdblparaminfo(TVKgetenv(m), name, &v, &lo, &hi, &def) == 0 && v != def) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzdata::Target target{"prmread", "prm", "prm", false, fuzzdata::parameters, nullptr, defaultmemory};
  if (nameslogfile(data, size)) return 0;
  fuzzdata::run(target, data, size);
  return 0;
}
