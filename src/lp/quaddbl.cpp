// The dispatchers of the double and binary128 instances.
#include "lp/quaddbl.h"

#include "factor/factor.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/variants.h"
#include "model/model.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Shared by the whole process and stored as a pointer, so the table must outlive its use. A null
// table or a null entry means the built-in routine runs.
const LpInstanceHooks *hooks = nullptr;

// Reads the record without a test, so callers must know that the model has one.
bool quadrecord(const Model *model) { return model->lpwork->precision != 0; }

// Brings reduced costs and row duals into the record's scaling, columns first and rows after them
// from index n. With objscale 2, a column scale of 0.5 turns a reduced cost of 3 into 3, and a row
// scale of 4 turns a dual of 6 into 3. The product is formed in double and only then converted to
// T.
template <class T> void writeduals(LpWork *lp, const double *rc, const double *pi) {
  T *dj = lpvecs<T>(lp).dj;
  double s = lp->objscale;
  for (int j = 0; j < lp->n; j++) dj[j] = Scalar<T>::fromdouble(s * (lp->colscale ? lp->colscale[j] : 1.0) * rc[j]);
  for (int i = 0; i < lp->m; i++)
    dj[lp->n + i] = Scalar<T>::fromdouble(s * pi[i] / (lp->rowscale ? lp->rowscale[i] : 1.0));
}

}  // namespace

// Passing null goes back to the built-in routines.
void setlpinstancehooks(const LpInstanceHooks *h) { hooks = h; }

// Chooses by which factorisation exists, not by the record's precision, and the double one wins if
// both do.
const int32_t *getbasishead(const LpWork *lp) {
  if (!lp) return nullptr;
  if (lp->lufactor) return lubasishead(lp->lufactor);
  if (lp->lufactorquad) return lubasishead(lp->lufactorquad);
  return nullptr;
}

// -1 means no factorisation, which keeps it apart from a fresh one with 0 updates.
int getfactorupdates(const LpWork *lp) {
  if (!lp) return -1;
  if (lp->lufactor) return luupdatecount(lp->lufactor);
  if (lp->lufactorquad) return luupdatecount(lp->lufactorquad);
  return -1;
}

// Unlike its neighbours, this returns 0 and not -1 when there is no factorisation.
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

// Here the record's precision decides, so a factorisation of the other precision is left alone.
// Without a matching one the mark is dropped.
void setslackstart(LpWork *lp, int mark) {
  if (lp->precision == 0) {
    if (lp->lufactor) lusetslackstart(lp->lufactor, mark);
  } else if (lp->lufactorquad) {
    lusetslackstart(lp->lufactorquad, mark);
  }
}

// A hook takes precedence over either precision; otherwise the record decides which instance runs.
int runprimalsimplex(Model *model, WorkCounter *work) {
  if (hooks && hooks->primalsimplex) return hooks->primalsimplex(model, work);
  return quadrecord(model) ? primalsimplex<quad>(model, work) : primalsimplex<double>(model, work);
}

namespace {

// An infeasibility the dual simplex reports in double without a
// certificate that proves it goes on in binary128, whose ratio test and
// multipliers are free of the rounding that hid a breakpoint, while Quad
// is automatic. (Handing it to the primal instead lets the primal's own
// troubles with such a basis decide, a ray of an infeasible LP among them.)
// In binary128, or where binary128 is not open, the primal simplex
// decides with a proof of its own. Once the solve has met two verdicts
// without a proof (the primal's phase one counts as well), handing the
// basis back and forth would only end at the switch limit, and neither
// verdict is one: the LP ends in numerical trouble. A sound proof decides
// at any point.
int confirmdualinfeasible(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  // Only an infeasible status that rests on a proof row is examined. Crossed bounds, shown by
  // badindex of 0 or more, are a proof in themselves.
  if (!lp || lp->status != 3 || lp->badindex >= 0 || lp->proofrow < 0) return 0;
  bool quad = quadrecord(model), widen = !quad && model->env && model->env->Quad == -1;
  int rc = quad ? lpinst::dualfarkassound<tvk::quad>(model, work) : lpinst::dualfarkassound<double>(model, work);
  // Only the answer 1 sends the verdict on to another method. With 0 the status stands, and other
  // codes go back to rundualsimplex as its result.
  if (rc != 1) return rc;
  // getfarkas takes a row of 0 or more as a dual proof, so the rejected row has to be cleared.
  lp->proofrow = -1;
  // Once unprovedinf is 2 the exchange ends. Starting from 0 and counting only here, the first two
  // unproved verdicts switch to the primal and the third ends as numerical trouble.
  if (!widen && lp->unprovedinf >= 2) {
    lp->status = TVK_NUMERIC;
    return 0;
  }
  // The move to binary128 does not count as an unproved verdict, so the counter stays as it is.
  if (widen) {
    lp->status = LPS_TOQUAD;
    return 0;
  }
  lp->unprovedinf++;
  lp->status = LPS_SWITCH;
  return 0;
}

}  // namespace

// The proof check follows only the built-in simplex and only results 0 and 1; a hook's result is
// returned as it is. A nonzero code from the check replaces the result. With 0 the old result is
// kept, though the check may have changed the record's status, so callers have to read that too.
int rundualsimplex(Model *model, WorkCounter *work) {
  if (hooks && hooks->dualsimplex) return hooks->dualsimplex(model, work);
  int rc = quadrecord(model) ? dualsimplex<quad>(model, work) : dualsimplex<double>(model, work);
  if (rc == 0 || rc == 1) {
    if (int c = confirmdualinfeasible(model, work)) return c;
  }
  return rc;
}

int runsifting(Model *model, WorkCounter *work) {
  if (hooks && hooks->sifting) return hooks->sifting(model, work);
  return quadrecord(model) ? siftingsolve<quad>(model, work) : siftingsolve<double>(model, work);
}

// Has no hook, as with the QP simplex and the dual start: the record's precision alone decides.
int runpwlsimplex(Model *model, WorkCounter *work) {
  return quadrecord(model) ? pwlsimplex<quad>(model, work) : pwlsimplex<double>(model, work);
}

int runqpsimplex(Model *model, WorkCounter *work) {
  return quadrecord(model) ? qpsimplex<quad>(model, work) : qpsimplex<double>(model, work);
}

int setupdualstart(Model *model, const int32_t *basisstatus, WorkCounter *work) {
  return quadrecord(model) ? dualstart<quad>(model, basisstatus, work) : dualstart<double>(model, basisstatus, work);
}

// Takes the record itself and not the model, so it can serve while the model's record is still
// being put together.
int initlufactor(LpWork *lp) {
  if (hooks && hooks->setuplufactor) return hooks->setuplufactor(lp);
  return lp->precision != 0 ? setuplufactor<quad>(lp) : setuplufactor<double>(lp);
}

// The arguments are in unscaled double form, whichever precision the record uses.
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

// ---- Guarded result readers ----

namespace {

// Records 10005 on a model (none on a null one).
int unavailable(Model *model) { return model ? datanotavailable(model) : TVK_ERROR_DATA_NOT_AVAILABLE; }
// A record whose statuses and vectors exist (a record being set up may
// lack them).
bool readable(const LpWork *lp) {
  // Looks only at the vectors of the precision in use. The record must not be null.
  if (!lp->vstat) return false;
  return lp->precision ? lp->qv.xbasic && lp->qv.dj : lp->dv.xbasic && lp->dv.dj;
}
// The tests run in this order so that each pointer is known before it is followed. TVK_DISPATCH
// reads the record, so the readers below ask this first.
bool withrecord(const Model *model) { return model && model->lpwork && readable(model->lpwork); }

}  // namespace

// Picks the instance and leaves the argument list to the caller. It uses a variable named model
// from the place of use, so it fits only functions that have one.
#define TVK_DISPATCH(call) (quadrecord(model) ? lpinst::call<quad> : lpinst::call<double>)

// Only a record is at hand, so the error code is returned without being recorded on a model.
int copylpxslack(LpWork *lp, double *x, double *slack) {
  if (!readable(lp)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return lp->precision != 0 ? lpinst::copylpxslack<quad>(lp, x, slack) : lpinst::copylpxslack<double>(lp, x, slack);
}

int copyqplpxslack(LpWork *lp, double *x, double *slack) {
  // Beyond readable vectors this needs the basis flag and the model's problem data, reached
  // through the record's link back to its model.
  if (!readable(lp) || !(lp->flags & LPW_BASIS) || !lp->model || !lp->model->pdata)
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  return lp->precision != 0 ? lpinst::copyqplpxslack<quad>(lp, x, slack)
                            : lpinst::copyqplpxslack<double>(lp, x, slack);
}

int getlpx(Model *model, int first, int count, const int *list, double *out) {
  if (!withrecord(model)) return datanotavailable(model);
  return TVK_DISPATCH(getlpx)(model, first, count, list, out);
}

int getlpslack(Model *model, int first, int count, const int *list, double *out) {
  if (!withrecord(model)) return datanotavailable(model);
  return TVK_DISPATCH(getlpslack)(model, first, count, list, out);
}

int getlprcpi(Model *model, double *rc, double *pi) {
  // With nothing asked for, the call succeeds even on a null model.
  if (!rc && !pi) return 0;
  if (!model || !model->pdata) return unavailable(model);
  // Without a record there is no precision to look up, so the double instance answers. A record
  // that exists but is not readable is an error instead.
  if (!model->lpwork) return lpinst::getlprcpi<double>(model, rc, pi);
  if (!readable(model->lpwork)) return datanotavailable(model);
  return TVK_DISPATCH(getlprcpi)(model, rc, pi);
}

int getlprc(Model *model, int first, int count, const int *list, double *out) {
  if (!withrecord(model) || !model->pdata) return unavailable(model);
  return TVK_DISPATCH(getlprc)(model, first, count, list, out);
}

int getlppi(Model *model, int first, int count, const int *list, double *out) {
  if (!withrecord(model) || !model->pdata) return unavailable(model);
  return TVK_DISPATCH(getlppi)(model, first, count, list, out);
}

int getlpvbasis(Model *model, int first, int count, const int *list, int *out) {
  if (!model || !model->pdata) return unavailable(model);
  // A missing or half-built record is no error here: the double instance gets the call, and
  // quadrecord is not asked.
  if (!model->lpwork || !readable(model->lpwork)) return lpinst::getlpvbasis<double>(model, first, count, list, out);
  return TVK_DISPATCH(getlpvbasis)(model, first, count, list, out);
}

// Reports 0 in each case. Without a readable record out is left untouched, so the caller has to
// fill it beforehand if it reads it anyway.
int getlpdualnorm(Model *model, int first, int count, const int *list, double *out, int isconstr, int mode) {
  if (!withrecord(model)) return 0;
  TVK_DISPATCH(getlpdualnorm)(model, first, count, list, out, isconstr, mode, nullptr);
  return 0;
}

int computekappa(Model *model, double *kappa, WorkCounter *work) {
  if (!model) return TVK_ERROR_DATA_NOT_AVAILABLE;
  // Any badindex other than -1 rules the basis out, and this is tested before the hook gets its
  // turn.
  if (!model->pdata || !model->lpwork || model->lpwork->badindex != -1) return datanotavailable(model);
  if (hooks && hooks->computekappa) return hooks->computekappa(model, kappa, work);
  const LpWork *lp = model->lpwork;
  // Placed after the hook, which is therefore called even if the record has no factorisation.
  if (!lp->lufactor && !lp->lufactorquad) return datanotavailable(model);
  return quadrecord(model) ? basiskappa<quad>(model, kappa, work) : basiskappa<double>(model, kappa, work);
}

int getkappaexact(Model *model, double *out, WorkCounter *work) {
  if (!withrecord(model) || !model->pdata) return unavailable(model);
  if (!model->lpwork->lufactor && !model->lpwork->lufactorquad) return datanotavailable(model);
  return TVK_DISPATCH(kappaexact)(model, out, work);
}

int getn2kappa(Model *model, double *out) {
  if (!withrecord(model) || !model->pdata) return unavailable(model);
  const LpWork *lp = model->lpwork;
  bool factor = lp->lufactor || lp->lufactorquad;
  bool pricing = lp->dualpricing || lp->dualpricingquad;
  // Needs a factorisation, dual pricing data and pricing mode 1 together; if one is absent, the
  // value is reported as not available.
  if (!factor || !pricing || lp->pricemode != 1) return datanotavailable(model);
  return TVK_DISPATCH(n2kappa)(model, out);
}

// Gives the objective in the user's sense and scale. With a sum of 12, objscale 4, objconst 1 and
// objsense -1, the result is -(12 / 4 + 1) = -4. If statuses, objective or basic values are
// absent, the sum stays 0 and only the signed constant comes back.
double lpworkobjval(const LpWork *lp) {
  // The instances take a non-const record, hence the cast.
  LpWork *w = const_cast<LpWork *>(lp);
  double sum = 0.0;
  if (lp->vstat && lp->obj && (lp->precision ? lp->qv.xbasic != nullptr : lp->dv.xbasic != nullptr))
    sum = lp->precision ? lpinst::primalobjsum<quad>(w) : lpinst::primalobjsum<double>(w);
  // The objective scale is undone only when column scaling is present, and only if positive, which
  // also rules out a division by zero.
  if (lp->colscale && lp->objscale > 0) sum /= lp->objscale;
  return (lp->objsense == -1 ? -1.0 : 1.0) * (sum + lp->objconst);
}

// ---- Solves with the basis ----

int lpfsolve(Model *model, const SparseVec *b, SparseVec *x, WorkCounter *work) {
  // The guard covers statuses and vectors but not the factorisation, and this holds for the other
  // basis solves below as well.
  if (!withrecord(model)) return unavailable(model);
  return TVK_DISPATCH(lpfsolve)(model, b, x, work);
}

int lpbsolve(Model *model, const SparseVec *b, SparseVec *x, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  return TVK_DISPATCH(lpbsolve)(model, b, x, work);
}

int computebinvcol(Model *model, int j, SparseVec *x, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  return TVK_DISPATCH(computebinvcol)(model, j, x, work);
}

int computebinvj(Model *model, int j, SparseVec *x, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  return TVK_DISPATCH(computebinvj)(model, j, x, work);
}

int computebinvrow(Model *model, int i, SparseVec *x, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  return TVK_DISPATCH(computebinvrow)(model, i, x, work);
}

int computebinvarow(Model *model, int i, SparseVec *x, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  return TVK_DISPATCH(computebinvarow)(model, i, x, work);
}

// ---- Certificates ----

int getfarkas(Model *model, int *kind, SparseVec *dual, double *proof, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  const LpWork *lp = model->lpwork;
  // Crossed bounds give a proof of their own; otherwise the dual simplex's
  // proof row or primal phase one's infeasibilities.
  bool bounds = lp->badindex >= 0;
  // A row that confirmdualinfeasible rejected is -1 by now and does not count as a proof.
  bool dualproof = (lp->dualpricing || lp->dualpricingquad) && lp->proofrow >= 0;
  bool primal = (lp->primalpricing || lp->primalpricingquad) && lp->ninf != 0;
  // The status must be infeasible as well, because leftover pricing data or infeasibility counts
  // alone prove nothing.
  if (lp->status != 3 || !(bounds || dualproof || primal)) return datanotavailable(model);
  return TVK_DISPATCH(getfarkas)(model, kind, dual, proof, work);
}

int dualproofsound(Model *model, WorkCounter *work) {
  // Without a record the answer is 1, the same value on which confirmdualinfeasible gives up a
  // proof.
  if (!withrecord(model)) return 1;
  return TVK_DISPATCH(dualfarkassound)(model, work);
}

int getunbdray(Model *model, SparseVec *ray, WorkCounter *work) {
  // A ray exists only for status 5. The guard comes first, so the status is read from an existing
  // record.
  if (!withrecord(model) || model->lpwork->status != 5) return unavailable(model);
  return TVK_DISPATCH(getunbdray)(model, ray, work);
}

void pivotobjdelta(Model *model, int j, double *down, double *up, WorkCounter *work, double x, double lo, double hi) {
  // There is no error code to return, so a missing record shows up as zero change in both
  // directions.
  if (!withrecord(model)) {
    *down = *up = 0.0;
    return;
  }
  TVK_DISPATCH(pivotobjdelta)(model, j, down, up, work, x, lo, hi);
}

void pivotobjbounds(Model *model, int j, double *down, double *up, WorkCounter *work, double x, double lo, double hi) {
  // As in pivotobjdelta, both results are set to 0, so the caller does not read unset values.
  if (!withrecord(model)) {
    *down = *up = 0.0;
    return;
  }
  TVK_DISPATCH(pivotobjbounds)(model, j, down, up, work, x, lo, hi);
}

// ---- Sensitivity ----

int getsaobj(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  // Asked only once the record is known to be readable. A nonzero code is passed on and the
  // outputs stay untouched; the other two sensitivity calls keep the same order.
  if (int rc = sensitivitystate(model)) return rc;
  return TVK_DISPATCH(getsaobj)(model, first, count, list, low, up, work);
}

int getsabounds(Model *model, int first, int count, const int *list, double *lblow, double *lbup, double *ublow,
                double *ubup, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  if (int rc = sensitivitystate(model)) return rc;
  return TVK_DISPATCH(getsabounds)(model, first, count, list, lblow, lbup, ublow, ubup, work);
}

int getsarhs(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work) {
  if (!withrecord(model)) return unavailable(model);
  if (int rc = sensitivitystate(model)) return rc;
  return TVK_DISPATCH(getsarhs)(model, first, count, list, low, up, work);
}

#undef TVK_DISPATCH

}  // namespace tvk
