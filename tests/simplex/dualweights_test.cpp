// The dual steepest-edge weights along whole dual solves: with exact
// initial norms every weight must stay the squared norm of its row of the
// basis inverse, whatever updates, bound flips and refactorisations the
// run makes. The simplex callback compares them with norms taken from the
// live factor at every iteration, so a fault in the weight update, in the
// second vector of the entering column's solve or in the renumbering of
// the weights at a refactorisation shows as a mismatch during the run, in
// double and in binary128 arithmetic.
#include <cstring>

#include "dualfixture.h"
#include "model/callback.h"
#include "simplex/dualwork.h"

using namespace tvktest;

namespace {

struct WeightWatch {
  int checks = 0;    // callbacks that compared the weights
  int afterupd = 0;  // of those, with updates on the factor
  int precision = -1;
  double worst = 0;  // largest relative difference seen
  int worstiter = -1;
};

// Squared norm of row p of the basis inverse from the live factor.
template <class T> double rownorm2(tvk::LuFactorT<T> *f, int p) {
  int m = f->dim;
  std::vector<int> ind1(m), ind2(m);
  std::vector<T> val1(m, T(0)), val2(m, T(0));
  tvk::SparseVecT<T> in{1, ind1.data(), val1.data()}, out{0, ind2.data(), val2.data()};
  in.ind[0] = p;
  in.val[0] = T(1);
  tvk::btran(f, &in, &out, nullptr);
  T s = 0;
  int n = out.count < 0 ? m : out.count;
  for (int t = 0; t < n; t++) s += out.val[t] * out.val[t];
  return tvk::Scalar<T>::todouble(s);
}

template <class T> void compareweights(tvk::LpWork *lp, WeightWatch *w) {
  tvk::LuFactorT<T> *f = tvk::lpfactor<T>(lp);
  tvk::DualPricingT<T> *dp = tvk::lpdualpricing<T>(lp);
  if (!f || !dp || f->dim != lp->m || lp->pricemode != 1) return;
  for (int p = 0; p < lp->m; p++) {
    double exact = rownorm2(f, p);
    double have = tvk::Scalar<T>::todouble(dp->weight[p]);
    double rel = std::fabs(have - exact) / exact;
    if (rel > w->worst) {
      w->worst = rel;
      w->worstiter = static_cast<int>(lp->runiters);
    }
  }
  w->checks++;
  w->afterupd += f->updatecount > 0;
  w->precision = lp->precision;
}

int watchweights(TVKmodel *hm, void *, int where, void *usrdata) {
  auto *w = static_cast<WeightWatch *>(usrdata);
  tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(hm)->lpwork;
  if (where != 2 || !lp) return 0;
  if (lp->precision == 0) compareweights<double>(lp, w);
  else compareweights<tvk::quad>(lp, w);
  return 0;
}

}  // namespace

// The update formula subtracts two terms of the size of the leaving row's
// norm, so a row of the inverse that nearly coincides with the leaving one
// keeps the rounding of that norm (bore3d loses a few percent that way on
// one weight); the instances here stay far from that.
TEST_F(DualTest, SteepestEdgeWeightsStayTheRowNormsOfTheInverse) {
  if (shareddata().empty()) GTEST_SKIP() << "Netlib data not found";
  auto opt = netliboptima();
  for (int quad = 0; quad <= 1; quad++) {
    for (const char *name : {"adlittle", "sc105", "boeing2", "share2b", "kb2", "israel", "blend"}) {
      SCOPED_TRACE(std::string(name) + (quad ? " binary128" : " double"));
      tvk::Model *model = read(shareddata() + "/netlib/" + name + ".mps.gz");
      ASSERT_NE(model, nullptr);
      model->env->OutputFlag = 0;
      // Steepest edge with exact initial norms throughout.
      model->env->SimplexPricing = 1;
      model->env->Quad = quad;
      WeightWatch w;
      ASSERT_EQ(tvk::installcb(model->env, model, watchweights, nullptr, &w, 0, tvk::CB_MASK_ALL), 0);
      Solution s = solvedual(model);
      ASSERT_EQ(s.status, 2);
      EXPECT_NEAR(s.obj, opt[name], 1e-9 * std::max(1.0, std::fabs(opt[name])));
      EXPECT_EQ(w.precision, quad);
      // Most comparisons came between refactorisations.
      EXPECT_GT(w.afterupd, w.checks / 2);
      EXPECT_LE(w.worst, 1e-5) << "at iteration " << w.worstiter << " of " << w.checks << " checks";
      TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    }
  }
}
