// Self-test of the parameter table: counts, public order, names, ranges, flags.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "env/param.h"
#include "runtime/misc.h"

using namespace tvk;

namespace {

// Looks a row up by exact, case-sensitive name and gives its index in parinit, or -1 when no row
// matches. The scan stops before parinit[parinitrows], so the "End" marker is not found this way,
// while "EndPublic" is.
int rowof(const char *name) {
  for (int i = 0; i < parinitrows; i++)
    if (std::strcmp(parinit[i].name, name) == 0) return i;
  return -1;
}

TEST(ParamTable, CountsAndMarkers) {
  // The closing marker sits one past the counted rows, so reading index parinitrows is valid here.
  EXPECT_STREQ(parinit[parinitrows].name, "End");
  EXPECT_EQ(parinit[parinitrows].type, PARAM_MARK);
  EXPECT_EQ(parinit[parinitrows].flags, -1);
  int endpublic = rowof("EndPublic");
  EXPECT_EQ(endpublic, 198);
  EXPECT_EQ(parinit[endpublic].type, PARAM_MARK);
  EXPECT_EQ(parinit[endpublic].flags, 0);
  // With the marker at 198, this fixes parinitrows at 529: rows 0 to 197 are public and 199 to 528
  // internal.
  EXPECT_EQ(parinitrows - endpublic - 1, 330);
  for (int i = 0; i < parinitrows; i++) {
    bool internal = std::strncmp(parinit[i].name, "TORV_PAR_", 9) == 0;
    // Equality checks both directions: a prefixed name before the marker fails, and so does an
    // unprefixed one after it.
    EXPECT_EQ(internal, i > endpublic) << parinit[i].name;
  }
}

TEST(ParamTable, PublicOrderAnchors) {
  // Positions count from 0. A row inserted between 17 and 51 leaves "Method" in place but shifts
  // every later anchor, which narrows down where the order changed.
  const struct {
    int row;
    const char *name;
  } anchors[] = {{0, "Cutoff"},         {1, "IterationLimit"}, {6, "MemLimit"}, {11, "IntFeasTol"},
                 {17, "Method"},        {51, "NodefileDir"},   {136, "LogFile"}, {157, "Threads"},
                 {196, "Dummy"},        {197, "OutputFlag"}};
  for (const auto &a : anchors) EXPECT_STREQ(parinit[a.row].name, a.name) << a.row;
}

TEST(ParamTable, NamesAreUniqueAfterNormalisation) {
  std::set<std::string> seen;
  char norm[NAME_BUF];
  // The bound is inclusive so that the "End" marker's name must be unique too.
  for (int i = 0; i <= parinitrows; i++) {
    normalizename(parinit[i].name, norm);
    EXPECT_TRUE(seen.insert(norm).second) << parinit[i].name;
  }
}

TEST(ParamTable, DefaultsLieInTheirRanges) {
  for (int i = 0; i < parinitrows; i++) {
    const ParamRow &r = parinit[i];
    if (r.type == PARAM_INT || r.type == PARAM_DBL) {
      EXPECT_LE(r.min, r.def) << r.name;
      EXPECT_LE(r.def, r.max) << r.name;
    } else {
      // String rows and the "EndPublic" marker carry no range, so both bounds must be zero.
      EXPECT_EQ(r.min, 0) << r.name;
      EXPECT_EQ(r.max, 0) << r.name;
    }
    if (r.type == PARAM_INT) {
      // The cast drops any fraction, so a default of 0.5 would fail; 2e9 still fits a 32-bit int.
      EXPECT_EQ(r.def, static_cast<int>(r.def)) << r.name;
    }
  }
}

TEST(ParamTable, TableFlags) {
  const struct {
    const char *name;
    int flags;
  } cases[] = {
      {"NodeLimit", PF_LIVECHANGE},
      {"TORV_PAR_TRIGGERRESTART", PF_LIVECHANGE},
      {"ResultFile", PF_LOCALPATH | PF_NOECHO},
      {"Record", PF_LOCALPATH | PF_BEFORESTART},
      {"WorkerPassword", PF_SECRET},
      {"ServerPassword", PF_SECRET | PF_BEFORESTART},
      {"TORV_PAR_NOLOCALDISK", PF_SECRET | PF_BEFORESTART},
      {"ComputeServer", 3 | PF_BEFORESTART},
      {"CloudAccessID", 4 | PF_SECRET | PF_BEFORESTART},
      {"CSManager", 5 | PF_BEFORESTART},
      {"JobID", PF_FIXED | PF_LOCALONLY},
      {"Dummy", PF_LOCALONLY},
      {"TORV_PAR_NOMEMCOUNT", PF_MASTERONLY | PF_BEFORESTART},
      {"ThreadLimit", PF_BEFORESTART},
      {"StartNumber", PF_NOECHO},
      {"TimeLimit", PF_LIVECHANGE},
      {"MIPGap", 0},
      {"Threads", 0},
  };
  // The total covers rows the case list doesn't name, so a flag added to one of those shows up
  // here.
  int flagged = 0;
  for (int i = 0; i < parinitrows; i++)
    if (parinit[i].flags) flagged++;
  EXPECT_EQ(flagged, 42);
  for (const auto &c : cases) {
    int r = rowof(c.name);
    // Stops the test before a -1 could be used as an index.
    ASSERT_GE(r, 0) << c.name;
    EXPECT_EQ(parinit[r].flags, c.flags) << c.name;
  }
}

TEST(ParamTable, TypesAndRangesOfKnownRows) {
  const struct {
    const char *name;
    int type;
    // The default comes last, after both bounds. The comparisons below are exact, without
    // tolerance.
    double min, max, def;
  } cases[] = {
      {"Threads", PARAM_INT, -1, 1024, 0},        {"TimeLimit", PARAM_DBL, 0, 1e100, 1e100},
      {"MIPGap", PARAM_DBL, 0, 1e100, 1e-4},      {"SolutionLimit", PARAM_INT, 1, 2e9, 2e9},
      {"TORV_PAR_ZERO", PARAM_DBL, 1e-16, 1e-10, 1e-13},
      {"TORV_PAR_ITEST", PARAM_INT, -2e9, 2e9, 0}, {"LogFile", PARAM_STR, 0, 0, 0},
  };
  for (const auto &c : cases) {
    int r = rowof(c.name);
    ASSERT_GE(r, 0) << c.name;
    EXPECT_EQ(parinit[r].type, c.type) << c.name;
    EXPECT_EQ(parinit[r].min, c.min) << c.name;
    EXPECT_EQ(parinit[r].max, c.max) << c.name;
    EXPECT_EQ(parinit[r].def, c.def) << c.name;
  }
}

}  // namespace
