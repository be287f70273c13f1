// libFuzzer target of the LP reader: every input is read into a model
// (tests/fuzz/fuzzread.h says what stops the run). Built and run by
// scripts/fuzz-lpread, not by the test suite.
#include "fuzzread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzread(data, size, "lp"); }
