// Routines that differ between the Milstein builds (hybridsde_adaptive,
// hybridsde_milstein) and the Euler-Maruyama build: the Milstein builds keep
// the pair list, the per-species sum terms and the propensity derivatives.
#include "propagators_veltrane.h"
#include "sdeintegration.h"

namespace veltrane {

void sde_init(int /*nreactions*/, int /*nspecies*/, bool first)
{
    sde_init_common(first, true);
}

void sde_final(bool first)
{
    sde_final_common(first, true);
}

void sde_callonclassifyfast(int nreactions, const std::vector<int>& fastindex, const std::vector<int>& beforefastindex,
                            const flags& fasttemp, const flags& fast)
{
    sde_callonclassifyfast_common(nreactions, fastindex, beforefastindex, fasttemp, fast, true);
}

void force_update_hytamsel(const flags& mask, const std::vector<double>& X, double t)
{
    force_update_common(mask, X, t, true);
}

}  // namespace veltrane
