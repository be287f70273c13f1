// libFuzzer target of the MPS round trip: every input the MPS reader takes
// as a model is written as MPS, read back and compared with the model read
// from the input, element by element (tests/io/samemodel.h). Names take
// part when the writer keeps them all; where it writes default names
// instead (a name with a blank, a name repeated, ...) the model read back
// is written and read once more and that second round trip must keep every
// name. A failed write, a failed reading of the written file or any
// difference prints what differs and stops the run. Built and run by
// scripts/fuzz-mpsread (target mpsroundtrip), not by the test suite.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzzroundtrip.h"
#include "env/env.h"
#include "io/mpsread.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace {

// Names that the writer writes as they are: present, without blanks,
// colons and other separators, and unique among the columns and among all
// kinds of rows together; objective names besides differ from row names.
bool plainnames(const tvk::Model *model) {
  const tvk::ProblemData *pd = model->pdata;
  auto plain = [](const char *s) { return s && s[0] && !std::strpbrk(s, " :\\\t\n\r\v\f"); };
  auto kind = [&](std::set<std::string> &seen, char *const *names, int n) {
    for (int i = 0; i < n; i++)
      if (!names || !plain(names[i]) || !seen.insert(names[i]).second) return false;
    return true;
  };
  std::set<std::string> cols, rows;
  if (!kind(cols, pd->varnames, pd->numvars) || !kind(rows, pd->constrnames, pd->numconstrs) ||
      !kind(rows, pd->qconstrnames, pd->numqconstrs) || !kind(rows, pd->bilinnames, pd->numbilinear))
    return false;
  for (int g = 0; g < pd->numgenconstrs; g++)
    if (!plain(pd->genconstrs[g]->name) || !rows.insert(pd->genconstrs[g]->name).second) return false;
  if (pd->numobj > 0 && !kind(rows, pd->objnames, pd->numobj)) return false;
  // Column names longer than a host may give are replaced too.
  for (int j = 0; j < pd->numvars; j++)
    if (std::strlen(pd->varnames[j]) > 255) return false;
  // Scenario names need not be unique, only writable.
  for (int s = 0; s < pd->numscen; s++)
    if (!pd->scennames || !plain(pd->scennames[s])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzrt::start("mps");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzrt::writeinput(data, size);
  auto *env = reinterpret_cast<tvk::Env *>(fuzzenv());
  tvk::Model *model = nullptr;
  int rc = tvk::mpsreadmodel(env, fuzzrt::inpath().c_str(), &model);
  if (rc != 0 && (rc < TVK_ERROR_OUT_OF_MEMORY || rc > TVK_ERROR_MODEL_MODIFICATION)) std::abort();
  if ((rc == 0) != (model != nullptr)) std::abort();
  if (rc) return 0;
  TVKmodel *a = reinterpret_cast<TVKmodel *>(model);
  bool names = plainnames(model);
  TVKmodel *b = fuzzrt::roundtrip(a, names);
  if (!names) TVKfreemodel(fuzzrt::roundtrip(b, true));
  TVKfreemodel(b);
  tvk::freemodelinternal(&model);
  return 0;
}
