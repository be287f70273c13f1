// The update refresh (derived counts, attribute index), the compaction of
// the name and tag storage, and the tag uniqueness check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/attributes.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/updatesteps.h"
#include "runtime/malloc.h"
#include "torvek_c.h"
#include "updatefixture.h"

using namespace tvk;
using updtest::UpdateModel;

namespace {

// The row is looked up anew on each call instead of being kept, so the result is right even after
// finishupdate has put a new index in the model's place. The name has to be one that the index
// holds, since callers read through the result at once.
AttrEntry *entry(Model *m, const char *name) { return attrentry(m, findattr(m, name)); }

// ---- finishupdate --------------------------------------------------------

TEST(FinishUpdate, RecountsAfterDeletion) {
  UpdateModel u;
  ProblemData *pd = u.pd();
  // Binary variables count as integer ones too. The two integers here include x1, so deleting x1
  // lowers numint from 2 to 1 and numbin from 1 to 0.
  ASSERT_EQ(pd->numint, 2);
  ASSERT_EQ(pd->numbin, 1);
  u.delvars({1});  // the binary x1 with two entries
  ASSERT_EQ(deletequeuedvars(u.model), 0);
  // The last argument asks for the type recount. With 0 the entry count is still refreshed, but
  // numbin keeps its old 1 although the only binary is gone; the second call with 1 corrects it.
  ASSERT_EQ(finishupdate(u.model, 0, 0, 0), 0);
  EXPECT_EQ(pd->numnz, 4);
  EXPECT_EQ(pd->numbin, 1);  // types not recounted
  ASSERT_EQ(finishupdate(u.model, 0, 0, 1), 0);
  EXPECT_EQ(pd->numint, 1);
  EXPECT_EQ(pd->numbin, 0);
}

TEST(FinishUpdate, EveryVariableDeleted) {
  UpdateModel u;
  u.delvars({0, 1, 2, 3});
  ASSERT_EQ(deletequeuedvars(u.model), 0);
  // The rebuild runs here with no variable left, so the recounts and the index must cope with
  // empty ranges.
  ASSERT_EQ(finishupdate(u.model, 1, 0, 1), 0);
  EXPECT_EQ(u.pd()->numnz, 0);
  EXPECT_EQ(u.pd()->numint, 0);
  EXPECT_EQ(u.pd()->numbin, 0);
}

// The first number asks for a rebuild, the second decides about the results when there is none.
// Decisions 0 and 1 unbind ObjVal and 2 keeps it, but a rebuild loses the binding even with
// decision 2, because the new index starts without results.
TEST(FinishUpdate, AttributeIndexRebuiltOrResultsUnbound) {
  double objval = 3;
  struct Case {
    int rows, decision;
    bool resultkept;
  } cases[] = {{1, 2, false}, {0, 0, false}, {0, 1, false}, {0, 2, true}};
  for (const Case &c : cases) {
    UpdateModel u;
    // A null planted in the old index tells the two outcomes apart: a rebuilt index points at
    // numconstrs again, while a kept one still shows the null.
    entry(u.model, "NumConstrs")->value = nullptr;
    // The bound double is declared outside the loop, so it outlives every model that holds a
    // pointer to it.
    bindattr(u.model, "ObjVal", &objval);
    double cost = u.model->updatecost;
    ASSERT_EQ(finishupdate(u.model, c.rows, c.decision, 0), 0);
    EXPECT_EQ(entry(u.model, "ObjVal")->value != nullptr, c.resultkept) << c.rows << " " << c.decision;
    // Only a rebuild binds the problem data again.
    EXPECT_EQ(entry(u.model, "NumConstrs")->value == &u.pd()->numconstrs, c.rows == 1);
    // The charge is 4 in all four cases, so it does not depend on whether the index was rebuilt or
    // the results unbound.
    EXPECT_EQ(u.model->updatecost, cost + 4);
  }
}

TEST(FinishUpdate, FailedRebuildKeepsTheOldIndex) {
  UpdateModel u;
  double objval = 3;
  bindattr(u.model, "ObjVal", &objval);
  AttrIndex *old = u.model->attrindex;
  // The very first allocation is refused, so the rebuild cannot get its new index. The old one
  // must stay usable for problem data, yet the results are unbound all the same, because they no
  // longer belong to the changed model.
  u.refuseafter(0);
  EXPECT_EQ(finishupdate(u.model, 1, 0, 0), TVK_ERROR_OUT_OF_MEMORY);
  u.grantall();
  EXPECT_EQ(u.model->attrindex, old);
  EXPECT_EQ(entry(u.model, "NumVars")->value, &u.pd()->numvars);
  EXPECT_EQ(entry(u.model, "ObjVal")->value, nullptr);
}

// ---- compactnames and compacttags ----------------------------------------

// Names replaced many times, with quadratic, bilinear, objective and
// scenario names as well.
void churnnames(UpdateModel &u) {
  ProblemData *pd = u.pd();
  // Each round stores another text and only the last stays reachable, so the store fills with dead
  // strings that a compaction can drop.
  for (int k = 0; k < 200; k++) pd->varnames[1] = u.name(("renamed-variable-" + std::to_string(k)).c_str());
  u.qconstrs({0, 0}, {}, {}, {0, 0}, {}, {}, {}, "<", {0});
  pd->qconstrnames = u.arr<char *>({u.name("q0")});
  u.bilinear({0, 0}, {}, {}, {0}, {1}, {1}, "<", {0});
  // A null inside an existing name array has to come through the compaction as null, not as an
  // empty text.
  pd->bilinnames = u.arr<char *>({nullptr});
  pd->numobj = 2;
  pd->objnames = u.arr<char *>({u.name("first"), u.name("second")});
  pd->numscen = 1;
  pd->scennames = u.arr<char *>({u.name("scenario")});
  u.model->namechanges = 100001;
}

// Texts are collected rather than pointers, since compaction moves the strings. A null bilinear
// name is written as a marker because a std::string cannot be built from a null pointer.
std::vector<std::string> allnames(const ProblemData *pd) {
  std::vector<std::string> v;
  for (int j = 0; j < pd->numvars; j++) v.emplace_back(pd->varnames[j]);
  for (int i = 0; i < pd->numconstrs; i++) v.emplace_back(pd->constrnames[i]);
  v.emplace_back(pd->qconstrnames[0]);
  v.emplace_back(pd->bilinnames[0] ? pd->bilinnames[0] : "(null)");
  for (int o = 0; o < pd->numobj; o++) v.emplace_back(pd->objnames[o]);
  v.emplace_back(pd->scennames[0]);
  return v;
}

TEST(CompactNames, SameTextsInASmallerStore) {
  UpdateModel u;
  churnnames(u);
  ProblemData *pd = u.pd();
  std::vector<std::string> before = allnames(pd);
  uint64_t oldsize = arenasize(pd->namearena);
  char **objnames = pd->objnames;
  // Kept for comparison only. The text it points to belongs to the old store and must not be read
  // after the compaction.
  char *first = pd->objnames[0];
  ASSERT_EQ(compactnames(u.model), 0);
  EXPECT_EQ(allnames(pd), before);
  EXPECT_LT(arenasize(pd->namearena), oldsize);
  EXPECT_EQ(u.model->namechanges, 0);
  // Objective names keep their array and get new copies of their texts.
  EXPECT_EQ(pd->objnames, objnames);
  EXPECT_NE(pd->objnames[0], first);
  // The variable-name array spans the column capacity; slack slots stay empty.
  for (int j = pd->numvars; j < pd->colcap; j++) EXPECT_EQ(pd->varnames[j], nullptr);
}

TEST(CompactNames, FailureChangesNothing) {
  int k = 0;
  // Round k grants k allocations and refuses the next one, so every allocation gets its turn to
  // fail. The first round that succeeds ends the loop, and k is then the number of allocations a
  // full run needs.
  for (;; k++) {
    UpdateModel u;
    churnnames(u);
    ProblemData *pd = u.pd();
    Arena *arena = pd->namearena;
    // Both the array and single texts are remembered: a step that swapped one name before a later
    // allocation failed would leave the array pointer equal but the text pointer different.
    char **vn = pd->varnames, *vn1 = pd->varnames[1], *obj0 = pd->objnames[0];
    u.refuseafter(k);
    int rc = compactnames(u.model);
    u.grantall();
    if (rc == 0) break;
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(pd->namearena, arena);
    EXPECT_EQ(pd->varnames, vn);
    EXPECT_EQ(pd->varnames[1], vn1);
    EXPECT_EQ(pd->objnames[0], obj0);
    EXPECT_EQ(u.model->namechanges, 100001);
    // Stops the sweep if the call never succeeds.
    ASSERT_LT(k, 100);
  }
  EXPECT_GE(k, 5);  // the arena, four arrays and the objective and scenario copies
}

TEST(CompactNames, NothingWithoutANameStore) {
  UpdateModel u;
  arenafree(u.env(), &u.pd()->namearena);
  // The names pointed into the store just freed, so they are cleared before anything can read
  // them.
  for (int j = 0; j < 4; j++) u.pd()->varnames[j] = nullptr;
  for (int i = 0; i < 3; i++) u.pd()->constrnames[i] = nullptr;
  u.model->namechanges = 7;
  EXPECT_EQ(compactnames(u.model), 0);
  // With no store the call succeeds without reaching the counter reset, so the 7 stays.
  EXPECT_EQ(u.model->namechanges, 7);
}

TEST(CompactTags, KeepsTagTextsAndResetsTheCounter) {
  UpdateModel u;
  // Variable 2 is tagged 200 times over, so 199 texts are dead and only tag-199 must be carried
  // across.
  for (int k = 0; k < 200; k++) u.vartag(2, ("tag-" + std::to_string(k)).c_str());
  u.constrtag(0, "row");
  u.model->tagclears = 1025;
  Arena *old = u.pd()->tagarena;
  uint64_t oldsize = arenasize(old);
  ASSERT_EQ(compacttags(u.model), 0);
  ProblemData *pd = u.pd();
  EXPECT_STREQ(pd->vartags[2], "tag-199");
  EXPECT_EQ(pd->vartags[0], nullptr);
  EXPECT_STREQ(pd->constrtags[0], "row");
  EXPECT_LT(arenasize(pd->tagarena), oldsize);
  EXPECT_EQ(u.model->tagclears, 0);
}

TEST(CompactTags, FailureChangesNothing) {
  int k = 0;
  for (;; k++) {
    UpdateModel u;
    u.vartag(2, "v");
    u.constrtag(0, "c");
    u.model->tagclears = 2000;
    Arena *arena = u.pd()->tagarena;
    char **vt = u.pd()->vartags, **ct = u.pd()->constrtags;
    u.refuseafter(k);
    int rc = compacttags(u.model);
    u.grantall();
    if (rc == 0) break;
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(u.pd()->tagarena, arena);
    EXPECT_EQ(u.pd()->vartags, vt);
    EXPECT_EQ(u.pd()->constrtags, ct);
    EXPECT_STREQ(u.pd()->vartags[2], "v");
    EXPECT_EQ(u.model->tagclears, 2000);
    ASSERT_LT(k, 100);
  }
  // At least three refusals must come before the first success, so the checks above have run at
  // several points of the compaction.
  EXPECT_GE(k, 3);
}

// ---- checktags -----------------------------------------------------------

struct TagCase {
  const char *name;
  std::vector<const char *> vtags, ctags, qctags;
  int rc;
  const char *message;
  // The expected count of nonempty tags over all kinds, or -1 where the check fails and the count
  // planted before it must stay.
  int64_t tagged;
};

// Uniqueness holds within one kind only: a shared by a variable and a constraint passes and counts
// twice. In the case with repeats in both lists the linear constraint message appears, so
// constraints are checked before variables.
const TagCase TAG_CASES[] = {
    {"distinct", {"a", "b", nullptr, nullptr}, {"c", nullptr, nullptr}, {}, 0, "", 3},
    {"variable twice", {"a", nullptr, "a", nullptr}, {}, {}, TVK_ERROR_INVALID_ARGUMENT,
     "Variable tags need to be unique.", -1},
    {"variable and constraint share", {"a", nullptr, nullptr, nullptr}, {"a", nullptr, nullptr}, {}, 0, "", 2},
    {"empty and null never clash", {"", "", nullptr, "x"}, {"", nullptr, ""}, {}, 0, "", 1},
    {"constraint first", {"v", "v", nullptr, nullptr}, {"c", nullptr, "c"}, {}, TVK_ERROR_INVALID_ARGUMENT,
     "Linear constraint tags need to be unique.", -1},
    {"quadratic constraint", {}, {}, {"q", "q"}, TVK_ERROR_INVALID_ARGUMENT,
     "Quadratic constraint tags need to be unique.", -1},
    {"quadratic distinct", {}, {}, {"q", "r"}, 0, "", 2},
};

TEST(CheckTags, Cases) {
  for (const TagCase &c : TAG_CASES) {
    UpdateModel u;
    ProblemData *pd = u.pd();
    for (size_t j = 0; j < c.vtags.size(); j++) u.vartag(static_cast<int>(j), c.vtags[j]);
    for (size_t i = 0; i < c.ctags.size(); i++) u.constrtag(static_cast<int>(i), c.ctags[i]);
    if (!c.qctags.empty()) {
      u.qconstrs({0, 0, 0}, {}, {}, {0, 0, 0}, {}, {}, {}, "<<", {0, 0});
      pd->qconstrtags = u.arr<char *>({u.tag(c.qctags[0]), u.tag(c.qctags[1])});
    }
    // A value no case expects, so a count left alone can be told from one written.
    pd->numtagged = 99;
    EXPECT_EQ(checktags(u.env(), u.model), c.rc) << c.name;
    EXPECT_EQ(u.msg(), c.message) << c.name;
    // A failed check keeps the count it found.
    EXPECT_EQ(pd->numtagged, c.tagged < 0 ? 99 : c.tagged) << c.name;
  }
}

TEST(CheckTags, FirstRepeatInIndexOrder) {
  UpdateModel u;
  std::vector<char *> tags = {u.tag("a"), u.tag("b"), u.tag("b"), u.tag("a")};
  int64_t counter = 0;
  // The scan stops at index 2, where b repeats, and never reaches the second a at index 3.
  EXPECT_EQ(checktaglist(u.env(), tags.data(), 4, "Variable", &counter), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(counter, 2);  // a and b seen before the repeat of b
  counter = 0;
  // A null list stands for no tags at all, whatever length is given.
  EXPECT_EQ(checktaglist(u.env(), nullptr, 4, "Variable", &counter), 0);
  EXPECT_EQ(counter, 0);
}

TEST(CheckTags, ManyDistinctTags) {
  UpdateModel u;
  std::vector<std::string> text;
  for (int i = 0; i < 5000; i++) text.push_back("t" + std::to_string(i));
  std::vector<char *> tags;
  // The pointers are taken only after the text vector is complete; growing it later could move the
  // short strings and leave them dangling.
  for (auto &t : text) tags.push_back(t.data());
  int64_t counter = 0;
  EXPECT_EQ(checktaglist(u.env(), tags.data(), 5000, "Variable", &counter), 0);
  EXPECT_EQ(counter, 5000);
  // The repeat of t17 sits in the last slot, so it is found only if all 4999 earlier tags are
  // still remembered.
  tags[4999] = tags[17];
  counter = 0;
  EXPECT_EQ(checktaglist(u.env(), tags.data(), 5000, "Variable", &counter), TVK_ERROR_INVALID_ARGUMENT);
}

TEST(CheckTags, AllocationFailure) {
  UpdateModel u;
  u.vartag(0, "a");
  u.pd()->numtagged = 5;
  u.refuseafter(0);
  EXPECT_EQ(checktags(u.env(), u.model), TVK_ERROR_OUT_OF_MEMORY);
  u.grantall();
  EXPECT_EQ(u.pd()->numtagged, 5);
}

}  // namespace
