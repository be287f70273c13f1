// Names as a host sees them: the name setters under IgnoreNames, and the
// lookup by name of elements that the update appends.
#include <string>
#include <vector>

#include "hostmodel.h"

namespace {

using Names = ModelHost;

// While IgnoreNames is on every name setter accepts the call and changes
// nothing, for each kind of element that carries a name.
TEST_F(Names, IgnoreNamesLeavesEveryKindOfNameAlone) {
  loadlp();
  const int x[] = {0, 1};
  const double one[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(model, 0, nullptr, nullptr, 1, x, x + 1, one, '<', 1, "q"), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(model, "g", 0, 1), 0);
  ASSERT_EQ(update(), 0) << msg();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "IgnoreNames", 1), 0);
  const char *attrs[] = {"VarName", "ConstrName", "QCName", "GenConstrName"};
  for (const char *attr : attrs) {
    SCOPED_TRACE(attr);
    EXPECT_EQ(TVKsetstrattrelement(model, attr, 0, "renamed"), 0);
  }
  EXPECT_EQ(TVKsetstrattr(model, "ModelName", "renamed"), 0);
  EXPECT_FALSE(queued());
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(strs("VarName")[0], "x0");
  EXPECT_EQ(strs("ConstrName")[0], "r0");
  EXPECT_EQ(strs("QCName"), (std::vector<std::string>{"q"}));
  EXPECT_EQ(strs("GenConstrName"), (std::vector<std::string>{"g"}));
  int found = -1;
  EXPECT_EQ(TVKgetqconstrbyname(model, "renamed", &found), 0);
  EXPECT_EQ(found, -1);
}

// A range constraint brings a range variable; once a lookup has indexed
// the names, both the row and its range variable are found by name after
// the update, in either update mode and whether or not columns come too.
TEST_F(Names, RangeVariablesAreFoundByNameAfterTheUpdate) {
  eachmode("a column", [&] { loadlp(); }, [&](bool with) {
    int found = -1;
    ASSERT_EQ(TVKgetvarbyname(model, "x2", &found), 0);
    EXPECT_EQ(found, 2);
    ASSERT_EQ(TVKgetconstrbyname(model, "r2", &found), 0);
    EXPECT_EQ(found, 2);
    const int x01[] = {0, 1};
    const double ones[] = {1, 1};
    if (with) {
      ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', "y"), 0);
    }
    ASSERT_EQ(TVKaddrangeconstr(model, 2, x01, ones, 2, 5, "c1"), 0);
    ASSERT_EQ(update(), 0) << msg();
    int rangevar = with ? 4 : 3;
    ASSERT_EQ(strs("VarName")[static_cast<size_t>(rangevar)], "Rgc1");
    EXPECT_EQ(TVKgetvarbyname(model, "Rgc1", &found), 0);
    EXPECT_EQ(found, rangevar);
    EXPECT_EQ(TVKgetconstrbyname(model, "c1", &found), 0);
    EXPECT_EQ(found, 3);
    EXPECT_EQ(TVKgetvarbyname(model, "x2", &found), 0);
    EXPECT_EQ(found, 2);
    if (with) {
      EXPECT_EQ(TVKgetvarbyname(model, "y", &found), 0);
      EXPECT_EQ(found, 3);
    }
  });
}

}  // namespace
