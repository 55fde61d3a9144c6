// Series over time from the runs a history store holds: one per case,
// configuration and machine, a point per revision, with their change points.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/change_points.hpp"
#include "analysis/paired.hpp"

namespace suite {

// One counted run as the store holds it, with where it came from.
struct StoredRun {
    std::int64_t revision_seq = 0;  // the order revisions were first recorded in
    std::string revision;
    std::string order_key;          // the sortable key given when recorded, or empty
    std::int64_t file_id = 0;
    int run_index = 0;              // the run within a merged file
    std::string machine;
    std::string program;
    std::string case_name;
    std::string configuration;
    int round = 0;
    double wall_s = 0;
    double user_s = 0;
    double sys_s = 0;
    double max_rss_kb = 0;
    std::optional<double> instructions;
};

// Where a recorded file's runs came from, as the store keeps it.
struct RecordedFile {
    std::string path;     // as given to `history add`
    std::string ran_utc;  // its first run's start; empty when unknown
};
using RecordedFiles = std::map<std::int64_t, RecordedFile>;  // by file id

struct SeriesKey {
    std::string machine;
    std::string program;
    std::string case_name;
    std::string configuration;
};

// Why runs of a series have no value in it (the first such reason met).
enum class SeriesGap {
    none,
    no_figure,          // the metric was not measured (e.g. no instruction counts)
    no_control_run,     // no run of the control in the same round
    control_not_positive,  // the control's figure is 0: no ratio to it
};

struct Series {
    SeriesKey key;
    std::vector<SeriesPoint> points;  // oldest first
    std::vector<ChangePoint> changes;
    bool against_control = false;     // values are ratios to the control of the same round
    SeriesGap gap = SeriesGap::none;  // why some runs have no value (none when all have)
};

struct SeriesOptions {
    Metric metric = Metric::cpu;
    std::string control;              // configuration every run includes; empty: none
    std::size_t last = 0;             // keep only the newest points (0: all)
    DetectionRule rule;
};

// The figure a run gives for the metric (cycles are not stored).
std::optional<double> stored_figure(const StoredRun& run, Metric metric);

// Every series of the runs, sorted by machine, program, case and
// configuration, a point per recorded run (a file, or one run of a merged
// file), ordered by revision: by order key when every point has one, else
// by when the revision was first recorded; the runs of one revision in the
// order they were recorded. `files` gives each point its file and start. With a control,
// each configuration other than the control is a series of the ratios of its
// runs to the control's run of the same round of the same recorded run, and
// the control's own series is left out. A series none of whose runs has a
// value is kept, without points, saying why.
std::vector<Series> build_series(const std::vector<StoredRun>& runs, const SeriesOptions& options,
                                 const RecordedFiles& files = {});

// The newest point's median against the one before, and against the level
// before the newest change point (pooled runs of the window before it).
struct LatestChange {
    double latest = 0;                  // median of the newest point
    std::optional<double> vs_previous;  // ratio
    std::optional<double> vs_before_change;
};
LatestChange latest_change(const Series& series, std::size_t window);

// Change points of the series that begin within the newest `within`
// revisions (each revision's points, one per recorded run, counted once).
std::vector<ChangePoint> recent_changes(const Series& series, std::size_t within);

// Why a change at the series' newest points cannot be judged, or empty when
// it can: the runs have no value, or there are too few points for a change
// with `rule.min_points` on each side.
std::string unjudged_reason(const Series& series, const DetectionRule& rule, Metric metric,
                            const std::string& control);

}  // namespace suite
