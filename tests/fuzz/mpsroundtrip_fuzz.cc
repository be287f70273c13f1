// libFuzzer target of the MPS round trips: every input the read entry
// takes as an MPS model is written as MPS, read back and compared with the
// model read from the input, element by element (tests/io/samemodel.h).
// Names take part when the writer keeps them all; where it writes default
// names instead (a name with a blank, a name repeated, ...) the model read
// back is written and read once more and that second round trip must keep
// every name. The model is also written as LP (names aside; only when its
// lazy rows stand where the LP writer puts them, in groups of their level
// after the other rows) and, when the format holds it, as OPB, and read
// back (tests/fuzz/fuzzroundtrip.h says how each is compared). A failed
// write, a failed reading of the written file or any difference prints
// what differs and stops the run. Built and run by scripts/fuzz-mpsread
// (target mpsroundtrip), not by the test suite.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "fuzzroundtrip.h"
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

// The position of a Lazy value among the LP writer's groups.
int group(int lazy) { return lazy == 0 ? 0 : lazy == -1 ? 4 : lazy; }

bool rowsinlporder(const tvk::Model *model) {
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
  TVKmodel *a = fuzzrt::readinput("mps", data, size);
  if (!a) return 0;
  const tvk::Model *model = reinterpret_cast<tvk::Model *>(a);
  bool names = plainnames(model);
  TVKmodel *b = fuzzrt::exactroundtrip("mps", a, "mps", names, true);
  if (!names) TVKfreemodel(fuzzrt::exactroundtrip("mps", b, "mps", true, true));
  TVKfreemodel(b);
  if (rowsinlporder(model)) TVKfreemodel(fuzzrt::exactroundtrip("mps", a, "lp", false, false));
  if (fuzzrt::opbholds(a)) TVKfreemodel(fuzzrt::opbroundtrip("mps", a));
  TVKfreemodel(a);
  return 0;
}
