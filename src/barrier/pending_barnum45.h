// Stand-ins for barrier routines that no branch builds yet.
#pragma once

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;

// The product-form updates of dense items inside the factor.
int densecolumnupdates(Model *model, BarrierWork *work, BarrierFactor *factor);

}  // namespace tvk
