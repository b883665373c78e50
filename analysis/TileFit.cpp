// Tile fits: the least-squares solution and the tables that linearise samples.
#include "analysis/TileFit.h"

#include <algorithm>
#include <cmath>

namespace ringtide {

// Fits a cosine, a sine and a constant to a tile from sums gathered beforehand, and builds the
// tables that turn sample values into linear light. Both table builders apply a power law, one
// from levels, the other from ready logarithms.
TSolved Solve(double n, double sc, double ss, double scc, double scs, double sss, const TBlockSums& d) {
    TSolved r;
    // The constant projected out leaves a 2 x 2 system.
    const double mcc = scc - sc * sc / n, mss = sss - ss * ss / n, mcs = scs - sc * ss / n;
    const double rc = d.UC - d.U * sc / n, rs = d.US - d.U * ss / n;
    const double half = (mcc + mss) / 2;
    // The smaller eigenvalue of the 2 x 2 matrix: phases spread evenly give about n / 2, so
    // Conditioning nears 1, and it nears 0 when the waves can't be told from the mean.
    const double lambdaMin = half - std::sqrt((mcc - mss) * (mcc - mss) / 4 + mcs * mcs);
    r.Conditioning = lambdaMin / (n / 2);
    const double det = mcc * mss - mcs * mcs;
    if (!(det > 1e-12 * n * n)) {
        r.A0 = d.U / n;
        return r;
    }
    r.A1 = (mss * rc - mcs * rs) / det;
    r.B1 = (mcc * rs - mcs * rc) / det;
    r.A0 = (d.U - r.A1 * sc - r.B1 * ss) / n;
    const double total = d.UU - d.U * d.U / n;
    r.Explained = total > 1e-12 * n ? std::clamp((r.A1 * rc + r.B1 * rs) / total, 0.0, 1.0) : 0.0;
    return r;
}

std::vector<float> LinearTable(int maxValue, double exponent, double black, double white) {
    std::vector<float> table(static_cast<std::size_t>(maxValue) + 1);
    for (int v = 0; v <= maxValue; ++v) {
        // With maxValue 100, black 0.2, white 0.7 and exponent 2, v = 45 gives level 0.5 and entry
        // 0.25.
        const double level = (static_cast<double>(v) / maxValue - black) / (white - black);
        table[static_cast<std::size_t>(v)] = static_cast<float>(std::pow(std::max(level, 0.0), exponent));
    }
    return table;
}

void PowerTable(const std::vector<double>& logs, double exponent, std::vector<float>& table) {
    table.resize(logs.size());
    for (std::size_t v = 0; v < logs.size(); ++v) table[v] = static_cast<float>(std::exp(exponent * logs[v]));
}

}  // namespace ringtide
