// The hand-off of an interior solution (of the barrier or of PDHG) to
// crossover.
#include "barrier/barrier.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "model/model.h"
#include "runtime/thread.h"

namespace tvk {

int barriercrossover(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  int s0 = model->status;
  // A better start on the optimal face is built for barrier solutions when
  // CrossoverBasis asks for it; PDHG points go to crossover as they are.
  const InteriorSol *s = model->interiorsol;
  if (s && s->x && env->Method != 6 && env->CrossoverBasis == 1)
    return unbuilt(env, "the crossover start on the optimal face");
  int rc = dispatchcrossover(model, getthreadcount(env), counter, 0.0);
  if (rc) return rc;
  if (model->status != s0 && model->status != -1006) {
    const char *from = "", *to = "";
    getstatusname(s0, &from);
    getstatusname(model->status, &to);
    logprintf(env, "Crossover changed status from %s to %s\n", from, to);
  }
  return 0;
}

}  // namespace tvk
