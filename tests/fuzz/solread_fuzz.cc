// libFuzzer target of the solution file read as a MIP start: every input is
// read as a solution file into the fixed model of tests/fuzz/fuzzdata.h
// (which says what stops the run); the start read is written as a MIP
// start file and read back. Built and run by scripts/fuzz-data (target
// solread), not by the test suite.
#include "fuzzdata.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzdata::Target target{"solread", "sol", "mst", true};
  fuzzdata::run(target, data, size);
  return 0;
}
