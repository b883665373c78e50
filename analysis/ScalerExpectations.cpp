// Checking a scaler's figures against what was expected of them.
#include "analysis/ScalerExpectations.h"

#include "analysis/ReportWords.h"

namespace ringtide {

namespace {

// Validates single expectations and lists those that the measured figures miss. ExpectationProblem
// looks at the request alone, while UnmetExpectations compares requests with the first channel of
// an analysis and words each miss. The second does not call the first, so callers must validate
// beforehand: a NaN bound, for example, compares false everywhere and would pass as met against a
// measured figure.
std::string Figure(double v) { return report::Format(v, "%.3f"); }

}  // namespace

std::optional<TExpectationProblem> ExpectationProblem(const TExpectation& e) {
    using TKind = TExpectation::TKind;
    switch (e.Kind) {
        case TKind::Space:
            if (e.Space != "linear" && e.Space != "gamma") return TExpectationProblem{"give linear or gamma", false};
            break;
        case TKind::MinResponse:
        case TKind::MaxResponse:
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // too. Zero is refused and exactly 1 is accepted.
            if (!(e.Frequency > 0 && e.Frequency <= 1)) return TExpectationProblem{"give 0 to 1 cycles per pixel", true};
            break;
        case TKind::MinMtf50:
        case TKind::MaxMtf50:
        case TKind::MaxAlias:
            if (!(e.Bound >= 0)) return TExpectationProblem{"give 0 or more", false};
            break;
    }
    return std::nullopt;
}

std::vector<TUnmetExpectation> UnmetExpectations(const TRingAnalysis& a, const std::vector<TExpectation>& expectations) {
    using TKind = TExpectation::TKind;
    // Needs at least one channel, as front() on an empty vector is undefined. Further colour
    // channels are not checked.
    const TChannelAnalysis& c = a.Channels.front();
    std::vector<TUnmetExpectation> unmet;
    struct TAxis {
        const char* Name;
        const TMtf50* Mtf50;
        const std::vector<TCurvePoint>* Curve;
        double Limit;
    };
    // Each axis carries its own limit because a pattern scaled unequally holds different finest
    // rings across and down.
    const TAxis axes[] = {{"horizontal", &c.Mtf50Horizontal, &c.Horizontal, a.LimitX}, {"vertical", &c.Mtf50Vertical, &c.Vertical, a.LimitY}};
    for (std::size_t i = 0; i < expectations.size(); ++i) {
        const TExpectation& e = expectations[i];
        // Records the index of the current expectation. Calling it once per axis can put the same
        // index in the result twice.
        const auto fail = [&](const std::string& measured) { unmet.push_back({i, measured}); };
        switch (e.Kind) {
            case TKind::Space:
                // A verdict of "undetermined" or "withheld" equals neither valid space, so it
                // counts as unmet.
                if (c.Verdict != e.Space) fail("the working space is " + c.Verdict);
                break;
            case TKind::MinMtf50:
            case TKind::MaxMtf50: {
                const bool least = e.Kind == TKind::MinMtf50;
                for (const TAxis& axis : axes) {
                    const TMtf50& m = *axis.Mtf50;
                    const std::string which = std::string("MTF50 ") + axis.Name + " ";
                    if (m.F) {
                        // A figure equal to the bound meets both kinds: with a bound of 0.3, 0.3
                        // passes as least and as most, while 0.29 fails only as least.
                        if (least ? *m.F < e.Bound : *m.F > e.Bound) fail(which + Figure(*m.F));
                    } else if (m.StaysAbove) {
                        // Above half up to the finest rings measured: at least that high.
                        if (!least) fail(which + "above every frequency measured");
                    } else {
                        // Without a crossing or a known stay above half, neither a least nor a
                        // most can be confirmed, so both fail.
                        fail(which + "unknown (" + report::Mtf50Words(c, m) + ")");
                    }
                }
                break;
            }
            case TKind::MaxAlias:
                // Withheld figures fail the expectation outright. When they are not withheld but
                // no tile could show alias, AliasTiles is 0 and the expectation passes.
                if (report::AllWithheld(c))
                    fail("alias not measured: the figures are withheld");
                else if (c.AliasTiles > 0 && c.Alias > e.Bound)
                    fail("alias " + Figure(c.Alias));
                break;
            case TKind::MinResponse:
            case TKind::MaxResponse:
                for (const TAxis& axis : axes) {
                    const std::string which = std::string("A ") + axis.Name + " at " + report::Short(e.Frequency) + " ";
                    const std::optional<double> figure = report::FigureAt(c, *axis.Curve, e.Frequency, axis.Limit);
                    // A missing figure fails a least and a most alike, so a gap in the curve
                    // cannot pass as a met expectation.
                    if (!figure)
                        fail(which + "not measured");
                    else if (e.Kind == TKind::MinResponse ? *figure < e.Bound : *figure > e.Bound)
                        fail(which + Figure(*figure));
                }
                break;
        }
    }
    return unmet;
}

}  // namespace ringtide
