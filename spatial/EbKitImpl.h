// The embedded-boundary kit types that the spatial solver's own units use.
#pragma once

#include "BaseIF.h"
#include "IntVect.h"
#include "MayDay.h"
#include "PolyGeom.h"
#include "ProblemDomain.h"
#include "RealVect.h"
#include "SpaceDim.h"
#include "edgeMo.h"
#include "parstream.h"
