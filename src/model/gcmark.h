// The marking of general-constraint columns in a presolve working model.
#pragma once

namespace tvk {

struct Model;
struct PresolveModel;

// Sets flag 0x100 in the working model on every column a general
// constraint of the model uses, and 0x200 where 0x100 was already set;
// charges one unit per general constraint.
void markallgenconstrvars(Model *model, PresolveModel *pm);

}  // namespace tvk
