#ifndef KORVEL_EB_DIRICHLETPOISSONEBBC_H
#define KORVEL_EB_DIRICHLETPOISSONEBBC_H

// The Poisson embedded-boundary conditions share one header.
#include "PoissonEBBC.h"

#endif
