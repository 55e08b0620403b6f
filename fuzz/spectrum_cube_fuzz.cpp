// Fuzz target: a .npy spectrum cube of any bytes. It is read or refused with an AnalysisError; a
// cube read holds exactly the values its shape needs, and its fit gives every pixel finite values
// or NaN, the NaN pixels counted.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/checked_math.h"
#include "spectrum/spectrum_cube.h"
#include "support/require.h"

namespace {

using namespace xq;
using namespace xq::spectrum;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    SpectrumCube cube;
    try {
        cube = cubeFromBytes(bytes, "fuzz.npy");
    } catch (const AnalysisError&) {
        return 0;
    }
    std::size_t values = 1;
    for (const std::size_t length : cube.shape) values *= length;
    XQ_REQUIRE(cube.data.size() == values * cube.itemSize(), "%zu bytes for %zu values", cube.data.size(), values);
    XQ_REQUIRE(cube.channels() > 0, "no channels");

    if (cube.channels() >= 40 && cube.channels() <= 1024 && cube.pixelCount() > 0) {
        try {
            const std::vector<double> sum = sumSpectrum(cube);
            const FamilyFit fit({lineFamilyOf(26, LineFamily::K)}, {-20, 20, 130}, sum);
            const CubeIntensities intensities = fitCube(cube, fit, 2);
            std::size_t nan = 0;
            for (std::size_t p = 0; p < cube.pixelCount(); ++p) {
                const float value = intensities.values[p];
                XQ_REQUIRE(std::isnan(value) || std::isfinite(value), "pixel %zu: %g", p, double(value));
                nan += std::isnan(value) ? 1 : 0;
            }
            XQ_REQUIRE(nan == intensities.failed, "%zu NaN pixels, %zu counted", nan, intensities.failed);
        } catch (const AnalysisError&) {
        }
    }
    return 0;
}
