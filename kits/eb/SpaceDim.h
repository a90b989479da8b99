#ifndef KORVEL_EB_SPACEDIM_H
#define KORVEL_EB_SPACEDIM_H

/// Space dimension of this build of the mesh kit: 2 or 3, fixed by CH_SPACEDIM.
#ifndef CH_SPACEDIM
#error "CH_SPACEDIM must be defined (2 or 3)"
#endif
#if CH_SPACEDIM != 2 && CH_SPACEDIM != 3
#error "CH_SPACEDIM must be 2 or 3"
#endif

/// Floating-point type of all geometry and field data.
using Real = double;

/// Number of space dimensions of this build.
constexpr int SpaceDim = CH_SPACEDIM;

#endif
