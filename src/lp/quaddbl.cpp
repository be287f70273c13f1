// The dispatchers of the double and binary128 instances.
#include "lp/quaddbl.h"

#include "factor/factor.h"
#include "env/errors.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/variants.h"
#include "model/model.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

namespace {

const LpInstanceHooks *hooks = nullptr;

bool quadrecord(const Model *model) { return model->lpwork->precision != 0; }

template <class T> void writeduals(LpWork *lp, const double *rc, const double *pi) {
  T *dj = lpvecs<T>(lp).dj;
  double s = lp->objscale;
  for (int j = 0; j < lp->n; j++) dj[j] = Scalar<T>::fromdouble(s * (lp->colscale ? lp->colscale[j] : 1.0) * rc[j]);
  for (int i = 0; i < lp->m; i++)
    dj[lp->n + i] = Scalar<T>::fromdouble(s * pi[i] / (lp->rowscale ? lp->rowscale[i] : 1.0));
}

}  // namespace

void setlpinstancehooks(const LpInstanceHooks *h) { hooks = h; }

const int32_t *getbasishead(const LpWork *lp) {
  if (!lp) return nullptr;
  if (lp->lufactor) return lubasishead(lp->lufactor);
  if (lp->lufactorquad) return lubasishead(lp->lufactorquad);
  return nullptr;
}

int getfactorupdates(const LpWork *lp) {
  if (!lp) return -1;
  if (lp->lufactor) return luupdatecount(lp->lufactor);
  if (lp->lufactorquad) return luupdatecount(lp->lufactorquad);
  return -1;
}

int getfactorstate(const LpWork *lp) {
  if (!lp) return 0;
  if (lp->lufactor) return lusharemode(lp->lufactor);
  if (lp->lufactorquad) return lusharemode(lp->lufactorquad);
  return 0;
}

int getfactorfresh(const LpWork *lp) {
  if (!lp) return -1;
  if (lp->lufactor) return lufresh(lp->lufactor);
  if (lp->lufactorquad) return lufresh(lp->lufactorquad);
  return -1;
}

void setslackstart(LpWork *lp, int mark) {
  if (lp->precision == 0) {
    if (lp->lufactor) lusetslackstart(lp->lufactor, mark);
  } else if (lp->lufactorquad) {
    lusetslackstart(lp->lufactorquad, mark);
  }
}

int runprimalsimplex(Model *model, WorkCounter *work) {
  if (hooks && hooks->primalsimplex) return hooks->primalsimplex(model, work);
  return quadrecord(model) ? primalsimplex<quad>(model, work) : primalsimplex<double>(model, work);
}

int rundualsimplex(Model *model, WorkCounter *work) {
  if (hooks && hooks->dualsimplex) return hooks->dualsimplex(model, work);
  return quadrecord(model) ? dualsimplex<quad>(model, work) : dualsimplex<double>(model, work);
}

int runsifting(Model *model, WorkCounter *work) {
  if (hooks && hooks->sifting) return hooks->sifting(model, work);
  return quadrecord(model) ? siftingsolve<quad>(model, work) : siftingsolve<double>(model, work);
}

int runpwlsimplex(Model *model, WorkCounter *work) {
  return quadrecord(model) ? pwlsimplex<quad>(model, work) : pwlsimplex<double>(model, work);
}

int runqpsimplex(Model *model, WorkCounter *work) {
  return quadrecord(model) ? qpsimplex<quad>(model, work) : qpsimplex<double>(model, work);
}

int setupdualstart(Model *model, const int32_t *basisstatus, WorkCounter *work) {
  return quadrecord(model) ? dualstart<quad>(model, basisstatus, work) : dualstart<double>(model, basisstatus, work);
}

int initlufactor(LpWork *lp) {
  if (hooks && hooks->setuplufactor) return hooks->setuplufactor(lp);
  return lp->precision != 0 ? setuplufactor<quad>(lp) : setuplufactor<double>(lp);
}

void setlpduals(LpWork *lp, const double *rc, const double *pi) {
  if (lp->precision != 0)
    writeduals<quad>(lp, rc, pi);
  else
    writeduals<double>(lp, rc, pi);
}

void setupdatelimit(LpWork *lp) {
  if (lp->precision != 0)
    lowerupdatelimit<quad>(lp);
  else
    lowerupdatelimit<double>(lp);
}

int computekappa(Model *model, double *kappa, WorkCounter *work) {
  if (!model) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (!model->pdata || !model->lpwork || model->lpwork->badindex != -1) return datanotavailable(model);
  if (hooks && hooks->computekappa) return hooks->computekappa(model, kappa, work);
  const LpWork *lp = model->lpwork;
  if (!lp->lufactor && !lp->lufactorquad) return datanotavailable(model);
  return quadrecord(model) ? basiskappa<quad>(model, kappa, work) : basiskappa<double>(model, kappa, work);
}

}  // namespace tvk
