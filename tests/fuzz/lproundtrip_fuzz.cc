// libFuzzer target of the LP round trips: every input the read entry takes
// as an LP model is written as LP, read back and compared with the model
// read from the input, element by element, names aside; the model read
// back is written and read once more, and that second round trip must keep
// every name too (the first file holds the input's names where the format
// carries them, else default names). The model is also written as MPS and,
// when the format holds it, as OPB, and read back (tests/fuzz/fuzzroundtrip.h
// says how each is compared). One thing the LP format cannot keep is left
// out: lazy rows stand in groups of their level after the other rows, so a
// model whose rows come in another order is not compared after an LP
// write. The MPS writer refuses second-order cones; that refusal is the
// one failed write taken. Built and run by scripts/fuzz-lpread (target
// lproundtrip), not by the test suite.
#include <cstdint>
#include <cstring>

#include "fuzzroundtrip.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace {

// The position of a Lazy value among the LP writer's groups.
int group(int lazy) { return lazy == 0 ? 0 : lazy == -1 ? 4 : lazy; }

bool rowsinwriterorder(TVKmodel *m) {
  const tvk::Model *model = reinterpret_cast<tvk::Model *>(m);
  for (int i = 1; model->lazy && i < model->pdata->numconstrs; i++)
    if (group(model->lazy[i]) < group(model->lazy[i - 1])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TVKmodel *a = fuzzrt::readinput("lp", data, size);
  if (!a) return 0;
  if (rowsinwriterorder(a)) {
    TVKmodel *b = fuzzrt::exactroundtrip("lp", a, "lp", false, true);
    TVKfreemodel(fuzzrt::exactroundtrip("lp", b, "lp", true, true));
    TVKfreemodel(b);
  }
  if (fuzzrt::pdata(a)->numcones > 0) {
    std::string file = fuzzfiles::path("out", "mps");
    int rc = TVKwrite(a, file.c_str());
    const char *msg = TVKgeterrormsg(TVKgetenv(a));
    if (rc != TVK_ERROR_FILE_WRITE || !std::strstr(msg, "second-order cones"))
      fuzzfiles::fail("lp to mps", "a model with cones was written or refused otherwise: " + std::to_string(rc) + " " + msg,
                      file);
  } else {
    TVKfreemodel(fuzzrt::exactroundtrip("lp", a, "mps", false, false));
  }
  if (fuzzrt::opbholds(a)) TVKfreemodel(fuzzrt::opbroundtrip("lp", a));
  TVKfreemodel(a);
  return 0;
}
