// Concurrent crossover attempts from intermediate PDHG points.
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "pdhg/pdhgwork.h"

namespace tvk {

int setuppdhgcrossover(Model *model, Model *xtemplate, int savedflag, PdhgWork *w, Mutex) {
  w->attempts = 0;
  w->winner = -1;
  w->done.store(0);
  w->savedflag = savedflag;
  w->threshold = model->env->TORV_PAR_PDHGCROSSOVER;
  w->maxattempts = 0;
  w->xtemplate = xtemplate;
  for (int k = 0; k < 8; k++) w->slots[k].index = k;
  return 0;
}

int startpdhgcrossover(Model *model, PdhgWork *, WorkCounter *) {
  return unbuilt(model->env, "concurrent crossover attempts from PDHG points");
}

}  // namespace tvk
