// A small model built through the public calls, for tests of the routines
// that rewrite quadratic parts of a presolved model, with readers of its
// linear rows, SOS constraints and objective as the problem data hold them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "../quietenv.h"
#include "torvek_c.h"

namespace tvktest {

struct Col {
  double lb, ub;
  char type;
  double obj = 0.0;
};

struct QFormModel : QuietInternalEnv {
  TVKmodel *mh = nullptr;
  tvk::Model *model = nullptr;

  void build(const std::vector<Col> &cols, int sense = 1) {
    std::vector<double> lb, ub, obj;
    std::string types;
    for (const Col &c : cols) {
      lb.push_back(c.lb);
      ub.push_back(c.ub);
      obj.push_back(c.obj);
      types.push_back(c.type);
    }
    ASSERT_EQ(TVKnewmodel(h, &mh, "q", static_cast<int>(cols.size()), obj.data(), lb.data(), ub.data(),
                          types.data(), nullptr),
              0);
    ASSERT_EQ(TVKsetintattr(mh, "ModelSense", sense), 0);
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    model = reinterpret_cast<tvk::Model *>(mh);
  }
  void TearDown() override {
    if (mh) TVKfreemodel(mh);
    mh = nullptr;
    model = nullptr;
    QuietInternalEnv::TearDown();
  }
  tvk::ProblemData *pd() const { return model->pdata; }
  tvk::Env *menv() const { return model->env; }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    ASSERT_EQ(TVKaddconstr(mh, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
  }
  void update() { ASSERT_EQ(TVKupdatemodel(mh), 0); }
  void setparam(const char *name, int v) { ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), name, v), 0); }
  void setparam(const char *name, double v) { ASSERT_EQ(TVKsetdblparam(TVKgetenv(mh), name, v), 0); }

  // Whether x satisfies every linear row of the model within tol.
  bool rowsfeasible(const std::vector<double> &x, double tol = 1e-9) const {
    const tvk::ProblemData *p = pd();
    const tvk::RowMatrix *rm = nullptr;
    EXPECT_EQ(tvk::getrowmatrix(model->env, model->pdata, &rm), 0);
    for (int r = 0; r < p->numconstrs; r++) {
      double a = 0.0;
      for (int64_t k = rm->rowbeg[r]; k < rm->rowend[r]; k++) a += rm->rowval[k] * x[rm->rowind[k]];
      char s = p->sense[r];
      if (s == '>' && p->gtmarker != 0) s = '<';  // stored negated
      if (s == '<' && a > p->rhs[r] + tol) return false;
      if (s == '>' && a < p->rhs[r] - tol) return false;
      if (s == '=' && std::fabs(a - p->rhs[r]) > tol) return false;
    }
    return true;
  }
  bool boundsfeasible(const std::vector<double> &x, double tol = 1e-9) const {
    for (int j = 0; j < pd()->numvars; j++)
      if (x[j] < pd()->lb[j] - tol || x[j] > pd()->ub[j] + tol) return false;
    return true;
  }
  // Every SOS1 constraint has at most one non-zero member.
  bool sosfeasible(const std::vector<double> &x) const {
    const tvk::ProblemData *p = pd();
    for (int s = 0; s < p->numsos; s++) {
      int nz = 0;
      for (int k = p->sosbeg[s]; k < p->sosbeg[s + 1]; k++) nz += x[p->sosind[k]] != 0.0;
      if (nz > 1) return false;
    }
    return true;
  }
  // The objective in the stored (minimisation) form.
  double storedobj(const std::vector<double> &x) const {
    const tvk::ProblemData *p = pd();
    double v = p->objcon;
    for (int j = 0; j < p->numvars; j++) v += p->obj[j] * x[j];
    for (int t = 0; t < p->numqnz; t++) v += 0.5 * p->qval[t] * x[p->qrow[t]] * x[p->qcol[t]];
    return v;
  }
};

}  // namespace tvktest
