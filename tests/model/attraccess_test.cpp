// The typed attribute calls on a model whose index entries are bound to
// test storage or whose access functions are replaced by recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "env/attributes.h"
#include "env/env.h"
#include "model/get.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "modelfixture.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// What the last call of a recording access function received.
struct Seen {
  int calls = 0;
  // The -7 defaults are a value that no test expects, so a field still holding it shows that the
  // recorder was not reached. 0 and -1 could not show that, as both occur in real calls.
  int reserved = -7;
  int first = -7;
  int count = -7;
  // Kept as the caller's pointer rather than a copy, so that tests can compare addresses. It means
  // something only while the caller's index array lives.
  const int *list = nullptr;
  const void *values = nullptr;
  // A copy, because the scalar and element calls take their value by argument, and the address a
  // setter receives need not outlive the call.
  std::vector<double> dbl;  // double values handed to a setter
  const char *text = nullptr;  // the first text handed to a setter
  char ch = 0;                 // the first char handed to a setter
};

// Index entries hold plain function pointers, which carry no state, so the recorders write to
// these globals: got for getters, put for setters, stat for the statistics function.
Seen got, put, stat;
// Zero stands for success. With any other value recget stops before writing its output, while
// every recorder still counts the call.
int answer = 0;       // what the recorders return
double *statbind = nullptr;  // storage the statistics recorder binds, or null

// A double getter that answers 100 + index per element and 42.5 for a
// scalar, so that tests can see which elements were asked for.
int recget(Model *, int reserved, int first, int count, const int *list, void *out) {
  got.calls++;
  got.reserved = reserved;
  got.first = first;
  got.count = count;
  got.list = list;
  // The arguments are recorded before this exit, so a failing call can be inspected too, and the
  // output stays untouched.
  if (answer) return answer;
  auto *v = static_cast<double *>(out);
  // A count of -1 is the scalar form. The loop below then runs zero times, so exactly one double
  // is written.
  if (count == -1) v[0] = 42.5;
  // Range form: first 2 and count 3 give 102, 103, 104. List form: {4, 1} gives 104, 101, in the
  // order of the list.
  for (int i = 0; i < count; i++) v[i] = 100 + (list ? list[i] : first + i);
  return 0;
}

// Records the range it was asked for and writes nothing.
int recany(Model *, int, int first, int count, const int *list, void *) {
  // Because the output pointer is ignored, this recorder can stand in for getters of any value
  // type, where recget would write doubles.
  got.calls++;
  got.first = first;
  got.count = count;
  got.list = list;
  return answer;
}

// Common end of all setter recorders. It keeps only the address of the values and so fits every
// value type; the typed recorders below first pick out what they need and then call it, which
// keeps counting and the return code in one place.
int recset(Model *, int first, int count, const int *list, const void *values) {
  put.calls++;
  put.first = first;
  put.count = count;
  put.list = list;
  put.values = values;
  return answer;
}

// Copies the doubles while the caller's storage is still valid. A negative count is the scalar
// form and stands for one value, so count -1 copies v[0] only.
int recdblset(Model *m, int first, int count, const int *list, const void *values) {
  const double *v = static_cast<const double *>(values);
  put.dbl.assign(v, v + (count < 0 ? 1 : count));
  return recset(m, first, count, list, values);
}

// Text values arrive as an array of pointers, so one dereference gives the first text. Only that
// pointer is kept, which lets a test check that the caller's own pointer came through. It reads
// one element unconditionally and therefore needs a non-empty call.
int recstrset(Model *m, int first, int count, const int *list, const void *values) {
  put.text = *static_cast<const char *const *>(values);
  return recset(m, first, count, list, values);
}

// Keeps only the first letter, whatever the count, and so suits single element sets.
int reccharset(Model *m, int first, int count, const int *list, const void *values) {
  put.ch = *static_cast<const char *>(values);
  return recset(m, first, count, list, values);
}

// Imitates a statistics function, which delivers its result by binding storage to the entry
// instead of writing to an output. With statbind null it binds nothing, whatever code it returns.
// The bound name is fixed, so it belongs on the MaxCoeff entry.
int recstat(Model *m, int first, int count, const int *list, void *) {
  stat.calls++;
  stat.first = first;
  stat.count = count;
  stat.list = list;
  if (statbind) bindattr(m, "MaxCoeff", statbind);
  return answer;
}

// Fixture with a small model whose sizes are written straight into the problem data, while single
// index entries are patched by each test. Storage bound to an entry is used before its getter, so
// a recorder installed with patchget is reached only as long as nothing is bound.
struct Access : ModelFixture {
  double xs[5] = {1, 2, 3, 4, 5};
  // Array attributes are bound through the address of the array pointer, not the array itself, so
  // bindattr receives &xarr. A scalar is bound by the address of its value.
  double *xarr = xs;

  void SetUp() override {
    ModelFixture::SetUp();
    // These are globals, so calls counted in an earlier test would otherwise leak into this one.
    got = put = stat = Seen{};
    answer = 0;
    statbind = nullptr;
    // The counts alone set the valid index ranges: 0 to 4 for variables and 0 to 2 for
    // constraints.
    pd->numvars = 5;
    pd->numconstrs = 3;
  }
  void patchget(const char *name) { entry(name)->getter = recget; }
  void patchset(const char *name, AttrSetter fn = recset) { entry(name)->setter = fn; }
};

// Each row is one call that has to fail, paired with its code and exact text. Wrong type, wrong
// shape and a forbidden set share the code of an unknown name, so only the text tells them apart.
// The lambdas capture nothing and therefore convert to plain function pointers.
TEST_F(Access, AttributeChecksNameTheFault) {
  struct Case {
    int rc;
    int (*call)(TVKmodel *);
    const char *text;
  } cases[] = {
      {TVK_ERROR_UNKNOWN_ATTRIBUTE, [](TVKmodel *m) { int v; return TVKgetintattr(m, "NoSuch", &v); },
       "Unknown attribute 'NoSuch'"},
      {TVK_ERROR_UNKNOWN_ATTRIBUTE, [](TVKmodel *m) { int v; return TVKgetintattr(m, "ObjVal", &v); },
       "Requested int attribute 'ObjVal' is of type double"},
      {TVK_ERROR_UNKNOWN_ATTRIBUTE, [](TVKmodel *m) { double v; return TVKgetdblattr(m, "X", &v); },
       "You tried to access array attribute 'X' as a scalar"},
      {TVK_ERROR_UNKNOWN_ATTRIBUTE, [](TVKmodel *m) { double v; return TVKgetdblattrarray(m, "ObjVal", 0, 1, &v); },
       "You tried to access scalar attribute 'ObjVal' as an array"},
      {TVK_ERROR_UNKNOWN_ATTRIBUTE, [](TVKmodel *m) { return TVKsetintattr(m, "NumVars", 3); },
       "Attribute 'NumVars' may not be set"},
      {TVK_ERROR_UNKNOWN_ATTRIBUTE, [](TVKmodel *m) { return TVKsetdblattrelement(m, "X", 0, 1.0); },
       "Attribute 'X' may not be set"},
      {TVK_ERROR_UNKNOWN_ATTRIBUTE, [](TVKmodel *m) { char c; return TVKgetcharattrelement(m, "LB", 0, &c); },
       "Requested char attribute 'LB' is of type double"},
      {TVK_ERROR_NULL_ARGUMENT, [](TVKmodel *m) { return TVKgetintattr(m, "NumVars", nullptr); },
       "NULL 'value' argument supplied"},
      {TVK_ERROR_NULL_ARGUMENT, [](TVKmodel *m) { int v; return TVKgetintattr(m, nullptr, &v); },
       "NULL 'attrname' argument supplied"},
      {TVK_ERROR_NULL_ARGUMENT, [](TVKmodel *m) { return TVKgetdblattrarray(m, "X", 0, 2, nullptr); },
       "NULL 'value' argument supplied"},
  };
  for (const Case &c : cases) {
    // An earlier text that each case's own message must replace.
    TVKsetstrattr(h(), "NoSuchEither", "");
    EXPECT_EQ(c.call(h()), c.rc) << c.text;
    EXPECT_EQ(msg(), c.text);
    // The code is stored in the environment as well as returned, and the two must agree.
    EXPECT_EQ(model->env->errorcode, c.rc);
  }
  EXPECT_EQ(got.calls + put.calls, 0);
}

TEST_F(Access, NamesIgnoreCaseAndInnerUnderscores) {
  double obj = 7.25;
  // For a scalar the value's own address is bound, so the read below needs no getter.
  bindattr(model, "ObjVal", &obj);
  double v = 0;
  EXPECT_EQ(TVKgetdblattr(h(), "objval", &v), 0);
  EXPECT_EQ(v, 7.25);
  int n = 0;
  EXPECT_EQ(TVKgetintattr(h(), "NUM_VARS", &n), 0);
  EXPECT_EQ(n, 5);
}

// Takes the sources of a scalar value one after the other, each on a different attribute, so that
// a single source answers at a time.
TEST_F(Access, ScalarReadsFollowStorageThenStatisticsThenGetter) {
  // Storage bound at index build: the problem data's own counts.
  int n = 0;
  EXPECT_EQ(TVKgetintattr(h(), "NumConstrs", &n), 0);
  EXPECT_EQ(n, 3);
  char name[] = "tiny";
  pd->modelname = name;
  char *text = nullptr;
  EXPECT_EQ(TVKgetstrattr(h(), "ModelName", &text), 0);
  // Addresses are compared: a text read hands out the stored pointer, not a copy, so the result is
  // valid only as long as the model keeps that text.
  EXPECT_EQ(text, name);
  // The name is an array on this test's stack, so the pointer is taken back before the fixture
  // tears the model down.
  pd->modelname = nullptr;

  // Getter: the scalar form (first 0, count -1, no list).
  patchget("ObjCon");
  double v = 0;
  EXPECT_EQ(TVKgetdblattr(h(), "ObjCon", &v), 0);
  EXPECT_EQ(v, 42.5);
  EXPECT_EQ(got.calls, 1);
  EXPECT_EQ(got.first, 0);
  // The count tells a scalar read from a read of one array element, which passes 1.
  EXPECT_EQ(got.count, -1);
  EXPECT_EQ(got.list, nullptr);
  EXPECT_EQ(got.reserved, 0);

  // Statistics function that binds: the bound value is read, and the
  // binding serves the next read without another computation.
  entry("MaxCoeff")->stat = recstat;
  double maxcoeff = 9.5;
  statbind = &maxcoeff;
  EXPECT_EQ(TVKgetdblattr(h(), "MaxCoeff", &v), 0);
  EXPECT_EQ(v, 9.5);
  EXPECT_EQ(stat.calls, 1);
  EXPECT_EQ(stat.first, 0);
  EXPECT_EQ(stat.count, -1);
  EXPECT_EQ(TVKgetdblattr(h(), "MaxCoeff", &v), 0);
  EXPECT_EQ(stat.calls, 1);
}

TEST_F(Access, ScalarReadsThatCannotAnswer) {
  // No storage, no getter.
  double v = 3;
  EXPECT_EQ(TVKgetdblattr(h(), "ObjVal", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Unable to retrieve attribute 'ObjVal'");

  // The undefined marker is handed out and reported.
  double undefined = 1e101;
  bindattr(model, "ObjVal", &undefined);
  EXPECT_EQ(TVKgetdblattr(h(), "ObjVal", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  // The value is written although the call fails, so a caller that ignores the code would go on
  // with 1e101.
  EXPECT_EQ(v, 1e101);

  // A statistics function that binds nothing leaves no way to answer; one
  // that fails passes its code on.
  entry("MaxCoeff")->stat = recstat;
  EXPECT_EQ(TVKgetdblattr(h(), "MaxCoeff", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  // The call before bound nothing, so the statistics function runs again and its failure can be
  // seen.
  answer = TVK_ERROR_NUMERIC;
  EXPECT_EQ(TVKgetdblattr(h(), "MaxCoeff", &v), TVK_ERROR_NUMERIC);
  EXPECT_EQ(msg(), "Unable to retrieve attribute 'MaxCoeff'");

  // A getter's code comes back unchanged with the closing text.
  patchget("ObjCon");
  answer = 12345;
  EXPECT_EQ(TVKgetdblattr(h(), "ObjCon", &v), 12345);
  EXPECT_EQ(msg(), "Unable to retrieve attribute 'ObjCon'");
}

// Scalar reads empty the error text and code at their start, so a success leaves nothing of an
// earlier failure behind. Array reads keep the old text, and a caller who wants to see theirs has
// to clear it first.
TEST_F(Access, ScalarReadsClearTheLastErrorFirst) {
  int v = 0;
  EXPECT_NE(TVKgetintattr(h(), "NoSuch", &v), 0);
  EXPECT_EQ(TVKgetintattr(h(), "NumVars", &v), 0);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(model->env->errorcode, 0);
  // Array reads do not clear, and their closing text does not replace a
  // more specific one.
  EXPECT_NE(TVKgetintattr(h(), "NoSuch", &v), 0);
  entry("X")->getter = nullptr;
  EXPECT_EQ(TVKgetdblattrarray(h(), "X", 0, 2, xs), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Unknown attribute 'NoSuch'");
  // The code moves on although the text stays, so the two now describe different errors: the text
  // is about 'NoSuch', the code about the missing data of X.
  EXPECT_EQ(model->env->errorcode, TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(Access, HandlesAreCheckedBeforeAnything) {
  int v = 0;
  EXPECT_EQ(TVKgetintattr(nullptr, "NumVars", &v), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsetdblattr(nullptr, "ObjCon", 1.0), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetdblattrelement(nullptr, "X", 0, xs), TVK_ERROR_NULL_ARGUMENT);
  // A zero-initialised Model is not null but fails the handle check, which gives a different code
  // from a null handle.
  Model fake{};
  TVKmodel *bad = reinterpret_cast<TVKmodel *>(&fake);
  EXPECT_EQ(TVKgetintattr(bad, "NumVars", &v), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKsetintattrarray(bad, "VBasis", 0, 1, &v), TVK_ERROR_INVALID_ARGUMENT);
  // An empty range or list is done before anything is looked at.
  EXPECT_EQ(TVKgetdblattrarray(nullptr, "NoSuch", 0, 0, nullptr), 0);
  // As the length is tested first, a misspelt name or a null pointer in an empty call goes
  // unreported.
  EXPECT_EQ(TVKgetdblattrlist(h(), "NoSuch", 0, nullptr, nullptr), 0);
  EXPECT_EQ(TVKsetdblattrarray(h(), "NoSuch", 0, 0, nullptr), 0);
}

// Follows scalar values from the typed call to the setter. The setter gets the same form a scalar
// getter gets: first 0, count -1 and no list.
TEST_F(Access, ScalarSetsHandTheValueToTheSetter) {
  patchset("ObjCon", recdblset);
  EXPECT_EQ(TVKsetdblattr(h(), "ObjCon", 2.5), 0);
  EXPECT_EQ(put.calls, 1);
  EXPECT_EQ(put.first, 0);
  EXPECT_EQ(put.count, -1);
  EXPECT_EQ(put.list, nullptr);
  EXPECT_EQ(put.dbl, std::vector<double>{2.5});
  // The typed call screens out NaN only. Infinity goes through, and the setter decides whether to
  // take it; the queueing setter of ObjCon, for one, refuses it.
  EXPECT_EQ(TVKsetdblattr(h(), "ObjCon", -INFINITY), 0);
  EXPECT_EQ(put.dbl, std::vector<double>{-INFINITY});

  // A NaN never reaches the setter.
  EXPECT_EQ(TVKsetdblattr(h(), "ObjCon", std::nan("")), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Double value is Nan.");
  // The two calls are those for 2.5 and minus infinity.
  EXPECT_EQ(put.calls, 2);

  // Texts go over as the address of the caller's pointer.
  patchset("ModelName", recstrset);
  const char *name = "renamed";
  EXPECT_EQ(TVKsetstrattr(h(), "ModelName", name), 0);
  EXPECT_EQ(put.text, name);

  // The setter's code comes back with the closing text.
  answer = TVK_ERROR_MODEL_MODIFICATION;
  patchset("ModelSense");
  // The closing text appears only where no more specific one is recorded, so an older text could
  // hide it.
  model->env->message[0] = '\0';
  EXPECT_EQ(TVKsetintattr(h(), "ModelSense", -1), TVK_ERROR_MODEL_MODIFICATION);
  EXPECT_EQ(msg(), "Unable to set attribute 'ModelSense'");
  entry("ModelSense")->setter = nullptr;
  // Without a setter a set fails with the same code as a read that has no source.
  EXPECT_EQ(TVKsetintattr(h(), "ModelSense", -1), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(Access, NoSetDuringAnOptimisation) {
  patchset("ObjCon");
  patchset("LB");
  // Together the two flags imitate a callback running inside an optimisation.
  model->optimizing = 1;
  model->incallback = 1;  // callbacks of the optimisation may not set either
  double lb[2] = {0, 1};
  EXPECT_EQ(TVKsetdblattr(h(), "ObjCon", 1.0), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(msg(), "Unable to set attribute 'ObjCon'");
  EXPECT_EQ(TVKsetdblattrarray(h(), "LB", 0, 2, lb), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(TVKsetdblattrelement(h(), "LB", 0, 1.0), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  // The recorders were installed on both attributes, so a count of zero shows that the scalar,
  // array and element calls were all refused before reaching a setter.
  EXPECT_EQ(put.calls, 0);
  // Reads still work, on what the model holds.
  int n = 0;
  EXPECT_EQ(TVKgetintattr(h(), "NumVars", &n), 0);
  EXPECT_EQ(n, 5);
  // Both flags go back to zero so that teardown does not find a model that seems busy.
  model->optimizing = model->incallback = 0;
}

TEST_F(Access, ArrayReadsCopyFromBoundStorage) {
  bindattr(model, "X", &xarr);
  double v[5] = {};
  EXPECT_EQ(TVKgetdblattrarray(h(), "X", 1, 3, v), 0);
  // The range starting at 1 gives 2, 3, 4. The fourth slot keeps its 0, which shows that no more
  // than three values were written.
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{2, 3, 4, 0}));
  double e = 0;
  EXPECT_EQ(TVKgetdblattrelement(h(), "X", 4, &e), 0);
  EXPECT_EQ(e, 5);
  // A list sets the order of the output and may repeat an index: {4, 0, 4} gives 5, 1, 5.
  int ind[3] = {4, 0, 4};
  EXPECT_EQ(TVKgetdblattrlist(h(), "X", 3, ind, v), 0);
  EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{5, 1, 5}));
  // Cleared so that the third slot can show whether more than two values are written.
  std::memset(v, 0, sizeof v);
  EXPECT_EQ(TVKgetdblattrlist(h(), "X", 2, nullptr, v), 0);  // the first two
  EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{1, 2, 0}));
  // Reading the storage into itself leaves it as it was.
  EXPECT_EQ(TVKgetdblattrarray(h(), "X", 0, 5, xs), 0);
  // Source and destination are the same memory in the call above, so the copy has to tolerate full
  // overlap.
  EXPECT_EQ(xs[4], 5);

  // Every value type copies its own element size.
  char types[5] = {'C', 'B', 'I', 'C', 'S'};
  char *names[5] = {const_cast<char *>("a"), nullptr, const_cast<char *>("c"), nullptr, nullptr};
  // These entries are read through the pointers in the problem data, so setting the pointers is
  // enough and no bindattr call is needed.
  pd->vtype = types;
  pd->varnames = names;
  char t[2] = {};
  EXPECT_EQ(TVKgetcharattrarray(h(), "VType", 1, 2, t), 0);
  EXPECT_EQ(std::string(t, 2), "BI");
  char *s[2] = {};
  EXPECT_EQ(TVKgetstrattrarray(h(), "VarName", 1, 2, s), 0);
  // A variable without a name reads as a null pointer, not as empty text.
  EXPECT_EQ(s[0], nullptr);
  EXPECT_EQ(s[1], names[2]);
  int32_t basis[5] = {0, -1, 0, -2, -3};
  int32_t *barr = basis;
  bindattr(model, "VBasis", &barr);
  int b[2] = {};
  int bi[2] = {3, 1};
  EXPECT_EQ(TVKgetintattrlist(h(), "VBasis", 2, bi, b), 0);
  EXPECT_EQ(b[0], -2);
  EXPECT_EQ(b[1], -1);
  // Both arrays live on this test's stack and must not be left in the model for teardown.
  pd->vtype = nullptr;
  pd->varnames = nullptr;
}

// Checks how each typed read is translated for the getter: a range passes through, a list comes
// with first 0 and its length as count, a null list becomes a range from 0, and an element is a
// range of length one.
TEST_F(Access, ArrayReadsWithoutStorageAskTheGetter) {
  patchget("X");
  double v[5] = {};
  EXPECT_EQ(TVKgetdblattrarray(h(), "X", 2, 3, v), 0);
  EXPECT_EQ(got.first, 2);
  EXPECT_EQ(got.count, 3);
  EXPECT_EQ(got.list, nullptr);
  EXPECT_EQ(got.reserved, 0);
  EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{102, 103, 104}));
  int ind[2] = {4, 1};
  EXPECT_EQ(TVKgetdblattrlist(h(), "X", 2, ind, v), 0);
  EXPECT_EQ(got.first, 0);
  EXPECT_EQ(got.count, 2);
  // The getter receives the caller's own list and has to apply the indexes itself.
  EXPECT_EQ(got.list, ind);
  EXPECT_EQ(std::vector<double>(v, v + 2), (std::vector<double>{104, 101}));
  EXPECT_EQ(TVKgetdblattrlist(h(), "X", 4, nullptr, v), 0);
  EXPECT_EQ(got.first, 0);
  EXPECT_EQ(got.count, 4);
  EXPECT_EQ(got.list, nullptr);
  EXPECT_EQ(TVKgetdblattrelement(h(), "X", 3, v), 0);
  EXPECT_EQ(got.first, 3);
  EXPECT_EQ(got.count, 1);
  EXPECT_EQ(v[0], 103);
  // An array bound but not allocated reads as absent.
  double *none = nullptr;
  bindattr(model, "X", &none);
  EXPECT_EQ(TVKgetdblattrelement(h(), "X", 0, v), 0);
  // Five calls: range, list, null list, element, and the read through the null array, which did
  // fall back to the getter.
  EXPECT_EQ(got.calls, 5);
  // A getter's code comes back with the closing text.
  answer = 777;
  model->env->message[0] = '\0';
  EXPECT_EQ(TVKgetdblattrarray(h(), "X", 0, 2, v), 777);
  EXPECT_EQ(msg(), "Unable to retrieve attribute 'X'");
}

TEST_F(Access, IndexesAreCheckedAgainstTheElementCount) {
  patchget("X");
  double v[8];
  struct Case {
    int first, len;
    // An empty list makes the row a range read. Otherwise the list form is used and first plays no
    // part.
    std::vector<int> list;
    int rc;
    const char *text;
  } cases[] = {
      {0, 5, {}, 0, ""},
      {3, 2, {}, 0, ""},
      {3, 3, {}, TVK_ERROR_INDEX_OUT_OF_RANGE, "Index out of range for attribute 'X'"},
      {-1, 1, {}, TVK_ERROR_INDEX_OUT_OF_RANGE, "Index out of range for attribute 'X'"},
      {5, 0, {}, 0, ""},  // empty: done before the check
      {0, -1, {}, TVK_ERROR_INDEX_OUT_OF_RANGE, "Index out of range for attribute 'X'"},
      {2147483647, 1, {}, TVK_ERROR_INDEX_OUT_OF_RANGE, "Index out of range for attribute 'X'"},
      {0, 2, {0, 7}, TVK_ERROR_INDEX_OUT_OF_RANGE, "Index 7 out of range for attribute 'X'"},
      {0, 3, {4, -2, 9}, TVK_ERROR_INDEX_OUT_OF_RANGE, "Index -2 out of range for attribute 'X'"},
      {0, 2, {4, 0}, 0, ""},
  };
  // With five variables, first 3 and length 3 would need index 5 and is refused. First 2147483647
  // with length 1 would overflow an int sum, yet must be refused as well. A length of -1 is an
  // error, not an empty call. In a list the first bad index is named: {4, -2, 9} reports -2, not
  // 9.
  for (const Case &c : cases) {
    model->env->message[0] = '\0';
    got.calls = 0;
    int rc = c.list.empty() ? TVKgetdblattrarray(h(), "X", c.first, c.len, v)
                            : TVKgetdblattrlist(h(), "X", c.len, c.list.data(), v);
    EXPECT_EQ(rc, c.rc) << c.first << " " << c.len;
    EXPECT_EQ(msg(), c.text);
    // An accepted row with elements reaches the getter exactly once, a refused or empty one not at
    // all.
    EXPECT_EQ(got.calls, rc == 0 && c.len > 0 ? 1 : 0);
  }
  EXPECT_EQ(TVKgetdblattrelement(h(), "X", 5, v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // With nothing more specific the closing text shows.
  model->env->message[0] = '\0';
  entry("X")->getter = nullptr;
  // Index 0 is valid, so this failure comes from the missing getter and not from the range.
  EXPECT_EQ(TVKgetdblattrarray(h(), "X", 0, 1, v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Unable to retrieve attribute 'X'");
}

// Each kind of attribute takes its limit from its own count in the problem data. The counts
// differ, so a limit taken from the wrong kind would show.
TEST_F(Access, ElementCountsFollowTheKind) {
  pd->numsos = 2;
  pd->numqconstrs = 4;
  pd->numgenconstrs = 1;
  struct Case {
    const char *name;
    int count;
  } cases[] = {{"X", 5}, {"Slack", 3}, {"IISSOS", 2}, {"IISQConstr", 4}, {"IISGenConstr", 1}};
  double v[2];
  for (const Case &c : cases) {
    AttrEntry *e = entry(c.name);
    // The entries have different value types, so the recorder must be the one that writes nothing.
    e->getter = recany;
    got.calls = 0;
    // Passing the entry's own type makes the type check succeed for every row; index count - 1 is
    // the last valid one.
    EXPECT_EQ(getattrvalues(model, c.name, e->type, c.count - 1, 1, nullptr, v), 0) << c.name;
    EXPECT_EQ(got.first, c.count - 1) << c.name;
    // The index equal to the count is one too far and is refused in list form, before the getter
    // is called a second time.
    int last = c.count;
    EXPECT_EQ(getattrvalues(model, c.name, e->type, 0, 1, &last, v), TVK_ERROR_INDEX_OUT_OF_RANGE) << c.name;
    EXPECT_EQ(got.calls, 1) << c.name;
    EXPECT_EQ(attrelementcount(model, e->kind), c.count);
  }
  // A scalar entry has no elements.
  model->env->message[0] = '\0';
  // Refused although no accessor is asked for, since a scalar has no range to check against.
  EXPECT_EQ(checkattrrange(model, entry("ObjVal"), 0, 0, 0, 1, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Attribute 'ObjVal' is a scalar");
}

// The setter receives the same forms as an array getter. Values are matched by position: in the
// first call lb[0] belongs to element 1, where the range starts.
TEST_F(Access, ArraySetsPassTheirFormToTheSetter) {
  patchset("LB", recdblset);
  double lb[3] = {-1, -INFINITY, 2};
  EXPECT_EQ(TVKsetdblattrarray(h(), "LB", 1, 3, lb), 0);
  EXPECT_EQ(put.first, 1);
  EXPECT_EQ(put.count, 3);
  EXPECT_EQ(put.list, nullptr);
  // The caller's array is handed on directly, so a setter that needs the values later has to copy
  // them.
  EXPECT_EQ(put.values, lb);
  int ind[2] = {4, 0};
  EXPECT_EQ(TVKsetdblattrlist(h(), "LB", 2, ind, lb), 0);
  EXPECT_EQ(put.first, 0);
  EXPECT_EQ(put.count, 2);
  EXPECT_EQ(put.list, ind);
  EXPECT_EQ(TVKsetdblattrlist(h(), "LB", 3, nullptr, lb), 0);
  EXPECT_EQ(put.first, 0);
  EXPECT_EQ(put.count, 3);
  EXPECT_EQ(put.list, nullptr);
  EXPECT_EQ(TVKsetdblattrelement(h(), "LB", 4, 7.5), 0);
  EXPECT_EQ(put.first, 4);
  // An element set is a range of length one, not the scalar form with count -1.
  EXPECT_EQ(put.count, 1);
  EXPECT_EQ(put.dbl, std::vector<double>{7.5});
  EXPECT_EQ(put.calls, 4);

  patchset("VType", reccharset);
  EXPECT_EQ(TVKsetcharattrelement(h(), "VType", 2, 'I'), 0);
  EXPECT_EQ(put.ch, 'I');
  EXPECT_EQ(put.first, 2);
  patchset("VarName", recstrset);
  const char *name = "y";
  EXPECT_EQ(TVKsetstrattrelement(h(), "VarName", 0, name), 0);
  EXPECT_EQ(put.text, name);

  // Out of range and empty calls never reach the setter.
  int calls = put.calls;
  int far[2] = {1, 5};
  // Index 1 is valid, but the bad index 5 refuses the whole call, so no part of a list is set.
  EXPECT_EQ(TVKsetdblattrlist(h(), "LB", 2, far, lb), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Index 5 out of range for attribute 'LB'");
  EXPECT_EQ(TVKsetdblattrarray(h(), "LB", 3, 3, lb), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKsetdblattrarray(h(), "LB", 0, 0, nullptr), 0);
  // A null value array is an error only when there are elements to set; with length 0 just above
  // it passes.
  EXPECT_EQ(TVKsetdblattrarray(h(), "LB", 0, 2, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(put.calls, calls);
}

TEST_F(Access, NanInASetArrayIsRefusedBeforeTheSetter) {
  patchset("LB", recdblset);
  double lb[4] = {0, INFINITY, std::nan(""), std::nan("")};
  EXPECT_EQ(TVKsetdblattrarray(h(), "LB", 0, 4, lb), TVK_ERROR_INVALID_ARGUMENT);
  // Elements 2 and 3 are both NaN, and the first one found is reported.
  EXPECT_EQ(msg(), "Element 2 of a double array is Nan.");
  EXPECT_EQ(TVKsetdblattrelement(h(), "LB", 0, std::nan("")), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(put.calls, 0);
  // A text already there stays; the code is the NaN's.
  EXPECT_EQ(msg(), "Element 2 of a double array is Nan.");
  model->env->message[0] = '\0';
  int ind[2] = {1, 3};
  double one[2] = {std::nan(""), 1};
  EXPECT_EQ(TVKsetdblattrlist(h(), "LB", 2, ind, one), TVK_ERROR_INVALID_ARGUMENT);
  // The position counts within the value array, not in the model: element 0 here is the value
  // meant for index 1.
  EXPECT_EQ(msg(), "Element 0 of a double array is Nan.");
  EXPECT_EQ(TVKsetdblattrarray(h(), "LB", 0, 2, lb), 0);  // infinity passes
  EXPECT_EQ(put.calls, 1);
}

TEST_F(Access, QueuedAdditionsAreAddressableBySetsInUpdateMode) {
  patchset("LB", recdblset);
  patchset("RHS", recdblset);
  patchget("LB");
  // The record is built by hand with only the fields that the index check reads. A zeroed
  // allocation leaves everything else empty.
  model->pending = envzalloc<PendingChanges>(model->env, 1);
  ASSERT_NE(model->pending, nullptr);
  model->pending->varcap = 8;
  // This is a total, not the number queued: 7 means the model's five variables plus two new ones,
  // at indexes 5 and 6.
  model->pending->numvars = 7;
  model->pending->constrcap = 4;
  model->pending->numconstrs = 4;

  ASSERT_EQ(model->env->UpdateMode, 1);
  EXPECT_EQ(TVKsetdblattrelement(h(), "LB", 6, 1.0), 0);
  EXPECT_EQ(put.first, 6);
  EXPECT_EQ(TVKsetdblattrelement(h(), "RHS", 3, 1.0), 0);
  // Index 7 equals the total of 7 and is one too far.
  EXPECT_EQ(TVKsetdblattrelement(h(), "LB", 7, 1.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // The count reads the old value until the update; reads never see the
  // queued elements.
  int n = 0;
  EXPECT_EQ(TVKgetintattr(h(), "NumVars", &n), 0);
  EXPECT_EQ(n, 5);
  double v = 0;
  EXPECT_EQ(TVKgetdblattrelement(h(), "LB", 6, &v), TVK_ERROR_INDEX_OUT_OF_RANGE);

  // Without capacity the queued count does not apply.
  model->pending->varcap = 0;
  EXPECT_EQ(TVKsetdblattrelement(h(), "LB", 6, 1.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  model->pending->varcap = 8;

  // In mode 0 sets see only the five variables of the last update, even though the queue is
  // unchanged.
  model->env->UpdateMode = 0;
  model->env->message[0] = '\0';
  EXPECT_EQ(TVKsetdblattrelement(h(), "LB", 6, 1.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Index out of range for attribute 'LB'");
  // Only the sets of LB element 6 and RHS element 3 were accepted.
  EXPECT_EQ(put.calls, 2);
}

TEST_F(Access, AttributeInfo) {
  int type = 9, kind = 9, settable = 9;
  EXPECT_EQ(TVKgetattrinfo(h(), "VarName", &type, &kind, &settable), 0);
  // A text attribute reports type 3. The double attribute below reports 2.
  EXPECT_EQ(type, 3);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(settable, 1);
  // Outputs the caller does not want may be null.
  EXPECT_EQ(TVKgetattrinfo(h(), "objval", &type, nullptr, &settable), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(settable, 0);
  EXPECT_EQ(TVKgetattrinfo(h(), "QCSense", nullptr, &kind, nullptr), 0);
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(TVKgetattrinfo(h(), "NoSuch", &type, &kind, &settable), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(msg(), "Unknown attribute 'NoSuch'");
  // For an unknown name the outputs are overwritten with -1, so no value from an earlier query
  // remains.
  EXPECT_EQ(type, -1);
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(settable, -1);
  type = 5;
  EXPECT_EQ(TVKgetattrinfo(nullptr, "VarName", &type, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  // A null handle is refused before the outputs are touched, unlike an unknown name.
  EXPECT_EQ(type, 5);
}

TEST_F(Access, AvailabilityOfArrays) {
  EXPECT_EQ(TVKisattravailable(nullptr, "X"), 0);
  EXPECT_EQ(TVKisattravailable(h(), "NoSuch"), 0);
  EXPECT_EQ(msg(), "Unknown attribute 'NoSuch'");
  // The query returns only 0 or 1, so the reason for a 0 has to be read from the environment.
  EXPECT_EQ(model->env->errorcode, TVK_ERROR_UNKNOWN_ATTRIBUTE);

  // The getter is probed for element 0: a model never solved has no X.
  entry("X")->getter = recany;
  answer = TVK_ERROR_DATA_NOT_AVAILABLE;
  EXPECT_EQ(TVKisattravailable(h(), "X"), 0);
  EXPECT_EQ(got.first, 0);
  EXPECT_EQ(got.count, 1);
  EXPECT_EQ(got.list, nullptr);
  answer = 0;
  EXPECT_EQ(TVKisattravailable(h(), "X"), 1);
  EXPECT_EQ(got.calls, 2);
  bindattr(model, "X", &xarr);
  EXPECT_EQ(TVKisattravailable(h(), "X"), 1);
  // Bound storage answers without a probe, so the count does not move.
  EXPECT_EQ(got.calls, 2);
  // Without variables there is nothing to probe.
  bindattr(model, "X", nullptr);
  pd->numvars = 0;
  // The getter would now report missing data, so an answer of 1 shows that it was not asked.
  answer = TVK_ERROR_DATA_NOT_AVAILABLE;
  EXPECT_EQ(TVKisattravailable(h(), "X"), 1);
  EXPECT_EQ(got.calls, 2);
  // An array read only through storage counts as available.
  EXPECT_EQ(TVKisattravailable(h(), "VarName"), 1);
}

TEST_F(Access, AvailabilityOfScalars) {
  EXPECT_EQ(TVKisattravailable(h(), "NumVars"), 1);
  EXPECT_EQ(TVKisattravailable(h(), "ObjVal"), 0);
  patchget("ObjCon");
  EXPECT_EQ(TVKisattravailable(h(), "ObjCon"), 1);
  EXPECT_EQ(got.first, 0);
  // A scalar is probed in the scalar form, where an array is probed with count 1.
  EXPECT_EQ(got.count, -1);
  answer = TVK_ERROR_DATA_NOT_AVAILABLE;
  EXPECT_EQ(TVKisattravailable(h(), "ObjCon"), 0);

  entry("MaxCoeff")->stat = recstat;
  EXPECT_EQ(TVKisattravailable(h(), "MaxCoeff"), 0);  // fails
  answer = 0;
  EXPECT_EQ(TVKisattravailable(h(), "MaxCoeff"), 0);  // binds nothing, no getter
  double maxcoeff = 3;
  statbind = &maxcoeff;
  EXPECT_EQ(TVKisattravailable(h(), "MaxCoeff"), 1);
  // Neither of the first two attempts bound anything, so the statistics function ran again for
  // each query.
  EXPECT_EQ(stat.calls, 3);
}

TEST_F(Access, InternalChecks) {
  // Any non-null address will do, as it is never followed. It only shows that a failed check
  // overwrites the result with null.
  AttrEntry *e = reinterpret_cast<AttrEntry *>(&xarr);
  EXPECT_EQ(checkattr(nullptr, "X", -1, -1, 0, &e), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(e, nullptr);
  // Type -1 and shape -1 skip those tests.
  EXPECT_EQ(checkattr(model, "X", -1, -1, 0, &e), 0);
  EXPECT_EQ(e, entry("X"));
  EXPECT_EQ(checkattr(model, "ObjVal", -1, -1, 0, &e), 0);
  EXPECT_EQ(checkattr(model, "ObjVal", ATTR_INT, -1, 0, &e), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(checkattr(model, "ObjVal", ATTR_DBL, ATTR_SHAPE_ARRAY, 0, &e), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  // The 1 asks for a settable attribute, and that alone refuses ObjVal here, since its type and
  // shape match.
  EXPECT_EQ(checkattr(model, "ObjVal", ATTR_DBL, ATTR_SHAPE_SCALAR, 1, &e), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  // A range may be checked without asking for an accessor.
  AttrEntry *x = entry("X");
  x->getter = nullptr;
  // The first number selects read (0) or set (1), the second whether an accessor is required.
  // Without that requirement only the indexes count, so X passes with neither getter nor storage.
  EXPECT_EQ(checkattrrange(model, x, 0, 0, 0, 5, nullptr), 0);
  EXPECT_EQ(checkattrrange(model, x, 0, 1, 0, 5, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  bindattr(model, "X", &xarr);
  EXPECT_EQ(checkattrrange(model, x, 0, 1, 0, 5, nullptr), 0);
  // A set needs a setter; bound storage alone passes the range check.
  EXPECT_EQ(checkattrrange(model, x, 1, 1, 0, 5, nullptr), 0);
  // Taking the binding away leaves X with no setter and no storage, so the same set that passed
  // above now fails.
  bindattr(model, "X", nullptr);
  model->env->message[0] = '\0';
  EXPECT_EQ(checkattrrange(model, x, 1, 1, 0, 5, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Unable to set attribute 'X'");
  EXPECT_STREQ(attrtypename(ATTR_STR), "string");
}

// The index is built on first use when a model has none.
TEST_F(Access, IndexIsBuiltOnFirstUse) {
  freeattrindex(model);
  int n = 0;
  EXPECT_EQ(TVKgetintattr(h(), "NumVars", &n), 0);
  // A fresh index binds NumVars to the count in the problem data again, so the value is still 5.
  EXPECT_EQ(n, 5);
  EXPECT_NE(model->attrindex, nullptr);
}

}  // namespace
