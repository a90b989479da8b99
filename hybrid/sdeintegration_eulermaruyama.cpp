// Routines of the Euler-Maruyama build (hybridsde_euler): it keeps neither
// the pair list of the Milstein double integrals, nor the per-species sum
// terms, nor propensity derivatives.
#include "propagators_veltrane.h"
#include "sdeintegration.h"

namespace veltrane {

void sde_init(int /*nreactions*/, int /*nspecies*/, bool first)
{
    sde_init_common(first, false);
}

void sde_final(bool first)
{
    sde_final_common(first, false);
}

void sde_callonclassifyfast(int nreactions, const std::vector<int>& fastindex, const std::vector<int>& beforefastindex,
                            const flags& fasttemp, const flags& fast)
{
    sde_callonclassifyfast_common(nreactions, fastindex, beforefastindex, fasttemp, fast, false);
}

void force_update_hytamsel(const flags& mask, const std::vector<double>& X, double t)
{
    force_update_common(mask, X, t, false);
}

}  // namespace veltrane
