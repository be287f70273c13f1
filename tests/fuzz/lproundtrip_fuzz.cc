// libFuzzer target of the LP round trip: every input the LP reader takes
// as a model is written as LP, read back and compared with the model read
// from the input, element by element (tests/io/samemodel.h), names aside;
// the model read back is written and read once more, and that second round
// trip must keep every name too (the first file holds the input's names
// where the format carries them, else default names). A failed write, a
// failed reading of the written file or any difference prints what differs
// and stops the run. One thing the format cannot keep is left out: lazy
// rows stand in groups of their level after the other rows, so a model
// whose rows come in another order is not compared. Built and run by
// scripts/fuzz-lpread (target lproundtrip), not by the test suite.
#include <cstdint>
#include <cstdlib>

#include "fuzzroundtrip.h"
#include "env/env.h"
#include "io/lp.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace {

// The position of a Lazy value among the writer's groups.
int group(int lazy) { return lazy == 0 ? 0 : lazy == -1 ? 4 : lazy; }

bool rowsinwriterorder(const tvk::Model *model) {
  for (int i = 1; model->lazy && i < model->pdata->numconstrs; i++)
    if (group(model->lazy[i]) < group(model->lazy[i - 1])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzrt::start("lp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzrt::writeinput(data, size);
  auto *env = reinterpret_cast<tvk::Env *>(fuzzenv());
  tvk::Model *model = nullptr;
  int rc = tvk::lpreadmodel(env, fuzzrt::inpath().c_str(), &model);
  if (rc != 0 && (rc < TVK_ERROR_OUT_OF_MEMORY || rc > TVK_ERROR_MODEL_MODIFICATION)) std::abort();
  if ((rc == 0) != (model != nullptr)) std::abort();
  if (rc) return 0;
  if (rowsinwriterorder(model)) {
    TVKmodel *b = fuzzrt::roundtrip(reinterpret_cast<TVKmodel *>(model), false);
    TVKfreemodel(fuzzrt::roundtrip(b, true));
    TVKfreemodel(b);
  }
  tvk::freemodelinternal(&model);
  return 0;
}
