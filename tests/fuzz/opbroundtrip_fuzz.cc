// libFuzzer target of the OPB round trips: every input the read entry takes
// as an OPB model is written as OPB, read back and compared with the model
// read from the input, with the tolerance of the writer's number text and
// the columns matched by name (the writer keeps names of the form x and
// digits, and names the columns x1, x2, ... otherwise); the same model is
// written as LP and as MPS and read back, which must give it exactly,
// names aside (tests/fuzz/fuzzroundtrip.h). A failed write, a failed
// reading of the written file or any difference prints what differs and
// stops the run. Built and run by scripts/fuzz-opbread (target
// opbroundtrip), not by the test suite.
#include <cstdint>

#include "fuzzroundtrip.h"
#include "torvek_c.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TVKmodel *a = fuzzrt::readinput("opb", data, size);
  if (!a) return 0;
  TVKfreemodel(fuzzrt::opbroundtrip("opb", a));
  TVKfreemodel(fuzzrt::exactroundtrip("opb", a, "lp", false, false));
  TVKfreemodel(fuzzrt::exactroundtrip("opb", a, "mps", false, false));
  TVKfreemodel(a);
  return 0;
}
