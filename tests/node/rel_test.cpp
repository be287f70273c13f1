#include <gtest/gtest.h>

#include "mip/relaxlp.h"
#include "nodefixture.h"

using namespace tvk;

// The LP methods of a relaxation for solves without and with a basis.
TEST(RelaxMethods, ByKindParametersAndSize) {
  const int LP = 0, QCP = 1, QP = 2, DISC = 4;
  struct Case {
    int flags, method, nodemethod, conc, threads;
    int64_t nz;
    int rows, cols;
    int cold, coldconc, warm, warmconc;
  } cases[] = {
      // Pure QCP: barrier both ways.
      {QCP, 1, 0, -1, 0, 10, 1, 1, 2, -1, 2, -1},
      // QP.
      {QP | DISC, 0, -1, -1, 0, 10, 1, 1, 0, -1, 1, -1},
      {QP | DISC, 5, 2, -1, 0, 10, 1, 1, 1, -1, 2, -1},
      {QP | DISC, 3, 0, 3, 0, 10, 1, 1, 1, -1, 0, -1},
      {QP | DISC, -1, 2, -1, 0, 10, 1, 1, 2, -1, 2, -1},
      {QP | DISC, -1, -1, -1, 0, 10, 1, 1, 1, -1, 1, -1},
      {QP, -1, -1, -1, 0, 10, 1, 1, 2, -1, 1, -1},
      // LP with a concurrent Method and one thread: dual simplex.
      {LP, 3, -1, -1, 1, 10, 1, 1, 1, -1, 1, -1},
      {LP, 4, 5, -1, 1, 10, 1, 1, 1, -1, 1, -1},
      {LP, 5, 0, -1, 1, 10, 1, 1, 1, -1, 0, -1},
      // LP, automatic Method, by size.
      {LP, -1, -1, 2, 0, 1000, 10, 10, 1, -1, 1, -1},
      {LP, -1, -1, 2, 0, 100000, 1000, 10000, 4, 3, 1, -1},
      {LP, -1, -1, 2, 0, 99999, 1000, 10000, 1, -1, 1, -1},
      {LP, -1, -1, 2, 0, 600000, 5000, 15000, 4, 3, 1, -1},
      {LP, -1, -1, 2, 0, 600000, 5000, 25000, 4, 2, 1, -1},
      {LP, -1, -1, 2, 0, 600000, 999, 25000, 1, -1, 1, -1},
      {LP, -1, -1, 2, 0, 600000, 5000, 9999, 1, -1, 1, -1},
      // LP, a given Method with its concurrent setting; warm from NodeMethod.
      {LP, 2, 3, 1, 0, 10, 1, 1, 2, 1, 1, -1},
      {LP, 3, 3, 1, 4, 10, 1, 1, 3, 1, 3, -1},
      {LP, 0, 5, -1, 4, 10, 1, 1, 0, -1, 4, 3},
      {LP, 0, 4, -1, 4, 10, 1, 1, 0, -1, 4, -1},
      {LP, 0, 4, -1, 1, 10, 1, 1, 0, -1, 1, -1},
      {LP, 1, 2, -1, 0, 10, 1, 1, 1, -1, 2, -1},
  };
  int k = 0;
  for (const Case &c : cases) {
    RelaxMethodInputs in{c.flags, c.method, c.nodemethod, c.conc, c.threads, c.nz, c.rows, c.cols};
    MipRelax r{};
    chooserelaxmethods(in, &r);
    EXPECT_EQ(r.coldmethod, c.cold) << "case " << k;
    EXPECT_EQ(r.coldconc, c.coldconc) << "case " << k;
    EXPECT_EQ(r.warmmethod, c.warm) << "case " << k;
    EXPECT_EQ(r.warmconc, c.warmconc) << "case " << k;
    k++;
  }
}

TEST_F(NodeTest, FreeRelaxIgnoresNull) {
  setup("B", {0}, {1});
  MipRelax *r = nullptr;
  freerelax(E(mip), &r);
  freerelax(E(mip), nullptr);
  EXPECT_EQ(r, nullptr);
}
