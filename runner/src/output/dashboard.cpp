/*
 * Turns lists of measured series into the text of a static HTML site: an index page with a
 * filterable card per series, and one page per series with charts, change points and a table of
 * points. history_dashboard first has entries_of judge and sort the series; the page builders then
 * read state, reason and page name from those entries, so the index and the series pages agree.
 * The entries hold pointers into the caller's series, which must stay in place until the strings
 * are built. Helpers for labels and sentences return plain text, which is escaped where it enters
 * the HTML. Two embedded scripts add filtering and point details, and the links work without them.
 */
#include "output/dashboard.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "analysis/statistics.hpp"
#include "model/digest.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "model/verdict.hpp"
#include "output/history_text.hpp"
#include "output/report_charts.hpp"
#include "output/report_sections.hpp"
#include "output/series_chart.hpp"

namespace suite {

// Declared outside the unnamed namespace below: inside it the name would have internal linkage and
// stop referring to the shared definition. page_head puts it after report_style, so at equal
// specificity its rules win.
extern const char* const dashboard_style;

namespace {

// The order is used twice: entries_of sorts by it, and overview uses the value as an index into an
// array of three counts. A new state needs a place in the order and a larger array.
enum class SeriesState { changed, unchanged, unjudged };

// A series as the overview lists it.
struct ListedSeries {
    // Not owned: entry_of points it at an element of the caller's list, and the page builders
    // dereference it without a null test.
    const Series* series = nullptr;
    Metric metric = Metric::cpu;
    SeriesState state = SeriesState::unjudged;
    std::string reason;     // why it cannot be judged
    // Stays 0 unless the state is changed, so it never separates two entries of another state in
    // the sort.
    std::size_t since = 0;  // points since its newest change began
    // Serves both as the link on the index and as the name of the file written, so the two cannot
    // drift apart.
    std::string page;
};

// Makes a readable part of a file name: ASCII letters and digits in lower case, each run of
// anything else as one hyphen, none at either end. "Foo  Bar!" gives "foo-bar": the second space
// adds nothing after the first one's hyphen, and the hyphen for "!" is trimmed. Different names
// can give the same slug, so series_page_name adds a hash.
std::string slug(const std::string& name) {
    std::string out;
    // Read as unsigned char because std::isalnum and std::tolower are undefined for negative
    // values, which a plain char may hold for bytes above 127.
    for (unsigned char c : name) {
        // The bound drops bytes that the current locale might count as letters, so the bytes of a
        // UTF-8 character become a hyphen.
        const bool keep = std::isalnum(c) != 0 && c < 0x80;
        if (keep) {
            out += static_cast<char>(std::tolower(c));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
        if (out.size() >= 24) {
            break;
        }
    }
    // Needed after the cut as well: the 24th character kept may be a hyphen.
    while (!out.empty() && out.back() == '-') {
        out.pop_back();
    }
    // Keeps the part from being empty when a name has no ASCII letter or digit at all.
    return out.empty() ? "x" : out;
}

std::string series_label(const SeriesKey& k) { return k.program + "/" + k.case_name; }

// Callers pass an empty control for a series that is not measured against one, even when the
// options name a control; the suffix depends on that alone.
std::string kind_text(Metric metric, const std::string& control) {
    return metric_description(metric) + (control.empty() ? "" : ", as a ratio to " + control);
}

std::string values_sentence(const Series& s, Metric metric, const std::string& control) {
    if (s.against_control) {
        return "Values: the " + metric_description(metric) + " of " + s.key.configuration + " as a ratio to the "
               "control " + control + " in the same rounds (1× = the control's; above 1× slower, below faster).";
    }
    // Every metric other than rss and instructions is worded as seconds, so a metric in another
    // unit needs its own branch here.
    return "Values: the " + metric_description(metric) + " of " + s.key.configuration + ", in " +
           (metric == Metric::rss ? "KiB" : metric == Metric::instructions ? "instructions" : "seconds") +
           " (no control: the machine's own drift between runs is in them).";
}

// The state in words, marked by a symbol as well as by colour.
std::string state_html(const ListedSeries& e) {
    const Series& s = *e.series;
    if (e.state == SeriesState::unjudged) {
        return "<p class=\"state unjudged\"><strong>? Cannot judge yet:</strong> " + esc(e.reason) + "</p>";
    }
    if (e.state == SeriesState::unchanged) {
        return "<p class=\"state unchanged\"><strong>= No change</strong> beyond the threshold</p>";
    }
    // There is a last change to read because entry_of sets the changed state only for a series
    // that has one. The list runs from oldest to newest, so the last is the one reported.
    const ChangePoint& c = s.changes.back();
    // A change has two wordings only: any verdict but slower is shown as faster.
    const bool slower = c.verdict == RatioVerdict::slower;
    return "<p class=\"state " + std::string(slower ? "slower" : "faster") + "\"><strong>" +
           (slower ? "▲ Changed: slower" : "▼ Changed: faster") + "</strong> by " +
           esc(change_percent(c.change.ratio)) + " at revision <code>" +
           esc(short_name(s.points[c.index].revision)) + "</code> (" +
           (e.since == 1 ? std::string("the newest point") : "the newest " + std::to_string(e.since) + " points") +
           " at the new level)</p>";
}

std::string latest_html(const Series& s, Metric metric) {
    // Must come before the figure below, since back() on an empty vector is undefined.
    if (s.points.empty()) {
        return "<p class=\"latest\">no points</p>";
    }
    return "<p class=\"latest\">newest: <b>" + esc(series_figure(median(s.points.back().values), metric, s.against_control)) +
           "</b>" + (s.against_control ? " the control" : "") + ", " +
           counted(static_cast<long>(s.points.size()), "point", "points") + "</p>";
}

// Judges one series and gathers what the pages need to list it. The series is taken by reference
// and its address kept, so it must not be a temporary.
ListedSeries entry_of(const Series& s, Metric metric, const DashboardOptions& o) {
    ListedSeries e;
    e.series = &s;
    e.metric = metric;
    e.page = series_page_name(s.key, metric);
    e.reason = unjudged_reason(s, o.rule, metric, o.control);
    // A found change outranks the reason: a series with both is listed as changed, and its reason,
    // though stored, is not shown. Without a change, an empty reason means the series could be
    // judged and did not move.
    if (!s.changes.empty()) {
        e.state = SeriesState::changed;
        // Counts the change's own point: with 30 points and the newest change at index 27, points
        // 27, 28 and 29 are at the new level, which gives 3.
        e.since = s.points.size() - s.changes.back().index;
    } else {
        e.state = e.reason.empty() ? SeriesState::unchanged : SeriesState::unjudged;
    }
    return e;
}

// Changed first, the newest change first and among those the largest;
// then the unchanged, then those that cannot be judged yet; by name within.
std::vector<ListedSeries> entries_of(const std::vector<MetricSeries>& all, const DashboardOptions& o) {
    std::vector<ListedSeries> entries;
    for (const auto& m : all) {
        // By reference, not by value: entry_of keeps the address, and a copy would be gone after
        // the iteration.
        for (const auto& s : m.series) {
            entries.push_back(entry_of(s, m.metric, o));
        }
    }
    // The logarithm makes opposite changes equal in size: ratios 2 and 0.5 both give about 0.69,
    // whereas their distances from 1 would be 1 and 0.5.
    const auto size = [](const ListedSeries& e) {
        return e.state == SeriesState::changed ? std::fabs(std::log(e.series->changes.back().change.ratio)) : 0.0;
    };
    // Names are not compared here. The stable sort leaves ties in the order they have in the
    // input, so order by name within a group comes from the caller's list.
    std::stable_sort(entries.begin(), entries.end(), [&size](const ListedSeries& a, const ListedSeries& b) {
        if (a.state != b.state) {
            return a.state < b.state;
        }
        // Newness is counted in points of the series itself, not by date: a change 2 points old
        // comes before one 5 points old, whatever the times of their runs.
        if (a.since != b.since) {
            return a.since < b.since;
        }
        return size(a) > size(b);
    });
    return entries;
}

// Opens the document and leaves the body open, so each caller must add the closing tags. The title
// is plain text and escaped here; the styles go in as they are.
std::string page_head(const std::string& title) {
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           esc(title) + "</title><style>" + std::string(report_style) + dashboard_style + "</style></head><body>";
}

// The filter script splits the result at "|", so a tag must not contain that character. A program
// without tags gives an empty string, which matches no chosen tag.
std::string joined_tags(const DashboardOptions& o, const std::string& program) {
    const auto found = o.tags.find(program);
    std::string text;
    // Both arms give a temporary vector, which the range-for keeps alive for the whole loop.
    for (const auto& t : found == o.tags.end() ? std::vector<std::string>{} : found->second) {
        text += (text.empty() ? "" : "|") + t;
    }
    return text;
}

// The data attributes are the filter script's input: it compares program, configuration, host and
// metric with the select of the same name, splits the tags and searches the name. Renaming one
// means changing filter_form and the script too.
std::string card(const ListedSeries& e, const DashboardOptions& o) {
    const Series& s = *e.series;
    const std::string name = series_label(s.key) + " " + s.key.configuration + " " + s.key.machine + " " +
                             metric_name(e.metric);
    return "<li data-program=\"" + esc(s.key.program) + "\" data-tags=\"" + esc(joined_tags(o, s.key.program)) +
           "\" data-configuration=\"" + esc(s.key.configuration) + "\" data-host=\"" + esc(s.key.machine) +
           "\" data-metric=\"" + esc(metric_name(e.metric)) + "\" data-name=\"" + esc(name) + "\"><h3><a href=\"" +
           e.page + "\">" + esc(series_label(s.key)) + "</a></h3><p class=\"meta\">" + esc(s.key.configuration) +
           " on " + esc(s.key.machine) + " · " + esc(kind_text(e.metric, s.against_control ? o.control : "")) +
           "</p>" + series_sparkline(s) + state_html(e) + latest_html(s, e.metric) + "</li>";
}

// The empty value of "all" is what the script takes as no restriction. The set gives each value
// once, in sorted order. Field and label are written unescaped, so they must be fixed text as in
// filter_form.
std::string select_of(const std::string& field, const std::string& label, const std::set<std::string>& values) {
    std::string html = "<label>" + label + " <select name=\"" + field + "\"><option value=\"\">all</option>";
    for (const auto& v : values) {
        html += "<option value=\"" + esc(v) + "\">" + esc(v) + "</option>";
    }
    return html + "</select></label>";
}

// The filters work by script only; the form stays hidden without it, and
// the index below them leads to every series' page instead.
std::string filter_form(const std::vector<ListedSeries>& entries, const DashboardOptions& o) {
    std::set<std::string> programs, tags, configurations, hosts, metrics;
    for (const auto& e : entries) {
        programs.insert(e.series->key.program);
        configurations.insert(e.series->key.configuration);
        hosts.insert(e.series->key.machine);
        metrics.insert(metric_name(e.metric));
        // Tags are offered only for programs that have an entry, so no tag is listed that would
        // match no card.
        const auto found = o.tags.find(e.series->key.program);
        if (found != o.tags.end()) {
            tags.insert(found->second.begin(), found->second.end());
        }
    }
    return "<form id=\"filters\" class=\"filters\" hidden>" + select_of("program", "Program", programs) +
           select_of("tag", "Tag", tags) + select_of("configuration", "Configuration", configurations) +
           select_of("host", "Host", hosts) + select_of("metric", "Metric", metrics) +
           "<label>Search <input type=\"search\" name=\"q\" placeholder=\"name, case, host…\"></label>"
           "<output id=\"shown\" aria-live=\"polite\"></output></form>";
}

// Groups the entries under their programs by sorting pointers to them. The stable sort compares
// the program alone, so within a program the order of the cards is kept, changed series first.
std::string program_index(const std::vector<ListedSeries>& entries) {
    std::vector<const ListedSeries*> sorted;
    for (const auto& e : entries) {
        sorted.push_back(&e);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const ListedSeries* a, const ListedSeries* b) {
        return a->series->key.program < b->series->key.program;
    });
    std::string html = "<details class=\"index\"><summary>Every series by program</summary>";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const SeriesKey& k = sorted[i]->series->key;
        // A program's first entry opens its list, closing the previous one unless it is the very
        // first. For programs a, a, b, headings come at 0 and 2, and the last list is closed after
        // the loop.
        if (i == 0 || k.program != sorted[i - 1]->series->key.program) {
            html += (i == 0 ? "" : "</ul>") + std::string("<h3>") + esc(k.program) + "</h3><ul>";
        }
        html += "<li><a href=\"" + sorted[i]->page + "\">" +
                esc(k.case_name + " · " + k.configuration + " on " + k.machine + " · " + metric_name(sorted[i]->metric)) +
                "</a></li>";
    }
    return html + (sorted.empty() ? "" : "</ul>") + "</details>";
}

// Reveals the form, then hides each card that fails a filter and counts the rest. Tags are
// compared whole after splitting, so "io" does not match "audio". The final call fills in the
// count before any input. It looks up the form and cards as soon as it runs, so it must follow
// them in the page.
const char* const filter_script = R"(<script>
(function(){
var f=document.getElementById('filters');f.hidden=false;
var cards=[].slice.call(document.querySelectorAll('ol.cards>li')),out=document.getElementById('shown');
function apply(){
var q=f.elements.q.value.toLowerCase(),n=0;
cards.forEach(function(c){
var ok=['program','configuration','host','metric'].every(function(k){var v=f.elements[k].value;return !v||c.dataset[k]===v;});
var t=f.elements.tag.value;if(t&&c.dataset.tags.split('|').indexOf(t)<0)ok=false;
if(q&&c.dataset.name.toLowerCase().indexOf(q)<0)ok=false;
c.hidden=!ok;if(ok)n++;});
out.textContent=n+' of '+cards.length+' series shown';}
f.addEventListener('input',apply);f.addEventListener('change',apply);apply();
})();
</script>)";

std::string overview(const std::vector<ListedSeries>& entries, const DashboardOptions& o) {
    std::size_t counts[3] = {0, 0, 0};
    for (const auto& e : entries) {
        // Relies on the enum's values being 0, 1 and 2 in the order the summary below prints them.
        ++counts[static_cast<int>(e.state)];
    }
    std::string html = page_head("History of " + counted(static_cast<long>(entries.size()), "series", "series")) +
                       "<h1>History: " + counted(static_cast<long>(entries.size()), "series", "series") + "</h1>";
    // The threshold is a fraction, so 0.05 is multiplied to 5 for the percentage.
    html += "<p class=\"note\">" +
            std::string(o.control.empty() ? "Each series is a metric's figure of one case under one configuration on one host, a point per recorded run."
                                          : "Each series is a configuration's ratio to the control " + esc(o.control) +
                                                " in the same rounds, for one case on one host, a point per recorded run.") +
            " Changed series come first, the newest change first; a change is reported beyond " +
            esc(fixed(o.rule.threshold * 100, 1)) + "%.</p>";
    html += "<p class=\"summary\"><span class=\"state-word slower\">" + std::to_string(counts[0]) +
            " changed</span> · " + std::to_string(counts[1]) + " without change · " + std::to_string(counts[2]) +
            " cannot be judged yet</p>";
    html += filter_form(entries, o) + program_index(entries) + "<ol class=\"cards\">";
    for (const auto& e : entries) {
        html += card(e, o);
    }
    return html + "</ol>" + filter_script + "</body></html>\n";
}

// The ranges a series page offers to zoom to: every point, and for a
// series too long to read whole the newest 40 and 20 points either side of
// each change. Each is a chart of the page, shown on its own when its link
// makes it the target (no script needed); its points lead to their rows in
// the one table of every point.
struct Zoom {
    std::string label;
    // Half open: the first index is included, the last is not.
    ChartRange range;
    // Used as the figure's id and as the fragment of the link to it, so it must be unique in the
    // page.
    std::string id;
};

// The entry for all points must stay first: zoom_figures treats index 0 as the full chart, and its
// id is the target of the links back.
std::vector<Zoom> zooms_of(const Series& s) {
    const std::size_t n = s.points.size();
    std::vector<Zoom> zooms{{"all " + std::to_string(n) + " points", {0, n}, "all"}};
    if (n <= 60) {
        return zooms;
    }
    // The subtraction cannot wrap below zero, since more than 60 points are left here.
    zooms.push_back({"the newest 40", {n - 40, n}, "newest"});
    for (std::size_t k = 0; k < s.changes.size(); ++k) {
        const std::size_t at = s.changes[k].index;
        // Clipped to the series: with 100 points, a change at 90 gives 70 to 100, and one at 12
        // gives 0 to 32. Testing before subtracting matters because the indices are unsigned. The
        // ids count from 1 for the oldest change.
        zooms.push_back({"around the change at " + short_name(s.points[at].revision),
                         {at > 20 ? at - 20 : 0, std::min(n, at + 20)}, "change" + std::to_string(k + 1)});
    }
    return zooms;
}

std::string zoom_nav(const std::vector<Zoom>& zooms) {
    // A single entry is the full chart already on the page, so there is nothing to choose between.
    if (zooms.size() < 2) {
        return "";
    }
    std::string html = "<nav class=\"zoom\" aria-label=\"Points shown\">Zoom to: ";
    for (std::size_t k = 0; k < zooms.size(); ++k) {
        html += (k == 0 ? "" : " · ") + std::string("<a href=\"#") + zooms[k].id + "\">" + esc(zooms[k].label) + "</a>";
    }
    return html + "</nav>";
}

std::string change_list(const Series& s, ValueKind kind) {
    if (s.changes.empty()) {
        return "<p>No change point in this series.</p>";
    }
    std::string html = "<ul class=\"changes\">";
    // Walked backwards to put the newest change on top.
    for (auto c = s.changes.rbegin(); c != s.changes.rend(); ++c) {
        const bool slower = c->verdict == RatioVerdict::slower;
        // A change's index is the first point at the new level, so the point before it is the last
        // at the old one. The index must therefore be at least 1.
        html += "<li><strong class=\"state-word " + std::string(slower ? "slower\">▲ slower" : "faster\">▼ faster") +
                "</strong> by " + esc(change_percent(c->change.ratio)) + " (interval " +
                esc(change_percent(c->change.low)) + " to " + esc(change_percent(c->change.high)) +
                ") between revision <code>" + esc(s.points[c->index - 1].revision) + "</code> and revision <code>" +
                esc(s.points[c->index].revision) + "</code>; " +
                esc(series_figure(median(s.points[c->index].values), kind.metric, kind.ratio)) + " at the first point after it</li>";
    }
    return html + "</ul>";
}

// The folder every file of the range is in ("" when they differ), named
// once above the table rather than in every row.
std::string common_folder(const Series& s, ChartRange range) {
    std::string folder;
    for (std::size_t i = range.first; i < range.last; ++i) {
        const std::string& f = s.points[i].file;
        // Keeps the trailing slash: "runs/a/x.json" gives "runs/a/", and a name without a slash
        // gives an empty folder.
        const std::string own = f.substr(0, f.rfind('/') == std::string::npos ? 0 : f.rfind('/') + 1);
        // The first point of the range has nothing to be compared with and only sets the folder.
        if (i != range.first && own != folder) {
            return "";
        }
        folder = own;
    }
    return folder;
}

std::string point_table(const Series& s, ChartRange range, ValueKind kind) {
    // Either empty or a prefix of every file in the range, so cutting its length off each file
    // name below stays within the string.
    const std::string folder = common_folder(s, range);
    std::string html = folder.empty() ? "" : "<p class=\"note\">Result files in <code>" + esc(folder) + "</code></p>";
    html += "<div class=\"scroll\"><table class=\"points\"><thead><tr><th>revision</th><th>started</th>"
            "<th>value</th><th>95% interval</th><th>runs</th><th>result file</th></tr></thead><tbody>";
    for (std::size_t i = range.first; i < range.last; ++i) {
        const SeriesPoint& p = s.points[i];
        const PointSummary v = summarise(p);
        // Looks at the previous point of the whole series, even when that lies outside the range,
        // so a rerun is marked as such in the first row too.
        const bool again = i > 0 && s.points[i - 1].revision == p.revision;
        // HTML ends a cell and a row by itself at the next one: the end tags
        // would be a fifth of a long series' page.
        html += "<tr id=\"p-" + std::to_string(i) + "\"" + (again ? " class=\"again\"" : "") + "><td>" +
                esc(short_name(p.revision)) + (again ? " again" : "") + "<td>" + esc(shown_time(p.ran_utc)) + "<td>" +
                esc(series_figure(v.median, kind.metric, kind.ratio)) + "<td>" +
                esc(series_figure(v.low, kind.metric, kind.ratio)) + " to " +
                esc(series_figure(v.high, kind.metric, kind.ratio)) + "<td>" + std::to_string(p.values.size()) +
                "<td>" + esc(p.file.substr(folder.size()));
    }
    return html + "</tbody></table></div>";
}

// A point's details from its <title>, or (a long series' points have
// none) from its table row, each cell with its column's heading.
const char* const detail_script = R"(<script>
(function(){
var d=document.getElementById('detail'),pts=[].slice.call(document.querySelectorAll('.plot a'));
var heads=[].map.call(document.querySelectorAll('table.points th'),function(h){return h.textContent;});
function show(a){var t=a.querySelector('title');if(t){d.textContent=t.textContent;return;}
var row=document.getElementById(a.getAttribute('href').slice(1));if(!row)return;
d.textContent=[].map.call(row.cells,function(c,i){return heads[i]+': '+c.textContent;}).join('; ');}
pts.forEach(function(a){a.addEventListener('focus',function(){show(a);});a.addEventListener('mouseenter',function(){show(a);});});
d.textContent='Point at a dot or move the keyboard focus to it (Tab) for its details here; Enter leads to its row in the table.';
pts.forEach(function(a){if(location.hash&&a.getAttribute('href')===location.hash){a.focus();show(a);}});
})();
</script>)";

// A series of more points than this leaves its points' details to the
// table (the detail script shows a point's row where it has the focus or
// the pointer; without script, its link leads there): written into every
// point's title as well, they would double a long series' page.
constexpr std::size_t titled_points = 60;

std::string chart_caption(const Series& s, Metric metric) {
    return "<figcaption>Up: " + esc(s.against_control ? "ratio to the control (×)" : metric_description(metric)) +
           ". Across: the revisions and the dates their runs started, oldest left. Dot: the median of a point's runs; "
           "bar: its 95% interval; shaded: runs of one revision; dashed line: a change point, labelled with its size" +
           std::string(s.against_control ? "; dark line: 1×, the control's level." : ".") + "</figcaption>";
}

// Draws one figure per zoom, the full one first and without a heading. Titles depend on the length
// of the whole series, not of the range: with 100 points, the chart of the newest 40 has none
// either. As zooms too begin above 60 points, a series with zooms leaves its details to the table.
std::string zoom_figures(const ListedSeries& e, const DashboardOptions& o, const std::string& title) {
    const Series& s = *e.series;
    const ValueKind kind{e.metric, s.against_control};
    const std::vector<Zoom> zooms = zooms_of(s);
    std::string html = zoom_nav(zooms);
    for (std::size_t z = 0; z < zooms.size(); ++z) {
        const ChartRange range = zooms[z].range;
        html += "<figure class=\"trend" + std::string(z == 0 ? "" : " zoomed") + "\" id=\"" + zooms[z].id + "\">" +
                (z == 0 ? "" : "<h3>" + esc(zooms[z].label) + " <a href=\"#all\">(back to all)</a></h3>") +
                series_chart(s, range, kind, title + ": " + kind_text(e.metric, s.against_control ? o.control : ""),
                             s.points.size() <= titled_points) +
                chart_caption(s, e.metric) + "</figure>";
    }
    return html;
}

std::string series_page(const ListedSeries& e, const DashboardOptions& o) {
    const Series& s = *e.series;
    const ValueKind kind{e.metric, s.against_control};
    // Plain text, escaped by page_head for the document's title; zoom_figures hands it on to the
    // chart unescaped.
    const std::string title = series_label(s.key) + " · " + s.key.configuration + " on " + s.key.machine;
    std::string html = page_head(title + " · " + metric_description(e.metric)) +
                       "<p class=\"crumbs\"><a href=\"index.html\">← every series</a></p><h1>" + esc(series_label(s.key)) +
                       "</h1><p class=\"meta\">" + esc(s.key.configuration) + " on " + esc(s.key.machine) + " · " +
                       esc(kind_text(e.metric, s.against_control ? o.control : "")) + "</p>";
    html += state_html(e) + "<p class=\"note\">" + esc(values_sentence(s, e.metric, o.control)) + "</p>";
    // The paragraph with the id "detail" is where the script writes. Its first text is what a
    // reader without script sees.
    html += zoom_figures(e, o, title) +
            "<p class=\"detail\" id=\"detail\" aria-live=\"polite\">Each dot leads to its row in the table of points "
            "below.</p><p class=\"crumbs\"><a href=\"#points\">Skip the chart's points: to the table</a></p>";
    // The table covers the whole series whatever the zooms show, so the row behind a point's link
    // is there for each chart.
    html += "<h2>Change points</h2>" + change_list(s, kind) + "<h2 id=\"points\">Points</h2>" +
            point_table(s, {0, s.points.size()}, kind);
    // The script comes last because it collects the dots, the table headings and the detail
    // paragraph the moment it runs.
    return html + detail_script + "</body></html>\n";
}

}  // namespace

std::string series_page_name(const SeriesKey& key, Metric metric) {
    // The zero bytes mark where each field ends: without them "ab" followed by "c" and "a"
    // followed by "bc" would hash alike.
    const std::string whole = key.program + '\0' + key.case_name + '\0' + key.configuration + '\0' + key.machine +
                              '\0' + metric_name(metric);
    // The slugs are for the reader; the hash of the full names separates series whose slugs agree,
    // such as "Foo" and "foo". The name depends on the key and metric alone, so a series keeps its
    // page name however the entries are sorted.
    return "s-" + slug(key.program) + "-" + slug(key.case_name) + "-" + slug(key.configuration) + "-" +
           slug(key.machine) + "-" + metric_name(metric) + "-" + hex64(fnv1a(whole)) + ".html";
}

std::vector<DashboardFile> history_dashboard(const std::vector<MetricSeries>& all, const DashboardOptions& o) {
    // Lives until the function returns; the files hold finished strings, so the result no longer
    // depends on the caller's series.
    const std::vector<ListedSeries> entries = entries_of(all, o);
    std::vector<DashboardFile> files{{"index.html", overview(entries, o)}};
    for (const auto& e : entries) {
        // A series without points still gets a page, because the index links to it; the charts and
        // the table are left out.
        if (e.series->points.empty()) {
            files.push_back({e.page, page_head(series_label(e.series->key)) +
                                         "<p class=\"crumbs\"><a href=\"index.html\">← every series</a></p><h1>" +
                                         esc(series_label(e.series->key)) + "</h1>" + state_html(e) + "</body></html>\n"});
            continue;
        }
        files.push_back({e.page, series_page(e, o)});
    }
    return files;
}

}  // namespace suite
