// The Python module orvo: the anomaly-detection library, its replay and its
// evaluation on numpy arrays, through the same C++ code as orvo-replay and
// orvo-eval.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fields.h"
#include "outcome.h"
#include "replay.h"
#include "vibrane_version.h"

namespace py = pybind11;

namespace {

constexpr const char* kModuleDoc = R"(The anomaly-detection library Orvolib, as the firmware runs it.

The library keeps one state record for the whole process, as the device
keeps one in its RAM: what Detector.init, learn and detect change is that
record, and replay and the evaluations start it afresh. So at most one
Detector may be alive at a time (a second one raises RuntimeError until the
first is closed, deleted or its "with" block ends), and replay and the
evaluations refuse to run while one is. A new Detector finds the record as
it was left; call init() first, as the firmware does. The scoring runs with
the GIL released, one call at a time.

Results are bit for bit those of the C library, orvo-replay and orvo-eval.
)";

using Buffer = replay::BufferFill::Buffer;
using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Guards the library's state record. Held, with the GIL released, during
// every call into the library; `detector_live` says whether a Detector
// holds the record between its calls.
std::mutex library_lock;
bool detector_live = false;

constexpr const char* kDetectorLive =
    "the library's one state record belongs to a live Detector: close it (or leave its 'with' block) first";

std::string shape_of(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) s += (i > 0 ? ", " : "") + std::to_string(a.shape(i));
  return s + (a.ndim() == 1 ? ",)" : ")");
}

Buffer to_buffer(const FloatArray& a) {
  const bool samples_by_axes = a.ndim() == 2 && a.shape(0) == DATA_INPUT_USER && a.shape(1) == AXIS_NUMBER;
  const bool flat = a.ndim() == 1 && a.shape(0) == DATA_INPUT_USER * AXIS_NUMBER;
  if (!samples_by_axes && !flat) {
    throw py::value_error("a buffer is 256 samples of 3 axes, shape (256, 3) or (768,); got shape " + shape_of(a));
  }
  Buffer b;
  std::memcpy(b.data(), a.data(), sizeof b);
  return b;
}

// Readings from an (N, 3) array, as the recording reader makes them from
// text: whole numbers in -32768..32767, or values times `scale` rounded.
std::vector<recording::Sample> readings_of(const DoubleArray& a, const std::optional<double>& scale) {
  if (a.ndim() != 2 || a.shape(1) != AXIS_NUMBER) {
    throw py::value_error("samples are an (N, 3) array of x, y, z; got shape " + shape_of(a));
  }
  if (scale && !(std::isfinite(*scale) && *scale > 0.0)) {
    throw py::value_error("the scale must be a positive finite number, got " + recording::format_double(*scale));
  }
  static const char* const kAxis[] = {"x", "y", "z"};
  const auto v = a.unchecked<2>();
  std::vector<recording::Sample> samples(static_cast<std::size_t>(a.shape(0)));
  for (py::ssize_t i = 0; i < a.shape(0); ++i) {
    recording::Sample& s = samples[static_cast<std::size_t>(i)];
    s.line = static_cast<std::uint64_t>(i);
    for (py::ssize_t k = 0; k < AXIS_NUMBER; ++k) {
      const double value = v(i, k);
      const std::string where = "sample " + std::to_string(i) + ", " + kAxis[k] + ": ";
      if (!std::isfinite(value)) throw py::value_error(where + "not a finite number");
      const recording::Reading r = recording::reading_of(value, scale);
      if (r.error != recording::ReadingError::none) {
        throw py::value_error(where + recording::describe_reading_error(r, recording::format_double(value), scale));
      }
      s.xyz[static_cast<std::size_t>(k)] = r.value;
    }
  }
  return samples;
}

std::vector<std::string> texts_of(const py::sequence& values, std::size_t n, const char* what) {
  if (values.size() != n) {
    throw py::value_error(std::string(what) + " has " + std::to_string(values.size()) + " values for " +
                          std::to_string(n) + " samples");
  }
  std::vector<std::string> out;
  out.reserve(n);
  for (const py::handle v : values) out.push_back(py::str(v).cast<std::string>());
  return out;
}

py::array_t<float> deviations_array(const std::vector<replay::Detection>& results) {
  py::array_t<float> out({static_cast<py::ssize_t>(results.size()), static_cast<py::ssize_t>(replay::kDeviations)});
  auto o = out.mutable_unchecked<2>();
  for (std::size_t i = 0; i < results.size(); ++i) {
    for (std::size_t k = 0; k < replay::kDeviations; ++k) {
      o(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(k)) =
          results[i].explained ? results[i].deviations[k] : std::nanf("");
    }
  }
  return out;
}

// A numpy array of `n` values, field(0) to field(n - 1).
template <typename T, typename F>
py::array_t<T> column_of(std::size_t n, F field) {
  py::array_t<T> out(static_cast<py::ssize_t>(n));
  auto o = out.template mutable_unchecked<1>();
  for (std::size_t i = 0; i < n; ++i) o(static_cast<py::ssize_t>(i)) = field(i);
  return out;
}

// The evaluation's answer as orvo-eval --json prints it, with each scored
// group's buffers and the warnings added.
py::dict evaluation_dict(const eval::Outcome& o, const eval::Settings& settings) {
  const std::string json = eval::format_json(o.collection, o.evaluation, o.columns, settings);
  py::dict answer = py::module_::import("json").attr("loads")(json);
  py::list groups = answer["groups"];
  std::size_t at = 0;
  for (const eval::GroupResult& g : o.evaluation.groups) {
    if (!g.scored) continue;
    const eval::Group& group = o.collection.groups()[g.group];
    std::vector<replay::Detection> results;
    for (const eval::BufferResult& b : g.buffers) results.push_back(b.result);
    py::list labels;
    for (const eval::Buffer& b : group.buffers) labels.append(group.labels[b.label]);
    py::dict buffers;
    buffers["label"] = labels;
    buffers["normal"] = column_of<bool>(results.size(), [&](std::size_t i) { return group.buffers[i].normal; });
    buffers["learnt"] = column_of<bool>(results.size(), [&](std::size_t i) { return g.buffers[i].learnt; });
    buffers["first_line"] =
        column_of<std::uint64_t>(results.size(), [&](std::size_t i) { return group.buffers[i].first_line; });
    buffers["status"] = column_of<std::uint8_t>(results.size(), [&](std::size_t i) { return results[i].status; });
    buffers["similarity"] =
        column_of<std::uint8_t>(results.size(), [&](std::size_t i) { return results[i].similarity; });
    buffers["deviations"] = deviations_array(results);
    groups[at++]["buffers"] = buffers;
  }
  answer["warnings"] = o.warnings;
  return answer;
}

// Runs `work` on the library with the GIL released, unless a Detector holds
// the state record.
template <typename F>
void with_library(F work) {
  bool refused = false;
  {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(library_lock);
    refused = detector_live;
    if (!refused) work();
  }
  if (refused) throw std::runtime_error(kDetectorLive);
}

class Detector {
 public:
  Detector() {
    std::lock_guard<std::mutex> lock(library_lock);
    if (detector_live) {
      throw std::runtime_error(
          "a second Detector: the library keeps one state record, which a live Detector holds; close that one "
          "(or delete it, or leave its 'with' block) first");
    }
    detector_live = true;
    live_ = true;
  }
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;
  ~Detector() { close(); }

  void close() {
    if (!live_) return;
    std::lock_guard<std::mutex> lock(library_lock);
    detector_live = false;
    live_ = false;
  }

  orvo_state init() {
    check_live();
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(library_lock);
    return orvo_anomalydetection_init();
  }

  orvo_state learn(const FloatArray& buffer) {
    Buffer b = to_buffer(buffer);
    check_live();
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(library_lock);
    return orvo_anomalydetection_learn(b.data());
  }

  replay::Detection detect(const FloatArray& buffer) {
    Buffer b = to_buffer(buffer);
    check_live();
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(library_lock);
    return replay::detect(b.data());
  }

 private:
  void check_live() const {
    if (!live_) throw std::runtime_error("this Detector is closed");
  }

  bool live_ = false;
};

py::dict replay_samples(const DoubleArray& samples, unsigned learn, std::optional<double> scale, const py::object& runs,
                        bool learn_across_runs) {
  std::vector<recording::Sample> readings = readings_of(samples, scale);
  std::vector<std::string> run_of;
  if (!runs.is_none()) {
    run_of = texts_of(runs.cast<py::sequence>(), readings.size(), "runs");
    for (std::size_t i = 1; i < readings.size(); ++i) {
      readings[i].run = readings[i - 1].run + (run_of[i] != run_of[i - 1] ? 1 : 0);
    }
  }
  replay::Settings settings;
  settings.learn = learn;
  settings.show_runs = !runs.is_none();
  settings.learn_across_runs = learn_across_runs;
  std::vector<replay::Detection> results;
  std::vector<bool> learning;
  std::vector<std::uint64_t> first;
  orvo_state init = ORVO_OK;
  std::vector<std::string> warnings;
  std::optional<std::string> error;
  with_library([&] {
    replay::Replay run(settings, [&](const replay::BufferResult& r) {
      results.push_back(r.result);
      learning.push_back(r.learning);
      first.push_back(r.first_line);
    });
    init = run.begin();
    for (std::size_t i = 0; i < readings.size(); ++i) {
      if (!run.add(readings[i], run_of.empty() ? std::string_view() : run_of[i])) break;
    }
    run.finish();
    warnings = run.warnings();
    error = run.error();
  });
  if (error) throw py::value_error(*error);
  py::dict out;
  out["init"] = init;
  out["learning"] = column_of<bool>(results.size(), [&](std::size_t i) { return static_cast<bool>(learning[i]); });
  out["first_sample"] = column_of<std::uint64_t>(results.size(), [&](std::size_t i) { return first[i]; });
  out["status"] = column_of<std::uint8_t>(results.size(), [&](std::size_t i) { return results[i].status; });
  out["similarity"] = column_of<std::uint8_t>(results.size(), [&](std::size_t i) { return results[i].similarity; });
  out["deviations"] = deviations_array(results);
  out["warnings"] = warnings;
  return out;
}

eval::Settings evaluation_settings(unsigned learn, int threshold, bool learn_across_runs) {
  if (learn < MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING) {
    throw py::value_error("learn must be at least 10: the library refuses to detect after fewer learnt buffers");
  }
  if (threshold < 0 || threshold > 100) throw py::value_error("the threshold is a similarity from 0 to 100");
  return eval::Settings{learn, threshold, learn_across_runs};
}

py::dict evaluate_samples(const DoubleArray& samples, const py::sequence& labels, const py::object& normal,
                          const py::object& groups, const py::object& runs, unsigned learn, int threshold,
                          std::optional<double> scale, bool learn_across_runs) {
  const eval::Settings settings = evaluation_settings(learn, threshold, learn_across_runs);
  const std::vector<recording::Sample> readings = readings_of(samples, scale);
  const std::size_t n = readings.size();
  const std::vector<std::string> label_of = texts_of(labels, n, "labels");

  std::vector<char> normal_of(n, 0);
  std::string normal_text;
  if (py::isinstance<py::str>(normal) || !py::isinstance<py::sequence>(normal)) {
    const std::string value = py::str(normal).cast<std::string>();
    for (std::size_t i = 0; i < n; ++i) normal_of[i] = label_of[i] == value ? 1 : 0;
    normal_text = "label=" + value;
  } else {
    const py::sequence flags = normal.cast<py::sequence>();
    if (flags.size() != n)
      throw py::value_error("normal has " + std::to_string(flags.size()) + " values for " + std::to_string(n) +
                            " samples");
    for (std::size_t i = 0; i < n; ++i) normal_of[i] = py::bool_(flags[i]) ? 1 : 0;
    normal_text = "normal";
  }

  std::vector<std::string> group_names;
  std::vector<std::vector<std::string>> group_of;
  if (py::isinstance<py::dict>(groups)) {
    for (const auto& [name, values] : groups.cast<py::dict>()) {
      group_names.push_back(py::str(name).cast<std::string>());
      group_of.push_back(texts_of(values.cast<py::sequence>(), n, "a group"));
    }
  } else if (!groups.is_none()) {
    group_names.emplace_back("group");
    group_of.push_back(texts_of(groups.cast<py::sequence>(), n, "groups"));
  }
  std::vector<std::string> run_of;
  if (!runs.is_none()) run_of = texts_of(runs.cast<py::sequence>(), n, "runs");

  eval::Outcome o{eval::Collection(group_names.size(), !runs.is_none()),
                  eval::ReportColumns{group_names, "label", normal_text},
                  {},
                  {},
                  std::nullopt,
                  false};
  with_library([&] {
    o.collection.begin_source("<samples>");
    std::vector<std::string_view> group(group_names.size());
    std::uint64_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < group.size(); ++k) group[k] = group_of[k][i];
      if (!run_of.empty() && i > 0 && run_of[i] != run_of[i - 1]) ++run;
      const eval::SampleKey key{group, label_of[i], normal_of[i] != 0, run,
                                run_of.empty() ? std::string_view() : std::string_view(run_of[i])};
      o.collection.add(readings[i].xyz, readings[i].line, key);
    }
    o.collection.end_source();
    eval::conclude(o, settings);
  });
  if (o.error) throw py::value_error(*o.error);
  return evaluation_dict(o, settings);
}

py::dict evaluate_files(const std::vector<std::string>& paths, const std::string& normal,
                        const std::vector<std::string>& group, std::optional<std::string> label,
                        const std::vector<std::string>& columns, std::optional<double> scale,
                        const std::vector<std::string>& where, std::uint64_t skip, std::optional<std::uint64_t> limit,
                        std::optional<std::string> run_column, unsigned learn, int threshold, bool learn_across_runs) {
  const eval::Settings settings = evaluation_settings(learn, threshold, learn_across_runs);
  eval::Input input;
  input.paths = paths;
  input.options.columns = columns;
  input.options.scale = scale;
  input.options.where = where;
  input.options.skip = skip;
  input.options.limit = limit;
  input.options.run_column = std::move(run_column);
  input.group_columns = group;
  input.label_column = std::move(label);
  input.normal = normal;
  std::optional<eval::Outcome> o;
  with_library([&] { o = eval::evaluate_recordings(input, settings); });
  if (o->error) throw py::value_error(*o->error);
  return evaluation_dict(*o, settings);
}

py::dict read_recording(const std::string& path, const std::vector<std::string>& columns, std::optional<double> scale,
                        const std::vector<std::string>& where, std::uint64_t skip, std::optional<std::uint64_t> limit,
                        std::optional<std::string> run_column, const std::vector<std::string>& attach) {
  recording::Options options;
  options.columns = columns;
  options.scale = scale;
  options.where = where;
  options.skip = skip;
  options.limit = limit;
  options.run_column = std::move(run_column);
  for (const std::string& a : attach) options.attached_columns.push_back({a, "attach " + recording::quote_field(a)});
  if (auto e = recording::check(options)) throw py::value_error(e->message);
  auto opened = recording::Reader::open(path, options);
  if (auto* e = std::get_if<recording::Error>(&opened)) throw py::value_error(recording::describe(*e, path));
  recording::Reader& reader = std::get<recording::Reader>(opened);
  std::vector<recording::Sample> samples;
  std::vector<std::vector<std::string>> attached(attach.size());
  std::optional<recording::Error> error;
  {
    py::gil_scoped_release released;
    recording::Sample s;
    for (;;) {
      const recording::Status st = reader.next(s);
      if (st == recording::Status::end) break;
      if (st == recording::Status::error) {
        error = reader.error();
        break;
      }
      samples.push_back(s);
      for (std::size_t i = 0; i < attach.size(); ++i) attached[i].emplace_back(reader.attached_value(i));
    }
  }
  if (error) throw py::value_error(recording::describe(*error, reader.name()));
  const auto n = static_cast<py::ssize_t>(samples.size());
  py::array_t<std::int16_t> xyz({n, static_cast<py::ssize_t>(3)});
  py::array_t<std::uint64_t> lines(n);
  py::array_t<std::uint32_t> runs(n);
  auto x = xyz.mutable_unchecked<2>();
  auto l = lines.mutable_unchecked<1>();
  auto r = runs.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < n; ++i) {
    const recording::Sample& s = samples[static_cast<std::size_t>(i)];
    for (py::ssize_t k = 0; k < 3; ++k) x(i, k) = s.xyz[static_cast<std::size_t>(k)];
    l(i) = s.line;
    r(i) = s.run;
  }
  py::dict by_column;
  for (std::size_t i = 0; i < attach.size(); ++i) by_column[py::str(attach[i])] = attached[i];
  py::dict out;
  out["samples"] = xyz;
  out["lines"] = lines;
  out["runs"] = runs;
  out["attached"] = by_column;
  return out;
}

}  // namespace

PYBIND11_MODULE(orvo, m) {
  m.doc() = kModuleDoc;
  m.attr("__version__") = VIBRANE_VERSION;
  m.attr("BUFFER_SAMPLES") = DATA_INPUT_USER;
  m.attr("AXES") = AXIS_NUMBER;
  m.attr("MINIMUM_LEARNING") = MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING;

  py::enum_<orvo_state> status(m, "Status", py::arithmetic(), "The library's status codes, named as in Orvolib.h");
  for (orvo_state s : replay::kStatuses) status.value(replay::status_name(s), s);
  status.export_values();

  py::class_<Detector>(m, "Detector",
                       "The library's calls on the process's one state record (see the module's documentation).")
      .def(py::init<>())
      .def("init", &Detector::init, "Resets all learning; returns the Status of the library's init.")
      .def("learn", &Detector::learn, py::arg("buffer"),
           "Learns one buffer of normal motion, shape (256, 3) or (768,); returns the Status.")
      .def(
          "detect",
          [](Detector& d, const FloatArray& buffer) {
            const replay::Detection r = d.detect(buffer);
            return py::make_tuple(static_cast<orvo_state>(r.status), static_cast<int>(r.similarity));
          },
          py::arg("buffer"), "Scores one buffer: (Status, similarity 0 to 100, or 255 with any other status).")
      .def(
          "explain",
          [](Detector& d, const FloatArray& buffer) {
            const replay::Detection r = d.detect(buffer);
            if (!r.explained) {
              throw std::runtime_error(std::string("no deviations: detect returned ") + replay::status_name(r.status));
            }
            return py::array_t<float>(static_cast<py::ssize_t>(r.deviations.size()), r.deviations.data());
          },
          py::arg("buffer"),
          "Scores one buffer and returns the six normalised deviations behind the score (x, y, z; first and "
          "second half), as orvo-replay --explain prints them.")
      .def("close", &Detector::close, "Gives the state record back, so that another Detector may be made.")
      .def(
          "__enter__", [](Detector& d) -> Detector& { return d; }, py::return_value_policy::reference)
      .def("__exit__", [](Detector& d, const py::args&) { d.close(); });

  m.def("replay", &replay_samples, py::arg("samples"), py::kw_only(), py::arg("learn") = 10u,
        py::arg("scale") = py::none(), py::arg("runs") = py::none(), py::arg("learn_across_runs") = false,
        "Runs an (N, 3) array of samples through the library as orvo-replay does: init, learn from the first "
        "`learn` buffers of 256 samples, detect every later one. Integer readings are used as they are; with "
        "`scale`, values are multiplied by it and rounded (as orvo-replay --scale). `runs` gives each sample's run (as "
        "--run-column): no buffer spans two, and learning from two is an error unless `learn_across_runs`. Returns a "
        "dict of arrays, one "
        "entry per buffer: learning, first_sample, status, similarity (255 when not detected), deviations (NaN "
        "when not explained); and init (the Status of init) and warnings.");
  m.def("evaluate", &evaluate_samples, py::arg("samples"), py::arg("labels"), py::arg("normal"), py::kw_only(),
        py::arg("groups") = py::none(), py::arg("runs") = py::none(), py::arg("learn") = 10u, py::arg("threshold") = 50,
        py::arg("scale") = py::none(), py::arg("learn_across_runs") = false,
        "orvo-eval on arrays: `labels` gives each sample's label; `normal` is the label value of normal "
        "samples or a sequence of booleans; `groups` a sequence of group values or a dict of them by name; "
        "`runs` a sequence whose changes start new runs. Returns what orvo-eval --json prints, each scored "
        "group with its buffers added, and the warnings.");
  m.def("evaluate_recordings", &evaluate_files, py::arg("paths"), py::arg("normal"), py::kw_only(),
        py::arg("group") = std::vector<std::string>{}, py::arg("label") = py::none(),
        py::arg("columns") = std::vector<std::string>{}, py::arg("scale") = py::none(),
        py::arg("where") = std::vector<std::string>{}, py::arg("skip") = 0u, py::arg("limit") = py::none(),
        py::arg("run_column") = py::none(), py::arg("learn") = 10u, py::arg("threshold") = 50,
        py::arg("learn_across_runs") = false,
        "orvo-eval on recordings, with its options as keywords; returns what evaluate returns.");
  m.def("read_recording", &read_recording, py::arg("path"), py::kw_only(),
        py::arg("columns") = std::vector<std::string>{}, py::arg("scale") = py::none(),
        py::arg("where") = std::vector<std::string>{}, py::arg("skip") = 0u, py::arg("limit") = py::none(),
        py::arg("run_column") = py::none(), py::arg("attach") = std::vector<std::string>{},
        "Reads a recording as orvo-replay does: samples ((N, 3) int16), lines, runs, and attached (the text of "
        "each column named in `attach`, per sample).");
  m.def(
      "status_name",
      [](int status) -> py::object {
        const char* name = status >= 0 && status < 256 ? replay::status_name(static_cast<uint8_t>(status)) : nullptr;
        return name ? py::str(name) : py::object(py::none());
      },
      py::arg("status"), "The name of a status code, or None.");
}
