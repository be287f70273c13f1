// The NoRel heuristic, which root processing and the relaxation solve
// call; it returns 0 or an error code.
#pragma once

namespace tvk {

struct MipWork;
struct Model;
struct WorkCounter;

// The NoRel heuristic on the record's relaxation model (timer 27, no
// statistics).
int norelheur(MipWork *mip, Model *relaxmodel, WorkCounter *counter);

}  // namespace tvk
