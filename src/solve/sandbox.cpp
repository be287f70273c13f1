// The parameter sandbox of the core dispatch: every parameter that the
// dispatch, the MIP path or a solver may change for one solve, saved on
// entry and written back on every exit.
#include "env/env.h"
#include "solve/solve.h"

namespace tvk {

namespace {

constexpr int32_t Env::*const sandboxints[] = {
    &Env::Method, &Env::ConcurrentMethod, &Env::Quad, &Env::Presolve, &Env::DualReductions, &Env::MIQCPMethod,
    &Env::NonConvex, &Env::PreCrush, &Env::LPWarmStart, &Env::GomoryPasses, &Env::CutAggPasses,
    &Env::BranchDir, &Env::VarBranch, &Env::CutPasses, &Env::Cuts, &Env::RINS, &Env::SolutionTarget,
    &Env::Seed, &Env::OutputFlag, &Env::UpdateMode, &Env::ObjNumber, &Env::ObjPassNumber,
    &Env::ScenarioNumber, &Env::SolutionNumber, &Env::StartNumber,
    // The structure tuning of the MIP path lowers DegenMoves; without it
    // here the host's environment kept the tuned value after the solve.
    &Env::DegenMoves, &Env::TORV_PAR_SIMPLEXENDFAC, &Env::TORV_PAR_MLALGSELECTION, &Env::TORV_PAR_DUMP,
    &Env::TORV_PAR_PRESYMMPASSES, &Env::TORV_PAR_FORCESTART, &Env::TORV_PAR_SCALINGSTATS, &Env::TORV_PAR_NLBARLS,
    &Env::TORV_PAR_ROOTPROBE, &Env::TORV_PAR_NODEPROBE,
};
constexpr double Env::*const sandboxdbls[] = {
    &Env::ObjScale, &Env::Heuristics, &Env::MarkowitzTol, &Env::TORV_PAR_ASPIRE, &Env::TORV_PAR_AGGMULTLIMIT,
    &Env::TORV_PAR_CUTORTHTOL, &Env::TORV_PAR_ROOTQCCUTTHR,
};
static_assert(sizeof sandboxints / sizeof sandboxints[0] == SANDBOX_INTS);
static_assert(sizeof sandboxdbls / sizeof sandboxdbls[0] == SANDBOX_DBLS);

constexpr int FORCESTART_SLOT = 30;

}  // namespace

void savesandbox(const Env *env, ParamSandbox *box) {
  for (int k = 0; k < SANDBOX_INTS; k++) box->ints[k] = env->*sandboxints[k];
  for (int k = 0; k < SANDBOX_DBLS; k++) box->dbls[k] = env->*sandboxdbls[k];
}

void restoresandbox(Env *env, const ParamSandbox *box) {
  for (int k = 0; k < SANDBOX_INTS; k++) env->*sandboxints[k] = box->ints[k];
  for (int k = 0; k < SANDBOX_DBLS; k++) env->*sandboxdbls[k] = box->dbls[k];
  env->TORV_PAR_TRIGGERRESTART = 0;
}

int sandboxforcestart(const ParamSandbox *box) {
  static_assert(sandboxints[FORCESTART_SLOT] == &Env::TORV_PAR_FORCESTART);
  return box->ints[FORCESTART_SLOT];
}

}  // namespace tvk
