// Internals of the graph layer: igraph objects made from the compact
// arrays, for the graph thread only.
#pragma once

#include <igraph.h>

#include <vector>

// Owns an igraph object once made and frees it on every path out.
template <typename T, void (*Destroy)(T*)>
struct NPowned {
  T v{};
  bool made = false;
  NPowned() = default;
  NPowned(const NPowned&) = delete;
  NPowned& operator=(const NPowned&) = delete;
  ~NPowned() {
    if (made) Destroy(&v);
  }
};
using NPigraph = NPowned<igraph_t, igraph_destroy>;
using NPmatrix = NPowned<igraph_matrix_t, igraph_matrix_destroy>;
using NPrealVector = NPowned<igraph_vector_t, igraph_vector_destroy>;
using NPintVector = NPowned<igraph_vector_int_t, igraph_vector_int_destroy>;

// n vertices and the edges from[i] -> to[i]; false (nothing made) when
// igraph refuses or is out of memory.
inline bool npIgraphMake(int n, const std::vector<int>& from, const std::vector<int>& to, bool directed,
                         NPigraph* out) {
  igraph_vector_int_t edges;
  if (igraph_vector_int_init(&edges, static_cast<igraph_integer_t>(2 * from.size())) != IGRAPH_SUCCESS) return false;
  for (size_t e = 0; e < from.size(); e++) {
    VECTOR(edges)[2 * e] = from[e];
    VECTOR(edges)[2 * e + 1] = to[e];
  }
  out->made = igraph_create(&out->v, &edges, n, directed) == IGRAPH_SUCCESS;
  igraph_vector_int_destroy(&edges);
  return out->made;
}

// A real vector viewing a std::vector's storage (igraph must not resize it).
inline igraph_vector_t npIgraphView(const std::vector<double>& v) {
  igraph_vector_t view;
  igraph_vector_view(&view, v.data(), static_cast<igraph_integer_t>(v.size()));
  return view;
}
