// The report's stylesheet. The page takes the window's width, so that a case
// table's columns, the verdict among them, fit beside one another on a
// desktop screen; cells wrap between words, and text with no space in it
// (paths, flags) anywhere. On a narrow screen every table but the short
// conditions list turns into one block per row, each value beside its
// column's heading. Printable: no scrolling boxes, no page break inside a
// case.
#include "output/report_sections.hpp"

namespace suite {

extern const char* const report_style = R"(
:root{color-scheme:light}
body{font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#1b1b1b;background:#fff;
 max-width:120rem;margin:0 auto;padding:0.75rem 1.5rem 2rem}
h1{font-size:1.5rem;margin:0.5rem 0}
h2{font-size:1.25rem;margin:2rem 0 0.5rem;border-bottom:2px solid #1b1b1b}
h3{font-size:1.05rem;margin:1.25rem 0 0.4rem}
p.note,p.args,ul.facts,ul.warnings{max-width:60rem}
p.note,p.args{color:#444;margin:0.25rem 0}
code,.long{overflow-wrap:anywhere}
ul.facts,ul.warnings{margin:0.25rem 0;padding-left:1.25rem}
ul.warnings li{color:#8a3b00}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;margin:0.4rem 0;font-size:0.9rem}
th,td{border-bottom:1px solid #ddd;padding:0.2rem 0.5rem;text-align:left;vertical-align:top}
th{font-weight:600}
table.numbers td:not(:first-child){text-align:right;font-variant-numeric:tabular-nums}
.swatch{display:inline-block;width:0.8em;height:0.8em;margin-right:0.4em;border-radius:2px;vertical-align:-0.05em}
.charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(22rem,1fr));gap:0.5rem 1.5rem}
figure{margin:0}
figcaption{font-size:0.8rem;color:#555}
svg.chart{width:100%;max-width:36rem;height:auto;display:block;font-size:13px;fill:#1b1b1b}
svg .grid{stroke:#ddd;stroke-width:1}
svg .origin{stroke:#1b1b1b;stroke-width:1.2}
svg .tick{font-size:11px;fill:#555}
svg .whisker{stroke:#1b1b1b;stroke-width:1.5;fill:none}
svg .trace{fill:none;stroke-width:1.2;stroke-opacity:0.6}
section.case{border-top:1px solid #ccc;margin-top:1rem}
.verdict{font-weight:600}.v-slower{color:#b00020}.v-faster{color:#00703c}.v-same{color:#444}
@media (max-width:60rem){
 table:not(.conditions),table:not(.conditions) tbody,table:not(.conditions) tr{display:block}
 table:not(.conditions) thead{display:none}
 table:not(.conditions) tr{border-bottom:1px solid #bbb;padding:0.3rem 0}
 table:not(.conditions) td{display:flow-root;border:0;padding:0.05rem 0 0.05rem 10rem;text-align:left!important}
 table:not(.conditions) td::before{content:attr(data-label);color:#555;float:left;box-sizing:border-box;
  width:10rem;margin-left:-10rem;padding-right:0.5rem;overflow-wrap:anywhere}
 table:not(.conditions) td:empty{display:none}}
@media (max-width:40rem){body{font-size:14px;padding:0.5rem}.charts{grid-template-columns:minmax(0,1fr)}}
@media print{body{max-width:none;font-size:11px}section.case,figure,table{break-inside:avoid}
 .scroll{overflow:visible}a{color:inherit;text-decoration:none}}
)";

}  // namespace suite
