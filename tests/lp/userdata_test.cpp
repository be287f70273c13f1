// Bounds, objective, right-hand sides and tags read back in user terms from
// problem data held in solver form.
#include <gtest/gtest.h>

#include <vector>

#include "../env/modelfixture.h"
#include "lp/userdata.h"
#include "model/warmstart.h"

using namespace tvk;

namespace {

struct UserData : DataModel {
  using Reader = void (*)(Model *, int, int, const int *, double *);
  std::vector<double> read(Reader f, int n, int first = 0, int count = -1, const int *list = nullptr) {
    std::vector<double> v(n, -777);
    f(model, first, count, list, v.data());
    return v;
  }
  void columns(int n) {
    pd->numvars = n;
    pd->boundstate = arr<char>({0, 0, 0});
  }
};

TEST_F(UserData, FlippedColumnsReadTheUsersBounds) {
  // x0 in (-inf, 4] with objective 3 is held flipped: -x0 in [-4, inf) with
  // objective -3; x1 in [1, 2] with objective 5 is held as given.
  columns(2);
  pd->colflipped = 1;
  pd->boundstate[0] = 1;
  pd->lb = arr<double>({-4, 1});
  pd->ub = arr<double>({1e30, 2});
  pd->obj = arr<double>({-3, 5});
  EXPECT_EQ(read(getvarlbs, 2), (std::vector<double>{-1e100, 1}));
  EXPECT_EQ(read(getvarubs, 2), (std::vector<double>{4, 2}));
  EXPECT_EQ(read(getobjcoeffs, 2), (std::vector<double>{3, 5}));

  // The same bound-state byte while no column is flipped: stored as given.
  pd->colflipped = -1;
  pd->lb[0] = -1e30;
  pd->ub[0] = 4;
  pd->obj[0] = 3;
  EXPECT_EQ(read(getvarlbs, 2), (std::vector<double>{-1e100, 1}));
  EXPECT_EQ(read(getvarubs, 2), (std::vector<double>{4, 2}));
  EXPECT_EQ(read(getobjcoeffs, 2), (std::vector<double>{3, 5}));
}

TEST_F(UserData, ScaledMaximisationReadsUnscaledUserValues) {
  // User model: maximise 3 x0 - 2 x1, x0 in [1, 6], x1 in (-inf, 10];
  // r0: ... <= 12, r1: ... >= 5, r2: ... <= inf, r3: ... >= -inf.
  // Column factors c = (2, 0.5), row factors r = (4, 0.25, 4, 4), objective
  // factor 8; held values are x / c, minimisation objective x o x c, and
  // right-hand sides (negated for '>') x r, infinite ones untouched.
  columns(2);
  pd->modelsense = -1;
  pd->numconstrs = 4;
  pd->colscale = arr<double>({2, 0.5});
  pd->rowscale = arr<double>({4, 0.25, 4, 4});
  pd->objscale = 8;
  pd->lb = arr<double>({0.5, -1e30});
  pd->ub = arr<double>({3, 20});
  pd->obj = arr<double>({-48, 8});
  pd->sense = arr<char>({'<', '>', '<', '>'});
  pd->rhs = arr<double>({48, -1.25, 1e30, 1e30});
  EXPECT_EQ(read(getvarlbs, 2), (std::vector<double>{1, -1e100}));
  EXPECT_EQ(read(getvarubs, 2), (std::vector<double>{6, 10}));
  EXPECT_EQ(read(getobjcoeffs, 2), (std::vector<double>{3, -2}));
  EXPECT_EQ(read(getrhs, 4), (std::vector<double>{12, 5, 1e30, -1e30}));
  int list[] = {3, 1};
  EXPECT_EQ(read(getrhs, 2, 0, 2, list), (std::vector<double>{-1e30, 5}));
  EXPECT_EQ(read(getvarubs, 1, 1, 1), (std::vector<double>{10}));
}

TEST_F(UserData, UnscaledDataNeedsOnlyTheSignsRestored) {
  loadsample();  // a maximisation with a '>' row held negated
  EXPECT_EQ(read(getobjcoeffs, 3), (std::vector<double>{1, -2, 3}));
  EXPECT_EQ(read(getrhs, 2), (std::vector<double>{1, 6}));
  EXPECT_EQ(read(getvarlbs, 3), (std::vector<double>{0, -2, -1e100}));
  EXPECT_EQ(read(getvarubs, 3), (std::vector<double>{1, 5, 8}));
  // Bounds beyond the infinity parameter count as infinite.
  model->env->TORV_PAR_INFBOUND = 4;
  EXPECT_EQ(read(getvarubs, 3), (std::vector<double>{1, 1e100, 1e100}));
  EXPECT_EQ(read(getvarlbs, 3), (std::vector<double>{0, -2, -1e100}));
}

TEST_F(UserData, PiecewiseLinearColumnsHaveNoLinearCoefficient) {
  loadsample();
  pd->pwlcount = arr<int32_t>({0, 3, 0});
  EXPECT_EQ(read(getobjcoeffs, 3), (std::vector<double>{1, 0, 3}));
}

TEST_F(UserData, CountZeroWritesNothing) {
  loadsample();
  EXPECT_EQ(read(getvarlbs, 2, 1, 0), (std::vector<double>{-777, -777}));
  EXPECT_EQ(read(getrhs, 2, 0, 0), (std::vector<double>{-777, -777}));
}

TEST_F(UserData, TagsAreSharedNotCopied) {
  loadsample();
  char *v[3] = {}, *c[2] = {reinterpret_cast<char *>(1), reinterpret_cast<char *>(1)}, *q[1] = {};
  getvtags(model, 0, -1, nullptr, v);
  EXPECT_EQ(v[0], pd->vartags[0]);
  EXPECT_EQ(v[1], nullptr);
  EXPECT_EQ(v[2], pd->vartags[2]);
  getctags(model, 0, -1, nullptr, c);  // no constraint tags kept
  EXPECT_EQ(c[0], nullptr);
  EXPECT_EQ(c[1], nullptr);
  int list[] = {0};
  getqctags(model, 0, 1, list, q);
  EXPECT_EQ(q[0], pd->qconstrtags[0]);
}

TEST_F(UserData, WarmStartVectorsOfStartKinds) {
  loadsample();
  EXPECT_EQ(haswarmstartvec(model), 0);
  WarmStart *ws = model->warmstart = envzalloc<WarmStart>(model->env, 1);
  ws->count = 5;
  ws->start = arr<double>({0, 0, 0, 0, 0});
  int expected[] = {0, 0, 1, 1, 1};
  for (int kind = 0; kind <= 4; kind++) {
    ws->startkind = kind;
    EXPECT_EQ(haswarmstartvec(model), expected[kind]) << kind;
  }
  ws->count = -5;  // stale
  EXPECT_EQ(haswarmstartvec(model), 0);
}

}  // namespace
