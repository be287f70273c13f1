// Steps, trial complementarity and the move of the iterate on one
// second-order cone held alone in a hand-built record (identity scaling,
// so the scaled point is the point itself).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/barstep.h"
#include "barrier/barwork.h"
#include "runtime/quad.h"

using namespace tvk;

namespace {

struct OneCone {
  static constexpr int K = 3;
  std::vector<int> beg{0, K}, of{0, 0, 0};
  std::vector<quad> eta{1}, f{1, 0, 0}, lambda{2, 0.5, 0.3}, work1 = std::vector<quad>(K, 0);
  std::vector<double> x{2, 0.5, 0.3}, z{2, 0.5, 0.3}, lb{-1e30, -1e30, -1e30};
  std::vector<double> zeros[12];
  std::vector<double> cdx{-1, 1, 0}, cdz{0.2, -0.1, 0.1}, cdxc{0, 0, 0}, cdzc{0, 0, 0}, pnew{0, 0, 0}, dnew{0, 0, 0};
  std::vector<unsigned char> type{0, 0, 0};
  BarrierWork w{};
  OneCone() {
    for (auto &v : zeros) v.assign(K, 0);
    w.ncones = 1;
    w.nconecols = K;
    w.cols = K;
    w.rows = 0;
    w.nu = 1;
    w.conebeg = beg.data();
    w.coneof = of.data();
    w.conescal = eta.data();
    w.conew = f.data();
    w.conelambda = lambda.data();
    w.conework1 = work1.data();
    w.conedx = cdx.data();
    w.conedz = cdz.data();
    w.conedxc = cdxc.data();
    w.conedzc = cdzc.data();
    w.conepnew = pnew.data();
    w.conednew = dnew.data();
    w.x = x.data();
    w.z = z.data();
    w.lb = lb.data();
    w.boundtype = type.data();
    double **arrays[] = {&w.dx, &w.dxc, &w.dz, &w.dzc, &w.dw, &w.dwc, &w.dv, &w.dvc, &w.dsc, &w.dscc, &w.dzcone,
                         &w.dzconec};
    for (int i = 0; i < 12; i++) *arrays[i] = zeros[i].data();
    static double none[K] = {};
    w.sc = w.zc = w.w = w.v = w.y = w.dy = none;
    w.tau = 1;
  }
};

double det(const std::vector<double> &v) { return v[0] * v[0] - v[1] * v[1] - v[2] * v[2]; }

TEST(ConeSteps, PrimalStepStopsOnTheConeBoundary) {
  OneCone c;
  double p = -1, d = -1;
  steptoboundary(nullptr, &c.w, &p, &d, nullptr, 0);
  // (2 - a)^2 - (0.5 + a)^2 - 0.3^2 = 3.66 - 5a: the boundary at a = 0.732.
  EXPECT_NEAR(p, 0.732, 1e-9);
  EXPECT_LE(p, 0.732);
  EXPECT_EQ(d, 1.001);  // the dual direction stays inside the cone
}

TEST(ConeSteps, TrialMuIsTheConeProductAfterTheSteps) {
  OneCone c;
  const double ap = 0.5, ad = 0.7;
  double sum = 0;
  for (int i = 0; i < OneCone::K; i++)
    sum += (static_cast<double>(c.lambda[i]) + ap * c.cdx[i]) * (static_cast<double>(c.lambda[i]) + ad * c.cdz[i]);
  const double mu = trialmu(&c.w, c.w.dx, c.w.dz, c.w.dw, c.w.dv, c.w.dsc, c.w.dzcone, 0, 0, ap, ad, c.cdx.data(),
                            c.cdz.data());
  EXPECT_NEAR(mu, sum, 1e-14);  // kappa = 0 and nu = 1
}

TEST(ConeSteps, MoveAlongTheBoundaryStepStaysInsideTheCone) {
  OneCone c;
  double p, d;
  steptoboundary(nullptr, &c.w, &p, &d, nullptr, 0);
  takestep(&c.w, c.w.dx, c.w.dy, c.w.dz, c.w.dw, c.w.dv, c.w.dsc, c.w.dzcone, 0, 0, 0, p, d, c.cdx.data(),
           c.cdz.data());
  EXPECT_GT(c.x[0], 0);
  EXPECT_GT(c.z[0], 0);
  EXPECT_GT(det(c.x), 0);
  EXPECT_GT(det(c.z), 0);
  // The primal point moved toward the boundary by a damped step.
  const double moved = 2 - c.x[0];
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, p);
  EXPECT_NEAR(c.x[1] - 0.5, moved, 1e-9);
}

}  // namespace
