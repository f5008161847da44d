// Sections: names, the measures on the graph thread, tag items, mapping
// onto the pins and the legend, the window's side.
#include "graph/npmetric.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>

#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npwindowthread.h"
#include "graph/npgraph.h"
#include "graph/npgraphint.h"
#include "graph/npgraphthread.h"
#include "scene/nplegend.h"
#include "scene/npnode.h"
#include "scene/nptag.h"

namespace {

//------------------------------------------------------------------------------
// Names

struct NPmetricRow {
  const char* word;  // the console's
  const char* name;  // the tags' and the legend's
  bool whole;        // values are whole numbers
};

// Rows are indexed by NPmetricKind, so their order must match the enum. Louvain and Leiden share
// the name "community": the tag item one of them wrote is replaced when the other runs.
const NPmetricRow kNPmetrics[kNPmetricCount] = {
    {"degree", "degree", true},
    {"indegree", "indegree", true},
    {"outdegree", "outdegree", true},
    {"weighted", "weighted degree", false},
    {"pagerank", "pagerank", false},
    {"betweenness", "betweenness", false},
    {"closeness", "closeness", false},
    {"clustering", "clustering", false},
    {"coreness", "coreness", true},
    {"louvain", "community", true},
    {"leiden", "community", true},
};

//------------------------------------------------------------------------------
// The measures on the graph thread

bool npMake(NPintVector* out, igraph_integer_t n) {
  // made records whether v was really initialised. Callers turn a false return into IGRAPH_ENOMEM
  // before v is used.
  out->made = igraph_vector_int_init(&out->v, n) == IGRAPH_SUCCESS;
  return out->made;
}

bool npMake(NPrealVector* out, igraph_integer_t n) {
  out->made = igraph_vector_init(&out->v, n) == IGRAPH_SUCCESS;
  return out->made;
}

void npCopyOut(const igraph_vector_t& v, std::vector<double>* out) {
  out->resize(static_cast<size_t>(igraph_vector_size(&v)));
  for (size_t i = 0; i < out->size(); i++) {
    double x = VECTOR(v)[i];
    // Closeness of a pin that reaches nothing, and the like.
    (*out)[i] = std::isfinite(x) ? x : 0.0;
  }
}

void npCopyOut(const igraph_vector_int_t& v, std::vector<double>* out) {
  out->resize(static_cast<size_t>(igraph_vector_int_size(&v)));
  for (size_t i = 0; i < out->size(); i++) (*out)[i] = static_cast<double>(VECTOR(v)[i]);
}

// Weights a measure may use: negative ones count as 0; none at all when the
// links name none or they sum to nothing.
bool npUsableWeights(const std::vector<double>& raw, bool weighted, std::vector<double>* out, int* negative) {
  *out = raw;
  double sum = 0;
  for (double& w : *out) {
    // Written as a negated test so that NaN is caught too: it is zeroed and counted with the
    // negative weights. Left in, one NaN would turn the sum, and with it the answer, into NaN.
    if (!(w >= 0)) {
      (*negative)++;
      w = 0;
    }
    sum += w;
  }
  // False makes the callers pass a null weight vector, so that igraph counts each link as 1
  // instead of working with weights that are all zero.
  return weighted && sum > 0;
}

// Community numbers by falling size, from 1.
int npRankCommunities(const igraph_vector_int_t& membership, std::vector<double>* out) {
  igraph_integer_t n = igraph_vector_int_size(&membership);
  // Memberships number from 0, so the largest one plus 1 sizes the tables. The maximum of an empty
  // vector is not defined, hence the test.
  igraph_integer_t top = n > 0 ? igraph_vector_int_max(&membership) + 1 : 0;
  std::vector<int> size(static_cast<size_t>(top), 0);
  for (igraph_integer_t i = 0; i < n; i++) size[static_cast<size_t>(VECTOR(membership)[i])]++;
  std::vector<int> order(static_cast<size_t>(top));
  std::iota(order.begin(), order.end(), 0);
  // Stable, so communities of equal size keep the order of their old numbers and the same
  // membership gives the same ranks on each run.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return size[a] > size[b]; });
  std::vector<int> rank(static_cast<size_t>(top));
  int count = 0;
  for (size_t r = 0; r < order.size(); r++)
    if (size[static_cast<size_t>(order[r])] > 0) rank[static_cast<size_t>(order[r])] = ++count;
  out->resize(static_cast<size_t>(n));
  for (igraph_integer_t i = 0; i < n; i++) (*out)[i] = rank[static_cast<size_t>(VECTOR(membership)[i])];
  return count;
}

// Both methods run on the undirected simple graph, with the weights npGraphSimple made for its
// links, so a weight stays at the index of its edge. The membership is renumbered by
// npRankCommunities before it reaches the result.
igraph_error_t npCommunities(const NPgraph& graph, int kind, NPmetricResult* r) {
  NPsimpleEdges simple;
  npGraphSimple(graph, &simple);
  NPigraph g;
  if (!npIgraphMake(graph.vertexCount, simple.from, simple.to, false, &g)) return IGRAPH_ENOMEM;
  std::vector<double> w;
  bool useWeights = npUsableWeights(simple.weight, graph.weighted, &w, &r->negativeWeights);
  igraph_vector_t wv = npIgraphView(w);
  const igraph_vector_t* weights = useWeights ? &wv : nullptr;
  NPintVector membership;
  if (!npMake(&membership, 0)) return IGRAPH_ENOMEM;
  igraph_error_t e;
  if (kind == kNPmetricLouvain) {
    e = igraph_community_multilevel(&g.v, weights, 1.0, &membership.v, nullptr, nullptr);
  } else {
    // Leiden on modularity: node weights are strengths and the resolution
    // is one over twice the total weight.
    NPrealVector strength;
    if (!npMake(&strength, 0)) return IGRAPH_ENOMEM;
    e = igraph_strength(&g.v, &strength.v, igraph_vss_all(), IGRAPH_ALL, false, weights);
    double total = 0;
    // Each link adds its weight at both ends, so this sum is already twice the total weight. A
    // path of three pins with weights 1 has strengths 1, 2, 1: total 4, resolution 0.25.
    for (igraph_integer_t i = 0; i < igraph_vector_size(&strength.v); i++) total += VECTOR(strength.v)[i];
    igraph_integer_t clusters = 0;
    igraph_real_t quality = 0;
    if (e == IGRAPH_SUCCESS) {
      if (total > 0) {
        e = igraph_community_leiden(&g.v, weights, &strength.v, 1.0 / total, 0.01, false, 2, &membership.v,
                                    &clusters, &quality);
      } else {
        // Without any strength 1.0 / total would divide by zero. Each vertex becomes a community
        // of its own instead, and the ranking then numbers them 1 to n in vertex order.
        e = igraph_vector_int_resize(&membership.v, graph.vertexCount);
        for (int i = 0; e == IGRAPH_SUCCESS && i < graph.vertexCount; i++) VECTOR(membership.v)[i] = i;
      }
    }
  }
  if (e != IGRAPH_SUCCESS) return e;
  r->communities = npRankCommunities(membership.v, &r->value);
  // Modularity divides by the total weight and has no value without links. A failure here does not
  // fail the measure: modularityKnown stays false and the report prints its "n/a" text.
  if (!simple.from.empty()) {
    igraph_real_t q = 0;
    if (igraph_modularity(&g.v, &membership.v, weights, 1.0, false, &q) == IGRAPH_SUCCESS && std::isfinite(q)) {
      r->modularity = q;
      r->modularityKnown = true;
    }
  }
  return IGRAPH_SUCCESS;
}

// Fills r->value with one number per vertex. The integer measures copy out of whole and return
// inside the switch; the real-valued ones leave it with break and share the copy at the end.
igraph_error_t npMeasure(const NPgraph& graph, int kind, NPmetricResult* r) {
  int n = graph.vertexCount;
  if (npMetricIsCommunity(kind)) return npCommunities(graph, kind, r);
  // Paths and triangles are counted on the simple graph; degrees and
  // PageRank see every link, its direction and its weight.
  bool simple = kind == kNPmetricBetweenness || kind == kNPmetricCloseness || kind == kNPmetricClustering ||
                kind == kNPmetricCoreness;
  NPsimpleEdges s;
  if (simple) npGraphSimple(graph, &s);
  NPigraph g;
  // The simple graph is made undirected, the full one directed. In-degree, out-degree and PageRank
  // need the direction; the others on the full graph ask for IGRAPH_ALL.
  if (!npIgraphMake(n, simple ? s.from : graph.from, simple ? s.to : graph.to, !simple, &g)) return IGRAPH_ENOMEM;
  std::vector<double> w;
  // These weights follow the links of the full graph. Only the weighted degree and PageRank take
  // them, and both run on that graph; on the simple one the indices would not match its edges.
  bool useWeights = npUsableWeights(graph.weight, graph.weighted, &w, &r->negativeWeights);
  igraph_vector_t wv = npIgraphView(w);
  NPrealVector out;
  NPintVector whole;
  if (!npMake(&out, 0) || !npMake(&whole, 0)) return IGRAPH_ENOMEM;
  igraph_error_t e = IGRAPH_SUCCESS;
  switch (kind) {
    case kNPmetricDegree:
    case kNPmetricInDegree:
    case kNPmetricOutDegree: {
      igraph_neimode_t mode = kind == kNPmetricDegree ? IGRAPH_ALL : kind == kNPmetricInDegree ? IGRAPH_IN : IGRAPH_OUT;
      // The last argument leaves links from a pin to itself out of the count.
      e = igraph_degree(&g.v, &whole.v, igraph_vss_all(), mode, false);
      if (e == IGRAPH_SUCCESS) npCopyOut(whole.v, &r->value);
      return e;
    }
    case kNPmetricWeighted:
      e = igraph_strength(&g.v, &out.v, igraph_vss_all(), IGRAPH_ALL, false, useWeights ? &wv : nullptr);
      break;
    case kNPmetricPageRank: {
      igraph_real_t value = 0;
      // The usual damping of 0.85, following link direction. The ranks of all vertices add up to
      // 1, so single values shrink as the graph grows.
      e = igraph_pagerank(&g.v, IGRAPH_PAGERANK_ALGO_PRPACK, &out.v, &value, igraph_vss_all(), true, 0.85,
                          useWeights ? &wv : nullptr, nullptr);
      break;
    }
    case kNPmetricBetweenness:
      if (n <= kNPbetweennessExactMax) {
        e = igraph_betweenness(&g.v, &out.v, igraph_vss_all(), false, nullptr);
      } else {
        // Paths from a fixed-seed sample of sources, scaled up to all of them.
        std::vector<int> all(static_cast<size_t>(n));
        std::iota(all.begin(), all.end(), 0);
        // A generator of its own with a fixed seed, so the same graph gets the same sources each
        // time. Taking the start of a shuffled list also means no source is drawn twice.
        std::mt19937 rng(4242);
        std::shuffle(all.begin(), all.end(), rng);
        NPintVector sources;
        if (!npMake(&sources, kNPbetweennessSamples)) return IGRAPH_ENOMEM;
        // In range because this branch runs only above kNPbetweennessExactMax, which is far larger
        // than the sample.
        for (int i = 0; i < kNPbetweennessSamples; i++) VECTOR(sources.v)[i] = all[static_cast<size_t>(i)];
        e = igraph_betweenness_subset(&g.v, &out.v, igraph_vss_all(), false, igraph_vss_vector(&sources.v),
                                      igraph_vss_all(), nullptr);
        // Each sampled source stands for n / 1000 vertices: with 50000 pins the sums are
        // multiplied by 50, which puts them on the same scale as exact values.
        double scale = static_cast<double>(n) / kNPbetweennessSamples;
        for (igraph_integer_t i = 0; e == IGRAPH_SUCCESS && i < igraph_vector_size(&out.v); i++)
          VECTOR(out.v)[i] *= scale;
        r->sources = kNPbetweennessSamples;
      }
      break;
    case kNPmetricCloseness:
      // Normalised: the inverse of the mean distance to the vertices that can be reached. A pin
      // with no links gives NaN, which npCopyOut turns into 0.
      e = igraph_closeness(&g.v, &out.v, nullptr, nullptr, igraph_vss_all(), IGRAPH_ALL, nullptr, true);
      break;
    case kNPmetricClustering:
      // The ZERO mode gives 0 instead of NaN to pins with fewer than two neighbours, which have no
      // pair to close a triangle.
      e = igraph_transitivity_local_undirected(&g.v, &out.v, igraph_vss_all(), IGRAPH_TRANSITIVITY_ZERO);
      break;
    case kNPmetricCoreness:
      e = igraph_coreness(&g.v, &whole.v, IGRAPH_ALL);
      if (e == IGRAPH_SUCCESS) npCopyOut(whole.v, &r->value);
      return e;
    default:
      return IGRAPH_EINVAL;
  }
  if (e == IGRAPH_SUCCESS) npCopyOut(out.v, &r->value);
  return e;
}

// Runs on the graph thread for both the waiting and the posting callers. It touches nothing but
// the graph and the result it is given, never the scene.
void npMetricWork(const NPgraph& graph, int kind, NPmetricResult* r) {
  auto start = std::chrono::steady_clock::now();
  // Louvain and Leiden draw from igraph's default generator. Seeding it before each measure makes
  // the communities repeatable, whatever ran before.
  igraph_rng_seed(igraph_rng_default(), 4242);
  igraph_error_t e = npMeasure(graph, kind, r);
  if (e != IGRAPH_SUCCESS) {
    r->failed = true;
    r->message = igraph_strerror(e);
    // Drops values written before the error, so that a failed result cannot be mistaken for a full
    // one.
    r->value.clear();
  }
  r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

//------------------------------------------------------------------------------
// Tag items

// The longest start of text within max bytes that ends on a character.
size_t npUtf8Cut(const std::string& text, size_t max) {
  if (text.size() <= max) return text.size();
  // text[end] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx) the cut
  // would split a character, so it moves back. "aé" is 61 C3 A9: with max 2 the cut falls on A9,
  // moves to C3 and keeps 1 byte.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return end;
}

// Fractions get four significant digits, 0.123456 giving "0.1235". From 1000 on whole digits are
// printed, since %.4g would turn 12345.6 into 1.235e+04.
void npFormatValue(double v, bool whole, char* out, size_t size) {
  if (whole)
    std::snprintf(out, size, "%.0f", v);
  else if (std::fabs(v) < 1000)
    std::snprintf(out, size, "%.4g", v);
  else
    std::snprintf(out, size, "%.0f", v);
}

//------------------------------------------------------------------------------
// Mapping onto the pins and the legend

// A perceptual ramp, dark violet through teal to yellow.
const uint8_t kNPmetricRamp[5][3] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};

void npRampAt(double t, uint8_t out[3]) {
  // The negated test sends NaN to the dark end too.
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  double x = t * 4;
  // At t = 1 x is 4; capping i at 3 keeps i + 1 inside the table and f becomes 1, the last colour.
  // With t = 0.625, x is 2.5, halfway between entries 2 and 3: {64, 173, 119}.
  int i = std::min(3, static_cast<int>(x));
  double f = x - i;
  for (int c = 0; c < 3; c++)
    out[c] = static_cast<uint8_t>(std::lround(kNPmetricRamp[i][c] + (kNPmetricRamp[i + 1][c] - kNPmetricRamp[i][c]) * f));
}

// Palette entries that stand apart on the dark ground; communities past
// them share the grey.
constexpr int kNPcommunityPalette[] = {2, 1, 3, 4, 7, 8, 6, 5, 12, 13, 11, 17, 9, 16, 10, 14};
constexpr int kNPcommunityColors = static_cast<int>(sizeof kNPcommunityPalette / sizeof kNPcommunityPalette[0]);
// Not among the entries above, so a community with a colour of its own never looks like the rest.
constexpr int kNPcommunityRest = 15;

// Pins as large as the import's spacing allows for this many on the plane.
float npBaseScale(int pins) {
  // Up to 1027 pins the spacing stays at 7.5 and the scale at 1. With 10000 pins it is sqrt(5.78),
  // about 2.4, and the scale about 0.32; the floor of 0.05 keeps pins of huge graphs from
  // vanishing.
  float spacing = std::min(7.5f, std::sqrt(340.0f * 170.0f / static_cast<float>(std::max(1, pins))));
  return std::max(0.05f, spacing / 7.5f);
}

void npMapResult(const NPgraph& g, int kind, const NPmetricResult& r, int mapTo, NPdata* data) {
  NPlegend& legend = data->map.legend;
  const char* name = npMetricName(kind);
  int n = g.vertexCount;
  // The scene may have changed while the graph thread worked. The id is looked up again and must
  // still lead to the same node; the remembered pointer is only compared, not followed, because
  // its node may be gone.
  auto live = [&](int v) {
    int id = g.nodeID[static_cast<size_t>(v)];
    NPnode* node = id >= 0 && id < kNPnodeMax ? data->map.nodeID[id] : nullptr;
    return node == g.node[static_cast<size_t>(v)] ? node : nullptr;
  };
  double lo = INFINITY, hi = -INFINITY;
  for (double v : r.value) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // With no values lo is still above hi; both become 0, so no infinity reaches the legend.
  if (!(lo <= hi)) lo = hi = 0;
  if (mapTo == kNPmapColor && npMetricIsCommunity(kind)) {
    // One more than the communities, since they number from 1 and slot 0 stays unused.
    std::vector<int> count(static_cast<size_t>(r.communities) + 1, 0);
    for (double v : r.value) count[static_cast<size_t>(v)]++;
    for (int v = 0; v < n; v++) {
      NPnode* node = live(v);
      if (!node) continue;
      int c = static_cast<int>(r.value[static_cast<size_t>(v)]);
      // Community 1, the largest, takes the first palette entry and 16 the last; from 17 on they
      // get the grey.
      npSetPaletteColor(node, c <= kNPcommunityColors ? kNPcommunityPalette[c - 1] : kNPcommunityRest);
    }
    npLegendSetCategories(legend, name);
    for (int c = 1; c <= std::min(r.communities, kNPcommunityColors); c++) {
      const NPubyteRGBA& p = kNPpalette[kNPcommunityPalette[c - 1]];
      uint8_t rgb[3] = {p.r, p.g, p.b};
      char label[16];
      std::snprintf(label, sizeof label, "%d", c);
      // The count comes from the result, so it includes pins that were deleted since the graph was
      // built.
      npLegendAddCategory(legend, label, rgb, count[static_cast<size_t>(c)]);
    }
    legend.categoriesMore = std::max(0, r.communities - kNPcommunityColors);
    const NPubyteRGBA& grey = kNPpalette[kNPcommunityRest];
    legend.restColor[0] = grey.r;
    legend.restColor[1] = grey.g;
    legend.restColor[2] = grey.b;
  } else if (mapTo == kNPmapColor) {
    for (int v = 0; v < n; v++) {
      NPnode* node = live(v);
      if (!node) continue;
      uint8_t rgb[3];
      // When all values are equal there is no range to divide by, so each pin gets the middle of
      // the ramp.
      npRampAt(hi > lo ? (r.value[static_cast<size_t>(v)] - lo) / (hi - lo) : 0.5, rgb);
      node->color.r = rgb[0];
      node->color.g = rgb[1];
      node->color.b = rgb[2];
    }
    npLegendSetRamp(legend, name, lo, hi, kNPmetricRamp, 5);
  } else if (mapTo == kNPmapSize) {
    float base = npBaseScale(n);
    // Sizes run linearly from half to two and a half times the base. With base 1, a value a
    // quarter of the way up gives 0.5 + 2 * 0.25 = 1.
    float smallest = 0.5f * base, largest = 2.5f * base;
    for (int v = 0; v < n; v++) {
      NPnode* node = live(v);
      if (!node) continue;
      double t = hi > lo ? (r.value[static_cast<size_t>(v)] - lo) / (hi - lo) : 0.5;
      float s = smallest + (largest - smallest) * static_cast<float>(t);
      node->scale = {s, s, s};
    }
    npLegendSetSize(legend, name, lo, hi, smallest, largest);
  }
}

void npWriteTags(const NPgraph& g, int kind, const NPmetricResult& r, NPdata* data) {
  const char* name = npMetricName(kind);
  bool whole = kNPmetrics[kind].whole;
  std::string title;
  for (int v = 0; v < g.vertexCount; v++) {
    int id = g.nodeID[static_cast<size_t>(v)];
    NPnode* node = id >= 0 && id < kNPnodeMax ? data->map.nodeID[id] : nullptr;
    // Skips pins that went away in the meantime, by the same comparison as live in npMapResult,
    // and pins without a tag.
    if (node != g.node[static_cast<size_t>(v)] || !node->tag) continue;
    title.assign(node->tag->title ? node->tag->title : "");
    char value[32];
    npFormatValue(r.value[static_cast<size_t>(v)], whole, value, sizeof value);
    // Works on a copy of the title, so its other items survive and measuring again replaces the
    // old value instead of adding a second one.
    npTagItemSet(&title, name, value);
    npTagSetTitle(node->tag, title.c_str());
    npUpdateTagText(node->tag);
    // The record tag keeps it, so that a saved set has it.
    npRecordTagPut(node, data);
  }
}

//------------------------------------------------------------------------------
// The window's side

void npMetricApply(const NPgraph& g, int kind, const NPmetricResult& r, int mapTo, NPdata* data) {
  npAssertWindowThread();
  const char* word = kNPmetrics[kind].word;
  const char* scope = g.selection ? " of the selection" : "";
  // Tags and mapping index value by vertex, so it must have exactly one entry for each. On failure
  // the function leaves before either, and the pins and the legend keep what they showed.
  if (r.failed || r.value.size() != static_cast<size_t>(g.vertexCount)) {
    npPostMsgf(kNPmsgErr, data, "err 7711 - %s %s%s failed: %.120s", npMetricIsCommunity(kind) ? "community" : "metric",
               word, scope, r.message.c_str());
    return;
  }
  npWriteTags(g, kind, r, data);
  npMapResult(g, kind, r, mapTo, data);
  const char* onto = mapTo == kNPmapSize ? ", onto size" : mapTo == kNPmapColor ? ", onto colour" : "";
  if (r.negativeWeights)
    npPostMsgf(kNPmsgWarn, data, "warn 7712 - %s: %d links with a negative weight counted as 0", word,
               r.negativeWeights);
  if (npMetricIsCommunity(kind)) {
    char q[32] = "n/a (no links)";
    if (r.modularityKnown) std::snprintf(q, sizeof q, "%.4f", r.modularity);
    npPostMsgf(kNPmsgStatus, data, "Community %s%s: %d communities, modularity %s, %d pins%s in %.3f s", word, scope,
               r.communities, q, g.vertexCount, onto, r.seconds);
    return;
  }
  double lo = INFINITY, hi = -INFINITY;
  for (double v : r.value) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (g.vertexCount == 0) lo = hi = 0;
  char how[96] = "";
  if (kind == kNPmetricBetweenness)
    std::snprintf(how, sizeof how, r.sources ? " (estimated from %d sampled sources)" : " (exact)", r.sources);
  npPostMsgf(kNPmsgStatus, data, "Metric %s%s%s: %d pins, %.4g to %.4g%s in %.3f s", word, scope, how, g.vertexCount,
             lo, hi, onto, r.seconds);
}

// Everything one request needs on both threads. The graph thread writes result and the window
// thread reads it only after the work is done, so the job needs no lock.
struct NPmetricJob {
  NPgraph graph;
  int kind = 0;
  int mapTo = 0;
  NPmetricResult result;
};

// Copies the scene into the job's graph on the window thread, so the graph thread need not read
// nodes that may change under it. Null, with a warning posted, when there are no pins.
std::shared_ptr<NPmetricJob> npMetricPrepare(int kind, int mapTo, NPdata* data) {
  auto job = std::make_shared<NPmetricJob>();
  npGraphBuild(npGraphHasSelection(data), &job->graph, data);
  job->kind = kind;
  job->mapTo = mapTo;
  if (job->graph.vertexCount == 0) {
    npPostMsgf(kNPmsgWarn, data, "warn 7713 - %s %s: no pins to measure",
               npMetricIsCommunity(kind) ? "community" : "metric", kNPmetrics[kind].word);
    return nullptr;
  }
  return job;
}

}  // namespace

// The match is exact, case included, and is made against the console word, not the tag name:
// "louvain" is found, "community" is not.
int npMetricKindByName(const char* word) {
  if (!word) return -1;
  for (int k = 0; k < kNPmetricCount; k++)
    if (std::strcmp(word, kNPmetrics[k].word) == 0) return k;
  return -1;
}

const char* npMetricName(int kind) { return kind >= 0 && kind < kNPmetricCount ? kNPmetrics[kind].name : "?"; }

bool npMetricIsCommunity(int kind) { return kind == kNPmetricLouvain || kind == kNPmetricLeiden; }

void npMetricCompute(const NPgraph& graph, int kind, NPmetricResult* out) {
  *out = NPmetricResult{};
  // Capturing by reference works only because this call waits for the work to end. When the work
  // could not be run, failed is set and the message stays empty.
  if (!npGraphRunWait([&] { npMetricWork(graph, kind, out); })) out->failed = true;
}

// True means the work was handed over, not that it succeeded; a measure that fails later is
// reported by npMetricApply. kind must be a valid metric, as it indexes the name table unchecked.
bool npMetricStart(int kind, int mapTo, NPdata* dataRef) {
  npAssertWindowThread();
  std::shared_ptr<NPmetricJob> job = npMetricPrepare(kind, mapTo, dataRef);
  if (!job) return false;
  // The closures hold the job by shared pointer, so it outlives this call and is freed after the
  // mailbox has run the second one. Nodes may be changed only on the window thread, hence the
  // post.
  return npGraphRun([job] {
    npMetricWork(job->graph, job->kind, &job->result);
    npMailboxPost([job](NPdata* d) { npMetricApply(job->graph, job->kind, job->result, job->mapTo, d); });
  });
}

bool npMetricRunNow(int kind, int mapTo, NPdata* dataRef) {
  npAssertWindowThread();
  std::shared_ptr<NPmetricJob> job = npMetricPrepare(kind, mapTo, dataRef);
  if (!job) return false;
  npMetricCompute(job->graph, kind, &job->result);
  // Called directly, without the mailbox, because this already is the window thread.
  npMetricApply(job->graph, kind, job->result, mapTo, dataRef);
  return !job->result.failed;
}

// Walks the title item by item and replaces the first one that starts with "name: ". Setting
// degree to 5 in "Hub | degree: 3 | x" gives "Hub | degree: 5 | x".
void npTagItemSet(std::string* title, const char* name, const char* value) {
  std::string item = std::string(name) + ": " + value;
  std::string prefix = std::string(name) + ": ";
  std::string& t = *title;
  static const std::string kBar = " | ";
  size_t from = 0;
  bool replaced = false;
  while (from <= t.size()) {
    size_t end = t.find(kBar, from);
    if (end == std::string::npos) end = t.size();
    // Comparing at the start of an item keeps "degree" from matching inside "indegree: 2". The
    // length test makes sure the prefix ends before the next bar.
    if (t.compare(from, prefix.size(), prefix) == 0 && end - from >= prefix.size()) {
      t.replace(from, end - from, item);
      replaced = true;
      break;
    }
    if (end == t.size()) break;
    from = end + kBar.size();
  }
  if (!replaced) t += t.empty() ? item : kBar + item;
  t.resize(npUtf8Cut(t, kNPtagTitleMax));
}
