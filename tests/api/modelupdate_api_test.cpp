// What the update decides as a host sees it: tags that must stay unique,
// renames that keep everything else, warm starts that do or do not survive
// a change, MIP starts, and the fingerprint.
#include <string>
#include <vector>

#include "hostmodel.h"

namespace {

using Updates = ModelHost;

TEST_F(Updates, RepeatedTagsFailTheUpdateAndAreNotKept) {
  loadlp();
  ASSERT_EQ(TVKsetstrattrelement(model, "VTag", 0, "a"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "CTag", 0, "a"), 0);  // another kind may share it
  ASSERT_EQ(TVKsetstrattrelement(model, "VTag", 1, ""), 0);   // empty tags never clash
  ASSERT_EQ(TVKsetstrattrelement(model, "VTag", 2, ""), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(intattr("NumTagged"), 2);
  struct Case {
    const char *attr;
    int element;
    const char *text;
  } cases[] = {
      {"VTag", 1, "Variable tags need to be unique."},
      {"CTag", 2, "Linear constraint tags need to be unique."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attr);
    ASSERT_EQ(TVKsetstrattrelement(model, c.attr, c.element, "a"), 0);
    ASSERT_EQ(TVKsetstrattrelement(model, "VarName", 2, "renamed"), 0);
    ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 9), 0);
    EXPECT_EQ(update(), TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(msg(), c.text);
    EXPECT_EQ(intattr("Status"), 0);
    // Nothing of the refused update stays: neither the tag nor the rest.
    EXPECT_EQ(strs("VTag"), (std::vector<std::string>{"a", "<null>", "<null>"}));
    EXPECT_EQ(strs("CTag"), (std::vector<std::string>{"a", "<null>", "<null>"}));
    EXPECT_EQ(strs("VarName")[2], "x2");
    EXPECT_EQ(dbls("RHS")[0], 4);
    EXPECT_EQ(intattr("NumTagged"), 2);
    // Later updates go through.
    ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 1, 2), 0);
    ASSERT_EQ(update(), 0) << msg();
    EXPECT_EQ(dbls("RHS"), (std::vector<double>{4, 2, 3}));
    ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 1, 1), 0);
    ASSERT_EQ(update(), 0) << msg();
  }
  // A tag that moves from one element to another in one update is fine.
  ASSERT_EQ(TVKsetstrattrelement(model, "VTag", 0, "b"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "VTag", 1, "a"), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(strs("VTag"), (std::vector<std::string>{"b", "a", "<null>"}));
  EXPECT_EQ(intattr("NumTagged"), 3);
}

TEST_F(Updates, RenamesKeepTheStatusAndTheFingerprint) {
  loadlp();
  const int x0[] = {0};
  const double one[] = {1};
  ASSERT_EQ(TVKaddgenconstrAbs(model, "g", 0, 1), 0);
  ASSERT_EQ(update(), 0);
  int fp = fingerprint();
  // A refused queue leaves the status at 0, which shows what a rename keeps.
  ASSERT_EQ(TVKsetstrattrelement(model, "VTag", 0, "t"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "VTag", 1, "t"), 0);
  ASSERT_EQ(update(), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(intattr("Status"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "VarName", 0, "v"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "ConstrName", 1, "c"), 0);
  ASSERT_EQ(TVKsetstrattrelement(model, "GenConstrName", 0, "h"), 0);
  ASSERT_EQ(TVKsetstrattr(model, "ModelName", "renamed"), 0);
  EXPECT_TRUE(queued());
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("Status"), 0);
  EXPECT_EQ(strs("VarName")[0], "v");
  EXPECT_EQ(strs("ConstrName")[1], "c");
  EXPECT_EQ(strs("GenConstrName")[0], "h");
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattr(model, "ModelName", &name), 0);
  EXPECT_STREQ(name, "renamed");
  EXPECT_EQ(fingerprint(), fp);
  // A change of the structure makes the model a loaded one again.
  ASSERT_EQ(TVKchgcoeffs(model, 1, x0, x0, one + 0), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("Status"), 1);
}

TEST_F(Updates, TheFingerprintFollowsTheContent) {
  loadlp();
  int fp = fingerprint();
  EXPECT_NE(fp, 0);
  const int r0[] = {0}, x1[] = {1};
  const double three[] = {3}, two[] = {2}, minusz[] = {-0.0};
  ASSERT_EQ(TVKchgcoeffs(model, 1, r0, x1, three), 0);
  EXPECT_TRUE(queued());
  ASSERT_EQ(update(), 0);
  int changed = fingerprint();
  EXPECT_NE(changed, fp);
  ASSERT_EQ(TVKchgcoeffs(model, 1, r0, x1, two), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(fingerprint(), fp);
  // An objective coefficient of -0 is the same as 0.
  ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 0, 0), 0);
  ASSERT_EQ(update(), 0);
  int zero = fingerprint();
  ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 0, minusz[0]), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(fingerprint(), zero);
}

TEST_F(Updates, StartVectorsAreDiscardedByStructuralChangesWithTheirKind) {
  loadlp();
  // Rows appended after the other changes (update mode 0), so that the
  // start vectors are there to be discarded when the structure changes.
  updatemode(0);
  const int x0[] = {0};
  const double one[] = {1};
  const double p[] = {1, 2, 3}, d[] = {4, 5, 6};
  struct Case {
    bool primal, dual;
    const char *warning;
  } cases[] = {
      {true, true, "Warning: LP warm-starts, PStart/DStart, discarded due to model modification\n"},
      {true, false, "Warning: LP warm-start, PStart, discarded due to model modification\n"},
      {false, true, "Warning: LP warm-start, DStart, discarded due to model modification\n"},
  };
  double out[3];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.warning);
    if (c.primal) {
      ASSERT_EQ(TVKsetdblattrarray(model, "PStart", 0, 3, p), 0);
    }
    if (c.dual) {
      ASSERT_EQ(TVKsetdblattrarray(model, "DStart", 0, 3, d), 0);
    }
    // A value change keeps them.
    ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 5), 0);
    ASSERT_EQ(update(), 0);
    if (c.primal) {
      EXPECT_EQ(dbls("PStart", 3), (std::vector<double>{1, 2, 3}));
    }
    EXPECT_EQ(TVKgetdblattrarray(model, "DStart", 0, 3, out), c.dual ? 0 : TVK_ERROR_DATA_NOT_AVAILABLE);
    ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, nullptr), 0);
    lines.clear();
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(logged(c.warning), 1);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(TVKgetdblattrarray(model, "PStart", 0, 3, out), TVK_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(TVKgetdblattrarray(model, "DStart", 0, 3, out), TVK_ERROR_DATA_NOT_AVAILABLE);
    // Nothing left to discard: the next change says nothing.
    const int r3[] = {3};
    ASSERT_EQ(TVKdelconstrs(model, 1, r3), 0);
    lines.clear();
    ASSERT_EQ(update(), 0);
    EXPECT_TRUE(lines.empty());
  }
  // With additions appended first (update mode 1) the starts go as well.
  updatemode(1);
  ASSERT_EQ(TVKsetdblattrarray(model, "PStart", 0, 3, p), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, nullptr), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(TVKgetdblattrarray(model, "PStart", 0, 3, out), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(Updates, AWarmStartBasisIsCarriedOverOrDiscarded) {
  loadlp();
  // x0 and x1 basic, x2 at its lower bound; r2's slack basic.
  const int vb[] = {0, 0, -1}, cb[] = {-1, -1, 0};
  ASSERT_EQ(TVKsetintattrarray(model, "VBasis", 0, 3, vb), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "CBasis", 0, 3, cb), 0);
  ASSERT_EQ(update(), 0);
  // New columns sit at a finite bound (lower first), new rows are basic.
  const int r0[] = {0};
  const double one[] = {1};
  ASSERT_EQ(TVKaddvar(model, 1, r0, one, 0, -1e30, 5, 'C', nullptr), 0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, -1e30, 1e30, 'C', nullptr), 0);
  // In update mode 1 a basis set while additions are queued is ignored,
  // with one warning.
  const int more[] = {0, 0, 0, -1, -1};
  EXPECT_EQ(TVKsetintattrarray(model, "VBasis", 0, 5, more), 0);
  EXPECT_EQ(TVKsetintattrarray(model, "VBasis", 0, 5, more), 0);
  EXPECT_EQ(logged("Warning on update mode = 1 after new variables or constraints added:\n"), 1);
  EXPECT_EQ(logged("Setting LP warm start basis or start ignored\n"), 1);
  const int x0[] = {0};
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, nullptr), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(ints("VBasis"), (std::vector<int>{0, 0, -1, -2, -3}));
  std::vector<int> c = ints("CBasis");
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(std::vector<int>(c.begin(), c.begin() + 3), (std::vector<int>{-1, -1, 0}));
  EXPECT_GE(c[3], 0);
  // Deleting a nonbasic variable keeps the basis; a basic one discards it.
  const int x2[] = {2};
  ASSERT_EQ(TVKdelvars(model, 1, x2), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(ints("VBasis"), (std::vector<int>{0, 0, -2, -3}));
  ASSERT_EQ(TVKdelvars(model, 1, x0), 0);
  ASSERT_EQ(update(), 0);
  int out[3];
  EXPECT_EQ(TVKgetintattrarray(model, "VBasis", 0, 3, out), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(Updates, MipStartsFollowTheirCountAndTheVariables) {
  loadlp();
  TVKenv *menv = TVKgetenv(model);
  // StartNumber -1 appends a start and stays -1.
  ASSERT_EQ(TVKsetintparam(menv, "StartNumber", -1), 0);
  const double s0[] = {1, 2, 3};
  ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, 3, s0), 0);
  int sn = 0;
  ASSERT_EQ(TVKgetintparam(menv, "StartNumber", &sn), 0);
  EXPECT_EQ(sn, -1);
  ASSERT_EQ(TVKsetintattr(model, "NumStart", -2), 0);
  EXPECT_EQ(logged("Setting attribute NumStart to a negative number, ignored\n"), 1);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("NumStart"), 1);
  ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 0), 0);
  EXPECT_EQ(dbls("Start", 3), (std::vector<double>{1, 2, 3}));
  // A start number past the starts drops the queue.
  ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 9), 0);
  ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 4), 0);
  EXPECT_EQ(TVKsetdblattrelement(model, "Start", 0, 5), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_FALSE(queued());
  // New columns come undefined; deleted ones leave every start.
  ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 0), 0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  const int x1[] = {1};
  ASSERT_EQ(TVKdelvars(model, 1, x1), 0);
  ASSERT_EQ(TVKsetintattr(model, "NumStart", 2), 0);
  ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "Start", 3, 7), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(intattr("NumStart"), 2);
  EXPECT_EQ(dbls("Start"), (std::vector<double>{1e101, 1e101, 7}));
  ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 0), 0);
  EXPECT_EQ(dbls("Start"), (std::vector<double>{1, 3, 1e101}));
  EXPECT_EQ(dbls("RHS")[0], 4);
}

// A change call that fails drops what was queued since the last update,
// never what an update applied before: the starts stay as they were for
// every later update, whatever that update carries.
TEST_F(Updates, AFailedChangeCallKeepsTheAppliedMipStarts) {
  loadlp();
  const double s0[] = {1, 2, 3};
  ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, 3, s0), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(intattr("NumStart"), 1);
  struct Failure {
    const char *what;
    int (*call)(TVKmodel *);
    int code;
  };
  const Failure failures[] = {
      {"deleting a variable out of range",
       [](TVKmodel *m) {
         const int bad[] = {7};
         return TVKdelvars(m, 1, bad);
       },
       TVK_ERROR_INDEX_OUT_OF_RANGE},
      {"a start number past the starts",
       [](TVKmodel *m) {
         TVKsetintparam(TVKgetenv(m), "StartNumber", 3);
         int rc = TVKsetdblattrelement(m, "Start", 0, 8);
         TVKsetintparam(TVKgetenv(m), "StartNumber", 0);
         return rc;
       },
       TVK_ERROR_DATA_NOT_AVAILABLE},
  };
  for (const Failure &f : failures) {
    SCOPED_TRACE(f.what);
    ASSERT_EQ(TVKsetdblattrelement(model, "Start", 0, 9), 0);
    ASSERT_EQ(TVKsetintattr(model, "NumStart", 2), 0);
    EXPECT_EQ(f.call(model), f.code);
    EXPECT_FALSE(queued());
    // An update with other changes, and one with nothing to do.
    ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 1, 5), 0);
    ASSERT_EQ(update(), 0) << msg();
    EXPECT_EQ(dbls("Obj")[1], 5);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(intattr("NumStart"), 1);
    EXPECT_EQ(dbls("Start"), (std::vector<double>{1, 2, 3}));
  }
  // Starts queued after the failure apply as usual.
  ASSERT_EQ(TVKsetdblattrelement(model, "Start", 2, 6), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(dbls("Start"), (std::vector<double>{1, 2, 6}));
}

// A deleted variable leaves no value behind in any start: a variable added
// later into its storage starts undefined, in both update modes, also when
// it is added together with a constraint.
TEST_F(Updates, AVariableAddedAfterADeletionStartsUndefined) {
  eachmode("a row", [&] { loadlp(); }, [&](bool with) {
    TVKenv *menv = TVKgetenv(model);
    const double s0[] = {1, 2, 3}, s1[] = {4, 5, 6};
    ASSERT_EQ(TVKsetintattr(model, "NumStart", 2), 0);
    ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 0), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, 3, s0), 0);
    ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 1), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, 3, s1), 0);
    ASSERT_EQ(update(), 0);
    const int x0[] = {0};
    ASSERT_EQ(TVKdelvars(model, 1, x0), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(dbls("Start"), (std::vector<double>{5, 6}));
    ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', "y"), 0);
    if (with) {
      ASSERT_EQ(TVKaddconstr(model, 1, x0, s0, '<', 1, "extra"), 0);
    }
    ASSERT_EQ(update(), 0) << msg();
    EXPECT_EQ(dbls("Start"), (std::vector<double>{5, 6, 1e101}));
    ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 0), 0);
    EXPECT_EQ(dbls("Start"), (std::vector<double>{2, 3, 1e101}));
  });
}

}  // namespace
