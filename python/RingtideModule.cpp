// The Python module's native part: the ring pattern and the analysis over numpy arrays, with the GIL released while they run.
#include "analysis/AnalysisReport.h"
#include "analysis/ComparisonReport.h"
#include "analysis/ImageMeasure.h"
#include "analysis/PatternHints.h"
#include "analysis/ReportWords.h"
#include "analysis/RingAnalysis.h"
#include "analysis/ScalerExpectations.h"
#include "imaging/ImageReader.h"
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace ringtide;

namespace {

// Raised as ringtide.NotThePattern, a ValueError.
PyObject* NotThePattern = nullptr;

// A gamma as the command line names it, or a number with the same value; ValueError otherwise.
int GammaItem(const py::object& gamma) {
    // A string is looked up as it stands; a number is first turned into text, an int by way of
    // float, so that 1 becomes "1.0". Both then share one lookup by name.
    std::string text;
    if (py::isinstance<py::str>(gamma)) {
        text = gamma.cast<std::string>();
    } else if (py::isinstance<py::float_>(gamma) || py::isinstance<py::int_>(gamma)) {
        // The shortest decimal that gives the same double, as Python prints it: 2.2, not 2.2000000000000002.
        text = py::str(py::float_(gamma.cast<double>())).cast<std::string>();
    } else {
        throw py::type_error("gamma must be a number or a string, not " + py::str(py::type::of(gamma).attr("__name__")).cast<std::string>());
    }
    const std::optional<int> item = GammaItemNamed(text);
    if (!item) throw py::value_error("invalid gamma '" + text + "': give 0.67, 1.0, 1.5, 2.2 or none");
    return *item;
}

// Goes to the item and back, so that the number 2.2 and the string "2.2" give one text. Measure
// uses it for its gamma hint, and Python sees it as gamma_text.
std::string GammaText(const py::object& gamma) { return GammaItemText(GammaItem(gamma)); }

// Checks the gamma and the size, allocates the array with the GIL held, then lets the pattern code
// write straight into the array's memory without it.
py::array_t<std::uint8_t> PatternBytes(int width, int height, const py::object& gamma) {
    const int item = GammaItem(gamma);
    // Both ends of the range are accepted. The check comes before the allocation, so a negative
    // side never reaches the array's shape.
    if (width < MinPatternSide || width > MaxPatternSide || height < MinPatternSide || height > MaxPatternSide)
        throw py::value_error("invalid size " + std::to_string(width) + " x " + std::to_string(height) + ": each side from " +
                              std::to_string(MinPatternSide) + " to " + std::to_string(MaxPatternSide));
    // Rows come first in the shape. A new array is contiguous in row order, which the row address
    // below relies on: row 2 of a 512-wide pattern starts at byte 1024.
    py::array_t<std::uint8_t> pixels({height, width});
    std::uint8_t* data = pixels.mutable_data();
    {
        // From here to the end of the block only the raw pointer is used. The local array object
        // holds the memory while other Python threads run.
        py::gil_scoped_release release;
        DrawRingPattern(RingGeometry(width, height), MakeGammaTable(GammaExponent(item)),
                        [&](int row) { return data + static_cast<std::ptrdiff_t>(row) * width; }, nullptr);
    }
    return pixels;
}

// An array's samples as the analysis reads them: interleaved, 1 or 3
// channels (alpha dropped, as the image reader drops it), 0..MaxValue. Read
// through the array's strides, so that any view (transposed, reversed,
// broadcast) is read as it reads in Python, and nothing is copied first.
struct TArraySamples {
    // MaxValue is 255 for uint8 and 65535 for the other three kinds, floats having been scaled to
    // 16 bits.
    int Width = 0, Height = 0, Channels = 1, MaxValue = 255;
    std::unique_ptr<std::uint16_t[]> Samples;  // every one written before it is read
    std::string Kind;  // "uint8", "uint16", "float32", "float64"
};

// Where an array's elements lie: read with the GIL released, while the
// caller's reference keeps the array alive.
struct TArrayView {
    // Base is the first element by index, not the lowest address. The strides are counted in bytes
    // and can be negative (a reversed view) or zero (a broadcast one).
    const char* Base = nullptr;
    py::ssize_t RowStride = 0, ColumnStride = 0, ChannelStride = 0;
};

// Copies the bytes instead of dereferencing a T pointer, because strides may put an element at an
// unaligned address. With Swap the bytes are reversed first, so the stored pair 12 34 is read as
// 34 12.
template <class T, bool Swap>
T ReadElement(const char* at) {
    T v;
    if constexpr (Swap) {
        char bytes[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = at[sizeof(T) - 1 - i];
        std::memcpy(&v, bytes, sizeof(T));
    } else {
        std::memcpy(&v, at, sizeof(T));
    }
    return v;
}

// What reading float samples found wrong, raised once the GIL is back.
struct TSampleFaults {
    bool NotFinite = false, OutOfRange = false;
};

// Float samples 0..1 as 16-bit ones: a scaler's overshoot a little beyond
// the range is clipped, as an integer output would clip it; values far
// outside say the array is not in 0..1.
template <class T, bool Swap>
void ReadSamples(const TArrayView& view, TArraySamples& s, TSampleFaults& faults) {
    std::uint16_t* out = s.Samples.get();
    for (int y = 0; y < s.Height; ++y) {
        // The strides are signed and wide, so this product steps backwards for a reversed view and
        // is not computed in int.
        const char* row = view.Base + y * view.RowStride;
        for (int x = 0; x < s.Width; ++x) {
            const char* pixel = row + x * view.ColumnStride;
            // For a four-channel array Channels is 3: the loop stops before alpha, and the column
            // stride still steps over it to the next pixel.
            for (int c = 0; c < s.Channels; ++c) {
                const T v = ReadElement<T, Swap>(pixel + c * view.ChannelStride);
                // Integer samples are stored with their value unchanged. Floats are clamped and
                // scaled: 1.2 gives 65535, -0.1 gives 0, and 0.5 gives 32767.5, which the default
                // rounding mode takes to the even 32768.
                if constexpr (std::is_floating_point_v<T>) {
                    // Written as a negated range so that NaN, for which both comparisons are
                    // false, is caught too. Exactly -0.5 and 1.5 still pass and are clipped.
                    if (!(v >= T(-0.5) && v <= T(1.5))) {
                        faults.NotFinite = faults.NotFinite || !std::isfinite(v);
                        // Set for NaN and infinities as well, which is why the caller tests
                        // NotFinite first.
                        faults.OutOfRange = true;
                        *out++ = 0;
                        // The zero just stored keeps later samples in their places. It is not
                        // measured, since the caller throws once the whole array has been read.
                        continue;
                    }
                    *out++ = static_cast<std::uint16_t>(std::nearbyint(std::clamp(static_cast<double>(v), 0.0, 1.0) * 65535.0));
                } else {
                    *out++ = static_cast<std::uint16_t>(v);
                }
            }
        }
    }
}

// Picks the byte order, reads without the GIL and reports faults after. A call with one template
// argument lands here, because Swap of the other overload cannot be deduced; the calls inside name
// both arguments.
template <class T>
void ReadSamples(const TArrayView& view, TArraySamples& s, bool swap) {
    TSampleFaults faults;
    {
        py::gil_scoped_release release;
        // The factors are widened one by one before multiplying: 40000 x 40000 x 3 is 4.8 billion,
        // beyond a 32-bit int.
        s.Samples = std::make_unique_for_overwrite<std::uint16_t[]>(static_cast<std::size_t>(s.Width) * static_cast<std::size_t>(s.Height) *
                                                                    static_cast<std::size_t>(s.Channels));
        if (swap) ReadSamples<T, true>(view, s, faults);
        else ReadSamples<T, false>(view, s, faults);
    }
    if (faults.NotFinite) throw py::value_error("the array holds NaN or infinite values: give a finite image");
    if (faults.OutOfRange)
        throw py::value_error("the float array's values go far outside 0 to 1: give floats in [0, 1] (an image of 0 to 255 divided by 255)");
}

// Checks the type, then the dimensions, then the size, and reads the elements last, so a refused
// array costs no sample memory.
TArraySamples SamplesOf(const py::handle& image) {
    py::array a;
    // An existing array is borrowed with its own strides; anything else, such as a nested list,
    // goes through numpy's asarray and must then pass the same checks.
    if (py::isinstance<py::array>(image)) a = py::reinterpret_borrow<py::array>(image);
    else a = py::module_::import("numpy").attr("asarray")(image);
    const py::dtype dtype = a.dtype();
    const char kind = dtype.kind();
    const py::ssize_t size = dtype.itemsize();
    TArraySamples s;
    // The item size matters as well as the kind: float16 is kind 'f' with 2 bytes and is refused,
    // as are signed integers and booleans.
    if (kind == 'u' && size == 1) s.Kind = "uint8";
    else if (kind == 'u' && size == 2) s.Kind = "uint16";
    else if (kind == 'f' && size == 4) s.Kind = "float32";
    else if (kind == 'f' && size == 8) s.Kind = "float64";
    else
        throw py::type_error("cannot measure an array of " + py::str(py::handle(dtype)).cast<std::string>() +
                             ": give uint8, uint16, or float32 or float64 in [0, 1]");
    if (a.ndim() != 2 && a.ndim() != 3)
        throw py::value_error("cannot measure a " + std::to_string(a.ndim()) +
                              "-dimensional array: give H x W, or H x W x C with 1, 3 or 4 channels");
    const py::ssize_t height = a.shape(0), width = a.shape(1), channels = a.ndim() == 3 ? a.shape(2) : 1;
    // Tested before the channel count, so that an H x W x 0 array is called empty rather than an
    // image of 0 channels.
    if (height == 0 || width == 0 || channels == 0) throw py::value_error("the array is empty: give an image");
    if (channels != 1 && channels != 3 && channels != 4) {
        std::string hint;
        // A 3 x 512 x 512 array reads as 512 channels; its first side of 3 suggests that the
        // channels come first.
        if (a.shape(0) == 1 || a.shape(0) == 3 || a.shape(0) == 4) hint = " (for C x H x W, move the channels last: array.transpose(1, 2, 0))";
        throw py::value_error("cannot measure an array of " + std::to_string(channels) + " channels: give H x W x C with 1, 3 or 4" + hint);
    }
    // Turned into a ValueError here, because the module's translator would make a RuntimeError of
    // it. The sides are still wide integers at this point and are narrowed to int after the check.
    try {
        CheckImageSize(width, height, "array");
    } catch (const Exception& e) {
        throw py::value_error(e.Message());
    }
    s.Width = static_cast<int>(width);
    s.Height = static_cast<int>(height);
    s.Channels = channels == 1 ? 1 : 3;
    s.MaxValue = s.Kind == "uint8" ? 255 : 65535;
    // numpy calls a dtype native when its byte order is the machine's, so a big-endian array on a
    // little-endian machine is swapped. One-byte samples have no order, hence the plain false for
    // uint8.
    const bool swap = !dtype.attr("isnative").cast<bool>();
    const TArrayView view{static_cast<const char*>(a.data()), a.strides(0), a.strides(1), a.ndim() == 3 ? a.strides(2) : 0};
    if (s.Kind == "uint8") ReadSamples<std::uint8_t>(view, s, false);
    else if (s.Kind == "uint16") ReadSamples<std::uint16_t>(view, s, swap);
    else if (s.Kind == "float32") ReadSamples<float>(view, s, swap);
    else ReadSamples<double>(view, s, swap);
    return s;
}

// Runs the analysis with the GIL released, on a thread of its own, while
// this thread looks for signals: Ctrl+C sets the analysis's cancel flag and
// raises KeyboardInterrupt once the analysis has stopped.
TRingAnalysis AnalyzeReleased(const TArraySamples& s, TAnalysisOptions options) {
    // The worker reads this flag through the options' pointer; it lives until the worker has been
    // joined.
    std::atomic<bool> cancel{false};
    options.Cancel = &cancel;
    TRingAnalysis result;
    // An exception that left the thread's function would end the process, so it is carried over to
    // the calling thread and rethrown there.
    std::exception_ptr error;
    bool interrupted = false;
    {
        py::gil_scoped_release release;
        std::mutex m;
        std::condition_variable ended;
        bool done = false;
        // The worker captures this frame's variables by reference, so the join below must come
        // before the block ends. The join also makes result and error visible to this thread.
        std::thread worker([&] {
            try {
                result = AnalyzeRingImage(s.Width, s.Height, s.Channels, s.MaxValue, s.Samples.get(), options);
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard lock(m);
            done = true;
            ended.notify_one();
        });
        for (;;) {
            std::unique_lock lock(m);
            // Returns at once when the worker is done, otherwise after about 50 ms, which bounds
            // how long a Ctrl+C goes unnoticed here. The predicate also covers a worker that
            // finished before the wait began.
            if (ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
            // Released before asking for the GIL, which may take a while; the worker can set done
            // in the meantime.
            lock.unlock();
            const py::gil_scoped_acquire acquire;
            // Python runs signal handlers on its main thread only. A non-zero result means that a
            // handler raised, and its error stays pending on this thread until it is thrown below.
            if (PyErr_CheckSignals() != 0) {
                interrupted = true;
                cancel = true;
                break;
            }
        }
        worker.join();
    }
    // Comes before the worker's own error: after an interrupt the analysis may have ended with a
    // cancellation, and the pending Python error is the one to show.
    if (interrupted) throw py::error_already_set();
    if (error) std::rethrow_exception(error);
    return result;
}

// Refuses a bad gamma or source size before the array is read.
TMeasuredImage Measure(const py::handle& image, const std::optional<std::pair<int, int>>& source, const py::object& gamma,
                       const std::string& name) {
    TPatternHints hints;
    // Python's None gives no hint, while the string "none" is one of the gammas GammaItem accepts.
    if (!gamma.is_none()) hints.Gamma = GammaText(gamma);
    if (source) {
        const auto [w, h] = *source;
        if (w < 5 || w > 65535 || h < 5 || h > 65535)
            throw py::value_error("invalid source " + std::to_string(w) + " x " + std::to_string(h) + ": each side from 5 to 65535");
        hints.SourceWidth = w;
        hints.SourceHeight = h;
    }
    const TArraySamples samples = SamplesOf(image);
    TMeasuredImage measured;
    measured.Analysis = AnalyzeReleased(samples, ResolvePatternHints(hints, {}, ""));
    // The kind of source reads "uint8 array", for example, where a file would have its format.
    measured.Source = {name, samples.Kind + " array", false};
    return measured;
}

// Expectations by their keyword names: expect, min_mtf50, max_mtf50,
// max_alias (numbers), min_response and max_response ((F, A) pairs).
std::vector<TExpectation> ExpectationsOf(const std::vector<std::pair<std::string, py::object>>& given) {
    using TKind = TExpectation::TKind;
    // In Python bool is a subclass of int, so True would pass as 1 without the last test.
    const auto number = [](const py::handle& v) {
        return (py::isinstance<py::float_>(v) || py::isinstance<py::int_>(v)) && !py::isinstance<py::bool_>(v);
    };
    std::vector<TExpectation> expectations;
    for (const auto& [name, value] : given) {
        TExpectation e;
        const std::string shown = name + "=" + py::repr(value).cast<std::string>();
        if (name == "expect") {
            if (!py::isinstance<py::str>(value)) throw py::type_error(shown + ": give \"linear\" or \"gamma\"");
            e.Kind = TKind::Space;
            e.Space = value.cast<std::string>();
        } else if (name == "min_mtf50" || name == "max_mtf50" || name == "max_alias") {
            if (!number(value)) throw py::type_error(shown + ": give a number");
            e.Kind = name == "min_mtf50" ? TKind::MinMtf50 : name == "max_mtf50" ? TKind::MaxMtf50 : TKind::MaxAlias;
            e.Bound = value.cast<double>();
        } else if (name == "min_response" || name == "max_response") {
            // The order matters: a str is a sequence too and is ruled out by name, and the length
            // is known to be 2 before the elements are fetched.
            if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) || py::len(value) != 2 || !number(value[py::int_(0)]) ||
                !number(value[py::int_(1)]))
                throw py::type_error(shown + ": give (F, A), as (0.25, 0.8)");
            // The pair is frequency first: (0.25, 0.8) sets Frequency to 0.25 and Bound to 0.8.
            const auto [f, bound] = value.cast<std::pair<double, double>>();
            e.Kind = name == "min_response" ? TKind::MinResponse : TKind::MaxResponse;
            e.Bound = bound;
            e.Frequency = f;
        } else {
            throw py::type_error("unknown expectation '" + name + "': give expect, min_mtf50, max_mtf50, max_alias, min_response or max_response");
        }
        if (!std::isfinite(e.Bound) || !std::isfinite(e.Frequency)) throw py::value_error(shown + ": give a finite number");
        if (const auto problem = ExpectationProblem(e)) throw py::value_error(shown + ": " + problem->Words);
        expectations.push_back(e);
    }
    return expectations;
}

// ExpectationsOf keeps the order and gives one expectation per item or throws, so an index into
// its result is also one into the caller's list.
std::vector<std::pair<std::size_t, std::string>> Unmet(const TMeasuredImage& m, const std::vector<std::pair<std::string, py::object>>& given) {
    std::vector<std::pair<std::size_t, std::string>> out;
    for (const TUnmetExpectation& u : UnmetExpectations(m.Analysis, ExpectationsOf(given))) out.emplace_back(u.Index, u.Measured);
    return out;
}

std::vector<TMeasuredImage> Images(const std::vector<const TMeasuredImage*>& results) {
    if (results.empty()) throw py::value_error("nothing to compare: give one or more results");
    std::vector<TMeasuredImage> images;
    for (const TMeasuredImage* r : results) images.push_back(*r);
    return images;
}

}  // namespace

PYBIND11_MODULE(_ringtide, m) {
    m.doc() = "The native part of ringtide: the pattern and the analysis.";
    // The global keeps this reference for the translator below; add_object takes one of its own
    // for the module.
    NotThePattern = PyErr_NewExceptionWithDoc("ringtide.NotThePattern",
                                              "The image is not the ring pattern, or too little of it survived to measure.",
                                              PyExc_ValueError, nullptr);
    m.add_object("NotThePattern", py::handle(NotThePattern));
    // An exception of another type leaves the rethrow uncaught here, and pybind11 passes it to its
    // other translators. The value_error and type_error thrown above take that way.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ENotRingPattern& e) {
            PyErr_SetString(NotThePattern, RefusalText(e, TAdviceFor::Python).c_str());
        } catch (const Exception& e) {
            PyErr_SetString(PyExc_RuntimeError, e.Message().c_str());
        }
    });

    m.def("pattern_bytes", &PatternBytes, py::arg("width"), py::arg("height"), py::arg("gamma"));
    m.def("gamma_text", &GammaText, py::arg("gamma"));
    // No constructor is bound, so Python gets these objects from measure.
    py::class_<TMeasuredImage>(m, "Measured")
        .def("json", [](const TMeasuredImage& r) { return ReportJson(r.Analysis, r.Source); })
        .def("text", [](const TMeasuredImage& r) { return ReportText(r.Analysis, r.Source); })
        .def("svg", [](const TMeasuredImage& r) { return ReportSvg(r.Analysis, r.Source); })
        .def("response_at",
             [](const TMeasuredImage& r, double f) {
                 const TRingAnalysis& a = r.Analysis;
                 // The first channel stands for the image. Its two axes have limits of their own,
                 // as they may be scaled differently; the pair is horizontal, then vertical.
                 const TChannelAnalysis& c = a.Channels.front();
                 return std::make_pair(report::FigureAt(c, c.Horizontal, f, a.LimitX), report::FigureAt(c, c.Vertical, f, a.LimitY));
             })
        .def_property("name", [](const TMeasuredImage& r) { return r.Source.FileName; },
                      [](TMeasuredImage& r, const std::string& name) { r.Source.FileName = name; });
    // The arguments have no defaults, so the caller passes all four, with None for an unknown
    // source or gamma.
    m.def("measure", &Measure, py::arg("image"), py::arg("source"), py::arg("gamma"), py::arg("name"));
    m.def("unmet", &Unmet, py::arg("result"), py::arg("expectations"));
    m.def("comparison_text", [](const std::vector<const TMeasuredImage*>& r) { return ComparisonText(Images(r)); });
    m.def("comparison_json", [](const std::vector<const TMeasuredImage*>& r) { return ComparisonJson(Images(r)); });
}
