// Concurrent and distributed solving as the solve dispatch calls it.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Several LP methods at once on threads (ConcurrentMethod). 0 or an error
// code.
int solveconcurrentlp(Model *model, WorkCounter *counter);
// Several MIP searches at once on threads. 0 or an error code.
int solveconcurrentmip(Model *model, WorkCounter *counter);
// Concurrent LP on distributed workers. 0 or an error code.
int solvedistconcurrent(Model *model, WorkCounter *counter);
// Distributed MIP (DistributedMIPJobs) and distributed concurrent MIP
// (ConcurrentJobs) on distributed workers. 0 or an error code.
int distributedmip(Model *model, WorkCounter *counter);
int distconcurrentmip(Model *model, WorkCounter *counter);

}  // namespace tvk
