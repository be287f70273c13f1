// Nonlinear-constraint records: creation and its refusals, deep copies
// with renumbering, suppressed names, lists and polynomials.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../quietenv.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"

namespace {

using namespace tvk;
using NlRecords = tvktest::QuietInternalEnv;

// x3 * exp(x1) as an expression
const int32_t OPS[] = {OP_MULTIPLY, OP_VARIABLE, OP_EXP, OP_VARIABLE};
// Parents are given by index, with -1 for the root: nodes 1 and 2 hang under the multiply at 0,
// and node 3 under the exp at 2. At the variable nodes 1 and 3, DATA holds the column, 3 and 1.
const int32_t PARENTS[] = {-1, 0, 0, 2};
const double DATA[] = {0, 3, 0, 1};

// The arrays have static storage, so the pointers in the returned struct stay valid for the whole
// run; n must equal their common length.
NlConstrArgs exprargs() {
  NlConstrArgs a;
  a.n = 4;
  a.opcode = OPS;
  a.data = DATA;
  a.parent = PARENTS;
  return a;
}

TEST_F(NlRecords, CreationChecksTypeNameAndPayload) {
  NlConstr *rec = nullptr;
  std::string name255(255, 'n'), name256(256, 'n');
  ASSERT_EQ(createnlconstr(env, &rec, name255.c_str(), FT_EXP, '<', 0, 1, {}), 0);
  EXPECT_EQ(std::strlen(rec->name), 255u);
  EXPECT_EQ(rec->name, rec->savedname);
  // The call passed '<', yet the FT_EXP record comes back as an equation.
  EXPECT_EQ(rec->fsense, '=');
  freenlconstr(env, &rec);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(createnlconstr(env, &rec, name256.c_str(), FT_EXP, '<', 0, 1, {}), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(rec, nullptr);
  // The name is null and the sense valid, so the type alone causes the refusal, and rec must stay
  // null after each one.
  for (int bad : {0, 7, 8, 20, -1}) {
    EXPECT_EQ(createnlconstr(env, &rec, nullptr, bad, '=', 0, 1, {}), TVK_ERROR_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(rec, nullptr);
  }
  // Default arguments carry no terms. The two messages tell the refusals apart, since both return
  // the same status.
  NlConstrArgs nopoly;
  EXPECT_EQ(createnlconstr(env, &rec, nullptr, FT_POLY, '=', 0, 1, nopoly), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(std::strstr(TVKgeterrormsg(h), "empty polynomial function"), nullptr);
  EXPECT_EQ(createnlconstr(env, &rec, nullptr, NLTYPE_EXPR, '=', 0, -1, nopoly), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(std::strstr(TVKgeterrormsg(h), "empty nonlinear function"), nullptr);
  EXPECT_EQ(rec, nullptr);
}

TEST_F(NlRecords, SignedPowerBelowOneIsRefusedAndNotListed) {
  NlConstrList *list = nullptr;
  ASSERT_EQ(createnlconstrlist(env, &list, 0), 0);
  NlConstrArgs half;
  // 0.5 lies below the smallest accepted exponent; 1, tried next, is the boundary itself and must
  // pass.
  half.a = 0.5;
  EXPECT_EQ(appendnlconstr(env, list, "s", FT_SIGNPOW, '=', 0, 1, half), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_NE(std::strstr(TVKgeterrormsg(h), "SIGNPOW exponent should be a constant >= 1"), nullptr);
  EXPECT_EQ(list->count, 0);
  NlConstrArgs one;
  one.a = 1;
  EXPECT_EQ(appendnlconstr(env, list, "s", FT_SIGNPOW, '=', 0, 1, one), 0);
  ASSERT_EQ(list->count, 1);
  double a = 0;
  int type = 0;
  getnlconstrdata(list->items[0], &type, nullptr, nullptr, nullptr, &a, nullptr, nullptr);
  EXPECT_EQ(type, FT_SIGNPOW);
  EXPECT_EQ(a, 1);
  freenlconstrlist(env, &list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(NlRecords, CopiesRenumberAndRefuseDeletedColumns) {
  NlConstrList *list = nullptr;
  ASSERT_EQ(createnlconstrlist(env, &list, 1), 0);
  ASSERT_EQ(appendnlconstr(env, list, "e", NLTYPE_EXPR, '<', 2, -1, exprargs()), 0);
  NlConstrArgs poly;
  const double coefs[] = {1, 0, -2};
  poly.n = 3;
  poly.coefs = coefs;
  ASSERT_EQ(appendnlconstr(env, list, "p", FT_POLY, '=', 0, 1, poly), 0);
  EXPECT_EQ(list->capacity, 2);
  // Shift every column up by one, twice.
  const int32_t shift[] = {1, 2, 3, 4, 5, 6};
  // shift maps j to j + 1, so two copies in a row take the result column from 2 to 4, x3 to x5 and
  // x1 to x3. The list is full at this point, so it must grow while the source record sits in it.
  ASSERT_EQ(appendnlconstrcopy(env, list, list->items[0], shift), 0);
  ASSERT_EQ(appendnlconstrcopy(env, list, list->items[2], shift), 0);
  ASSERT_EQ(list->count, 4);
  const NlConstr *twice = list->items[3];
  EXPECT_EQ(nlconstrresvar(twice), 4);
  int n = 0, *op = nullptr, *parent = nullptr;
  double *data = nullptr;
  getexprarrays(nlconstrexpr(twice), &n, &op, &data, &parent);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(data[1], 5);  // x3 -> x5
  EXPECT_EQ(data[3], 3);  // x1 -> x3
  EXPECT_EQ(data[0], 0);  // operator nodes keep their data
  EXPECT_NE(nlconstrexpr(twice), nlconstrexpr(list->items[0]));
  EXPECT_EQ(nlconstrexpr(list->items[0])->data[1], 3);  // the source is untouched
  // A polynomial copy is deep and keeps its coefficients.
  ASSERT_EQ(appendnlconstrcopy(env, list, list->items[1], shift), 0);
  NlPoly *p = nlconstrpoly(list->items[4]);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, nlconstrpoly(list->items[1]));
  EXPECT_EQ(p->coefs[2], -2);
  EXPECT_EQ(p->nstat, -1);
  EXPECT_EQ(nlconstrargvar(list->items[4]), 2);
  // A map that deletes a column the record uses is refused; the list stays.
  const int32_t dropx1[] = {0, -1, 1, 2, 3, 4};
  // Entry 1 of the map is -1, which deletes x1. The expression uses x1 inside exp and the
  // polynomial has it as its argument, so neither copy may reach the list.
  EXPECT_EQ(appendnlconstrcopy(env, list, list->items[0], dropx1), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(appendnlconstrcopy(env, list, list->items[1], dropx1), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(list->count, 5);
  freenlconstrlist(env, &list);
}

TEST_F(NlRecords, SuppressedNamesAreNotCopiedAndNamesPrintSafely) {
  NlConstr *rec = nullptr, *copy = nullptr;
  ASSERT_EQ(createnlconstr(env, &rec, "a b:c", FT_LOG, '=', 0, 1, {}), 0);
  char buffer[256];
  formatnlconstrname(rec, buffer);
  EXPECT_STREQ(buffer, "a_b_c");
  // Only name is cleared; savedname still holds the text. The copy must therefore go by name, or
  // the suppressed text would reappear in it.
  rec->name = nullptr;  // names suppressed
  formatnlconstrname(rec, buffer);
  EXPECT_STREQ(buffer, "");
  ASSERT_EQ(copynlconstr(env, &copy, rec, nullptr), 0);
  EXPECT_EQ(copy->name, nullptr);
  EXPECT_EQ(copy->savedname, nullptr);  // restoring names cannot bring it back
  freenlconstr(env, &copy);
  freenlconstr(env, &rec);
}

TEST_F(NlRecords, ConversionToAFunctionDropsTheExpression) {
  NlConstr *rec = nullptr;
  ASSERT_EQ(createnlconstr(env, &rec, nullptr, NLTYPE_EXPR, '>', 0, -1, exprargs()), 0);
  EXPECT_EQ(nlconstrisexpr(rec), 1);
  // Column 4 becomes the argument and 2.5 the parameter. The sense '>' survives the conversion,
  // whereas creating an FT_EXP record with '<' stores '='.
  convertnlconstrtofunc(env, rec, FT_POW, 4, 2.5);
  EXPECT_EQ(nlconstrisexpr(rec), 0);
  EXPECT_EQ(nlconstrexpr(rec), nullptr);
  double a = 0;
  int arg = -1;
  char sense = 0;
  getnlconstrdata(rec, nullptr, &sense, nullptr, &arg, &a, nullptr, nullptr);
  EXPECT_EQ(a, 2.5);
  EXPECT_EQ(arg, 4);
  EXPECT_EQ(sense, '>');
  freenlconstr(env, &rec);
}

}  // namespace
