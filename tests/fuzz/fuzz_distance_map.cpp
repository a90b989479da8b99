// The distance-map reader (ChomboIF, three-dimensional build) on arbitrary
// bytes: the bytes are written to a file of the scratch folder and read as a
// subdomain's map, as the input reader does for a "distancemap" subdomain.
// A map that reads is then sampled at points of the examples' box and
// copied (as the mesh set-up does); a point outside the map must be refused
// with a text. A refusal of the file must be a text as well.
#include <cstdint>
#include <memory>
#include <string>

#include "ChomboIF.h"
#include "ExpressionImpl.h"
#include "Feature.h"
#include "FuzzSupport.h"

namespace {
/// Samples per direction over the box [-1, 11]^3.
constexpr int PROBES = 5;

void probe(const ChomboIF& map)
{
    for (int k = 0; k < PROBES; k++) {
        for (int j = 0; j < PROBES; j++) {
            for (int i = 0; i < PROBES; i++) {
                const RealVect point(-1 + 3.0 * i, -1 + 3.0 * j, -1 + 3.0 * k);
                try {
                    volatile Real value = map.value(point);
                    (void)value;
                } catch (const std::string& text) {
                    korvelfuzz::expectText(text);
                }
            }
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = korvelfuzz::writeScratchFile("map.dmap", data, size);
    std::string name = "cell";
    Feature feature(name, 1);
    try {
        ChomboIF map(&feature, 0, path);
        probe(map);
        std::unique_ptr<BaseIF> copy(map.newImplicitFunction());
        probe(*static_cast<ChomboIF*>(copy.get()));
    } catch (const char* text) {
        korvelfuzz::expectText(text != nullptr ? text : "");
    } catch (const std::string& text) {
        korvelfuzz::expectText(text);
    } catch (Korvel::Exception& e) {
        korvelfuzz::expectText(e.getMessage());
    }
    korvelfuzz::removeScratchFile(path);
    return 0;
}
