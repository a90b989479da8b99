#ifndef KORVEL_EB_NEUMANNPOISSONEBBC_H
#define KORVEL_EB_NEUMANNPOISSONEBBC_H

// The Poisson embedded-boundary conditions share one header.
#include "PoissonEBBC.h"

#endif
