// Entries of the barrier that later work provides; stand-ins until then.
#pragma once

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;

// Decides whether the Newton systems of the run are solved iteratively
// (BarrierWork::iterativemode) instead of by the factor.
void updateiterativemode(Model *model, BarrierWork *work, BarrierFactor *factor);

}  // namespace tvk
