// The model update through the C interface: queued attribute values read
// back in user terms, renames, the warm-start checks, MIP start counts, and
// an update that runs out of memory.
#include <string>
#include <vector>

#include "hostmodel.h"

namespace {

struct HostUpdate : ModelHost {
  //   min x0 + 2 x1 + 3 x2;  r0: x0 + 2 x1 <= 4;  r1: x1 + x2 >= 1;  0 <= x <= 10
  void load() {
    // The matrix is stored by column: x1 starts at position 1 with length 2, which gives rows 0
    // and 1 the coefficients 2 and 1.
    int vbeg[] = {0, 1, 3}, vlen[] = {1, 2, 1}, vind[] = {0, 0, 1, 1};
    double vval[] = {1, 2, 1, 1}, obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10}, rhs[] = {4, 1};
    char sense[] = {'<', '>'};
    const char *vn[] = {"x0", "x1", "x2"}, *cn[] = {"r0", "r1"};
    ASSERT_EQ(TVKloadmodel(env, &model, "lp", 3, 2, 1, 0.0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, nullptr,
                           const_cast<char **>(vn), const_cast<char **>(cn)),
              0);
    // The log goes to this fixture, which lets a test count the messages an update writes.
    ASSERT_EQ(TVKsetlogcallbackfunc(model, capture, this), 0);
  }
};


TEST_F(HostUpdate, QueuedValuesReadBackInUserTerms) {
  load();
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 0, '>'), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 7), 0);
  // Turning the sense to maximise must not show in the coefficients: Obj reads back below as 1, 2,
  // 4 with no sign flipped.
  ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 2, 4), 0);
  ASSERT_EQ(TVKsetdblattr(model, "ObjCon", 1.5), 0);
  // Nothing changes before the update.
  EXPECT_EQ(dbls("RHS", 2), (std::vector<double>{4, 1}));
  ASSERT_EQ(TVKupdatemodel(model), 0) << TVKgetmerrormsg(model);
  // Only element 0 was queued, so the right-hand side of r1 keeps its 1.
  EXPECT_EQ(dbls("RHS", 2), (std::vector<double>{7, 1}));
  char s = 0;
  ASSERT_EQ(TVKgetcharattrelement(model, "Sense", 0, &s), 0);
  EXPECT_EQ(s, '>');
  EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{1, 2, 4}));
  int sense = 0;
  double objcon = 0;
  ASSERT_EQ(TVKgetintattr(model, "ModelSense", &sense), 0);
  ASSERT_EQ(TVKgetdblattr(model, "ObjCon", &objcon), 0);
  EXPECT_EQ(sense, -1);
  EXPECT_EQ(objcon, 1.5);
}

// Names go through the same queue as values: each is set by index and read back by that index
// after the update. The final empty message shows that no error text is left behind.
TEST_F(HostUpdate, RenamesApplyWithoutTouchingTheStructure) {
  load();
  ASSERT_EQ(TVKsetstrattrelement(model, "ConstrName", 1, "second"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "VarName", 0, "first"), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0) << TVKgetmerrormsg(model);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(model, "ConstrName", 1, &name), 0);
  EXPECT_STREQ(name, "second");
  ASSERT_EQ(TVKgetstrattrelement(model, "VarName", 0, &name), 0);
  EXPECT_STREQ(name, "first");
  EXPECT_STREQ(TVKgetmerrormsg(model), "");
}

TEST_F(HostUpdate, AnIncompleteBasisIsReportedAtEveryUpdateUntilCompleted) {
  load();
  // x0 and x1 are basic, which matches the two rows, but the first update sees only the variable
  // half.
  int vb[] = {0, 0, -1}, cb[] = {-1, -2};
  ASSERT_EQ(TVKsetintattrarray(model, "VBasis", 0, 3, vb), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  // Nothing new is queued here, yet the warning comes again, hence the count of 2.
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(logged("Warning, invalid warm-start basis discarded\n"), 2);
  int out[3];
  EXPECT_EQ(TVKgetintattrarray(model, "VBasis", 0, 3, out), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Only the missing half is supplied. The variable statuses set earlier were kept through both
  // updates, so the basis is now complete and the warning count stays at 2.
  ASSERT_EQ(TVKsetintattrarray(model, "CBasis", 0, 2, cb), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(logged("Warning, invalid warm-start basis discarded\n"), 2);
  // The variable statuses come back as given, while the -2 given for r1 is read as -1.
  EXPECT_EQ(ints("VBasis", 3), (std::vector<int>{0, 0, -1}));
  EXPECT_EQ(ints("CBasis", 2), (std::vector<int>{-1, -1}));  // a constraint is basic (0) or not (-1)
}

TEST_F(HostUpdate, StartVectorsReadBackAfterTheUpdate) {
  load();
  double p[] = {1, 2, 3}, d[] = {4, 5};
  ASSERT_EQ(TVKsetdblattrarray(model, "PStart", 0, 3, p), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(dbls("PStart", 3), (std::vector<double>{1, 2, 3}));
  double out[2];
  // Only the primal half is given: no DStart to read.
  EXPECT_EQ(TVKgetdblattrarray(model, "DStart", 0, 2, out), TVK_ERROR_DATA_NOT_AVAILABLE);
  // The dual half may arrive in a later update than the primal half; DStart becomes readable once
  // that update has run.
  ASSERT_EQ(TVKsetdblattrarray(model, "DStart", 0, 2, d), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(dbls("DStart", 2), (std::vector<double>{4, 5}));
}

TEST_F(HostUpdate, MipStartCounts) {
  load();
  ASSERT_EQ(TVKsetintattr(model, "NumStart", 3), 0);
  // StartNumber picks the start that the Start attribute writes and reads, here the second of
  // three. It is set on the environment obtained from the model, not on the fixture's own.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "StartNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "Start", 2, 6), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0) << TVKgetmerrormsg(model);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(model, "NumStart", &n), 0);
  EXPECT_EQ(n, 3);
  // Only x2 was given a value; the entries nobody set read back as 1e101.
  EXPECT_EQ(dbls("Start", 3), (std::vector<double>{1e101, 1e101, 6}));
  ASSERT_EQ(TVKsetintattr(model, "NumStart", 1), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0) << TVKgetmerrormsg(model);
  ASSERT_EQ(TVKgetintattr(model, "NumStart", &n), 0);
  EXPECT_EQ(n, 1);
  double out[3];
  // StartNumber is still 1, but with one start left only number 0 exists, so the read is refused.
  EXPECT_EQ(TVKgetdblattrarray(model, "Start", 0, 3, out), TVK_ERROR_VALUE_OUT_OF_RANGE);
}

TEST_F(HostUpdate, AnUpdateThatRunsOutOfMemoryChangesNothingAndDropsTheQueue) {
  // The columns are all empty, so vind and vval need just one dummy element. The size comes from
  // the variable count: an array with one four-byte int per variable takes 800000 bytes.
  const int n = 200000;
  std::vector<int> vbeg(n, 0), vlen(n, 0), vind(1, 0);
  std::vector<double> vval(1, 0.0), rhs(1, 3.0);
  char sense[] = {'<'};
  ASSERT_EQ(TVKloadmodel(env, &model, "big", n, 1, 1, 0.0, nullptr, sense, rhs.data(), vbeg.data(), vlen.data(),
                         vind.data(), vval.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
            0)
      << TVKgeterrormsg(env);
  ASSERT_EQ(TVKsetintattrelement(model, "Partition", 5, 2), 0);
  // This change is tiny, but it shares the queue with the Partition change and so must be dropped
  // with it: the right-hand side stays 3 and never becomes 8.
  ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 8), 0);
  double used = 0;
  ASSERT_EQ(TVKgetdblattr(model, "MemUsed", &used), 0);
  TVKenv *menv = TVKgetenv(model);
  // The limit is set relative to the memory in use now, after queueing, so the small headroom is
  // left for the update itself.
  ASSERT_EQ(TVKsetdblparam(menv, "MemLimit", used + 1e-4), 0);
  EXPECT_EQ(TVKupdatemodel(model), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_STREQ(TVKgetmerrormsg(model), "Out of memory");
  // The limit is lifted before reading back, so the checks below and the second update cannot fail
  // for lack of memory.
  ASSERT_EQ(TVKsetdblparam(menv, "MemLimit", 1e100), 0);
  EXPECT_EQ(dbls("RHS", 1), (std::vector<double>{3}));
  int part = 0;
  ASSERT_EQ(TVKgetintattrelement(model, "Partition", 5, &part), 0);
  // The entry reads -1 and not the queued 2, so the failed update left no trace of it.
  EXPECT_EQ(part, -1);
  // The queue is gone: a later update has nothing to apply.
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(dbls("RHS", 1), (std::vector<double>{3}));
  int fp = 0;
  // The fingerprint must still be available after the failed update and the empty one that
  // followed; its value is not checked.
  EXPECT_EQ(TVKgetintattr(model, "Fingerprint", &fp), 0);
}

}  // namespace
