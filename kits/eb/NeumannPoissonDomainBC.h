#ifndef KORVEL_EB_NEUMANNPOISSONDOMAINBC_H
#define KORVEL_EB_NEUMANNPOISSONDOMAINBC_H

// The Poisson domain conditions share one header.
#include "PoissonDomainBC.h"

#endif
