// What the graph says about its pins: degrees, PageRank, betweenness,
// closeness, clustering, k-core and communities (Louvain, Leiden). Results
// go into each pin's tag as "name: value" and, when asked, onto its size
// or colour, with the legend saying so.
#pragma once

#include <string>
#include <vector>

struct NPdata;
struct NPgraph;

enum NPmetricKind {
  kNPmetricDegree,
  kNPmetricInDegree,
  kNPmetricOutDegree,
  kNPmetricWeighted,
  kNPmetricPageRank,
  kNPmetricBetweenness,
  kNPmetricCloseness,
  kNPmetricClustering,
  kNPmetricCoreness,
  kNPmetricLouvain,
  kNPmetricLeiden,
  kNPmetricCount
};

enum NPmetricMap { kNPmapTagOnly, kNPmapSize, kNPmapColor };

// Above this many pins betweenness is estimated from a sample of sources.
constexpr int kNPbetweennessExactMax = 20000;
constexpr int kNPbetweennessSamples = 1000;

// The metric a console word names (degree, indegree, outdegree, weighted,
// pagerank, betweenness, closeness, clustering, coreness, louvain, leiden);
// -1 for none.
int npMetricKindByName(const char* word);
// The name its values carry in the tags and the legend.
const char* npMetricName(int kind);
bool npMetricIsCommunity(int kind);

struct NPmetricResult {
  std::vector<double> value;  // one per vertex; communities number from 1, the largest first
  int sources = 0;            // betweenness: sources sampled, 0 when exact
  double modularity = 0;      // communities
  bool modularityKnown = false;
  int communities = 0;
  int negativeWeights = 0;    // counted as 0
  bool failed = false;
  std::string message;
  double seconds = 0;
};

// Computes on the graph thread and waits (tests, the bench).
void npMetricCompute(const NPgraph& graph, int kind, NPmetricResult* out);

// Window thread. Computes for the selection's trees (or the whole scene)
// on the graph thread; the frame that drains the answer writes the tags,
// maps it and reports. False, with a message, when there is nothing to do.
bool npMetricStart(int kind, int mapTo, NPdata* dataRef);
// The same, waiting for the answer.
bool npMetricRunNow(int kind, int mapTo, NPdata* dataRef);

// Sets item name to value in a tag title of " | "-separated items: a same
// name is replaced, a new one appended; the title is cut at the tag limit
// on a character boundary.
void npTagItemSet(std::string* title, const char* name, const char* value);
