#ifndef KORVEL_EB_DIRICHLETPOISSONDOMAINBC_H
#define KORVEL_EB_DIRICHLETPOISSONDOMAINBC_H

// The Poisson domain conditions share one header.
#include "PoissonDomainBC.h"

#endif
