// Fuzz target: an EMSA/MSA spectrum file of any bytes. It is read or refused with an AnalysisError;
// a spectrum read has finite, non-negative counts, a channel width above 0, as many counts as
// #NPOINTS says, and reads back from its own EMSA text to the same values. A short spectrum with a
// resolution is also fitted, which ends with finite values or an AnalysisError.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/checked_math.h"
#include "spectrum/emsa_file.h"
#include "spectrum/spectrum_fit.h"
#include "support/require.h"

namespace {

using namespace xq;
using namespace xq::spectrum;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    EmsaSpectrum spectrum;
    try {
        spectrum = readEmsa(bytes, "fuzz.msa");
    } catch (const AnalysisError&) {
        return 0;
    }
    XQ_REQUIRE(spectrum.gainEv > 0, "channel width %g", spectrum.gainEv);
    XQ_REQUIRE(std::isfinite(spectrum.offsetEv), "offset %g", spectrum.offsetEv);
    XQ_REQUIRE(!spectrum.counts.empty(), "no counts");
    XQ_REQUIRE(std::stod(spectrum.keywords.at("NPOINTS")) == double(spectrum.counts.size()), "%zu counts for #NPOINTS %s",
               spectrum.counts.size(), spectrum.keywords.at("NPOINTS").c_str());
    for (const double count : spectrum.counts) XQ_REQUIRE(std::isfinite(count) && count >= 0, "count %g", count);

    const EmsaSpectrum back = readEmsa(emsaText(spectrum), "again.msa");
    XQ_REQUIRE(back.counts == spectrum.counts, "counts changed on writing (%zu)", spectrum.counts.size());
    XQ_REQUIRE(back.gainEv == spectrum.gainEv && back.offsetEv == spectrum.offsetEv, "energy scale changed: %g %g",
               back.gainEv, back.offsetEv);

    if (spectrum.fwhmMnKaEv && spectrum.counts.size() >= 32 && spectrum.counts.size() <= 1024) {
        try {
            const std::vector<FamilyLines> families = {lineFamilyOf(26, LineFamily::K), lineFamilyOf(14, LineFamily::K)};
            const SpectrumFit fit = fitSpectrum(spectrum.counts, families,
                                                {spectrum.offsetEv, spectrum.gainEv, *spectrum.fwhmMnKaEv}, false);
            for (const LineIntensity& line : fit.lines)
                XQ_REQUIRE(std::isfinite(line.intensity) && std::isfinite(line.sigma) && line.sigma >= 0,
                           "intensity %g, sigma %g", line.intensity, line.sigma);
        } catch (const AnalysisError&) {
        }
    }
    return 0;
}
