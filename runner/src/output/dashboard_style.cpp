// The history dashboard's own additions to the report's stylesheet (which
// every page of it carries first): its charts' lines and points, the
// overview's cards and filters, and the points table, which stays a table
// on a narrow screen (six short columns fit in 390 px) rather than turning
// into blocks as the report's wide tables do. States are told by a word and
// a symbol, their colour only repeats them.
namespace suite {

extern const char* const dashboard_style;
const char* const dashboard_style = R"(
.trend-plot{display:flex;align-items:flex-start;max-width:90rem}
.trend-plot .yaxis{flex:0 0 64px}
.trend-plot .plot{flex:1 1 auto;min-width:0;display:block;overflow:visible}
.plot .tick,.yaxis .tick{font-size:12px;fill:#444}
.plot .tick.alt{display:inline}
.plot .interval{stroke:#0072b2;stroke-opacity:0.45;stroke-width:3;fill:none;vector-effect:non-scaling-stroke}
.plot .trend,.spark .trend{fill:none;stroke:#0072b2;stroke-width:1.5;vector-effect:non-scaling-stroke}
.plot .change,.spark .change{stroke:#d55e00;stroke-width:2;stroke-dasharray:6 4;vector-effect:non-scaling-stroke}
.spark .origin{stroke:#1b1b1b;stroke-width:1;vector-effect:non-scaling-stroke}
.plot .band{fill:#eef1f5}
.plot .change-label{font-size:12px;font-weight:600;fill:#a33f00}
.plot a circle{r:4px;fill:#0072b2;stroke:#fff;stroke-width:1}
.plot.close a circle{r:3px}.plot.dense a circle{r:2px;stroke-width:0.5}
.plot a:focus{outline:none}
.plot a:focus circle,.plot a:hover circle{r:6px;fill:#1b1b1b;stroke:#ffbf00;stroke-width:3}
figure.trend{margin:0.5rem 0}
figure.trend h3{margin:0.25rem 0}
figure.zoomed{display:none}
figure.zoomed:target{display:block}
body:has(figure.zoomed:target) #all{display:none}
p.detail{min-height:2.9em;background:#f3f3f3;border-left:4px solid #0072b2;padding:0.35rem 0.6rem;
 margin:0.25rem 0 1rem;overflow-wrap:anywhere;max-width:60rem}
p.crumbs{margin:0.25rem 0}
p.meta{color:#444;margin:0 0 0.25rem;overflow-wrap:anywhere}
p.state{margin:0.2rem 0}
.state.slower strong,.state-word.slower{color:#a33f00}
.state.faster strong,.state-word.faster{color:#00734d}
.state.unjudged{color:#555}
nav.zoom{margin:0.5rem 0;overflow-wrap:anywhere}
form.filters{display:flex;flex-wrap:wrap;gap:0.4rem 1rem;margin:0.5rem 0;align-items:end}
form.filters label{display:flex;flex-direction:column;font-size:0.85rem;max-width:100%}
form.filters select,form.filters input{font:inherit;max-width:100%}
details.index{margin:0.5rem 0}
details.index ul{margin:0.2rem 0;padding-left:1.25rem;overflow-wrap:anywhere}
ol.cards{list-style:none;padding:0;margin:0.75rem 0;display:grid;
 grid-template-columns:repeat(auto-fill,minmax(min(100%,18rem),1fr));gap:0.75rem}
ol.cards>li{border:1px solid #ccc;border-radius:4px;padding:0.4rem 0.7rem;min-width:0;overflow-wrap:anywhere}
ol.cards h3{margin:0.2rem 0;font-size:1rem}
ol.cards p{margin:0.15rem 0;font-size:0.9rem}
table.points{font-size:0.85rem}
table.points tr:target{background:#fff3c4}
table.points tr.again td:first-child{color:#555}
table.points td{overflow-wrap:anywhere}
@media (max-width:60rem){
 table.points{display:table}table.points thead{display:table-header-group}
 table.points tbody{display:table-row-group}table.points tr{display:table-row;border:0;padding:0}
 table.points td{display:table-cell;border-bottom:1px solid #ddd;padding:0.15rem 0.3rem}
 table.points td::before{content:none}}
@media (max-width:40rem){.plot .tick.alt{display:none}table.points{font-size:0.78rem}}
)";

}  // namespace suite
