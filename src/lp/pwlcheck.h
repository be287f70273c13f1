// The check of a model's piecewise-linear objective data.
#pragma once

#include "lp/pwapi.h"  // checkpwlobj
