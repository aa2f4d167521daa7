#pragma once

// COLLADA documents of the shapes in which one thing is named many times, each made at a size
// k: an importer that copies the thing per use builds or walks about k^2 of it, one that
// shares it about k. The importer's tests read them at small sizes, the benchmarks at doubling
// sizes, and the fuzz seeds are written from them. Plain standard C++, so that a tool outside
// the SDK can write them too.

#include <string>
#include <vector>

namespace collada_shapes {

inline std::string Number(int n) { return std::to_string(n); }

inline std::string Repeat(int n, std::string (*item)(int)) {
  std::string out;
  for (int i = 0; i < n; ++i) out += item(i);
  return out;
}

// Three positions and the vertices element of a mesh whose sources are named after id.
inline std::string Positions(const std::string& id) {
  return "<source id=\"" + id + "-p\"><float_array id=\"" + id +
         "-pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#" + id +
         "-pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
         "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"" +
         id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-p\"/></vertices>";
}

// One triangle over the three positions, drawn with the material symbol.
inline std::string Triangle(const std::string& id, const std::string& material) {
  return "<triangles material=\"" + material + "\" count=\"1\"><input semantic=\"VERTEX\" source=\"#" + id +
         "-v\" offset=\"0\"/><p>0 1 2</p></triangles>";
}

// A geometry of `primitives` triangles, primitive i drawn with the symbol m<i>.
inline std::string Geometry(const std::string& id, int primitives) {
  std::string out = "<geometry id=\"" + id + "\"><mesh>" + Positions(id);
  for (int i = 0; i < primitives; ++i) out += Triangle(id, "m" + Number(i));
  return out + "</mesh></geometry>";
}

// A float source of `count` items of `stride` values, its accessor naming one parameter.
inline std::string FloatSource(const std::string& id, int count, int stride, const std::string& values,
                               const char* type = "float") {
  return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" + Number(count * stride) + "\">" +
         values + "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" + Number(count) +
         "\" stride=\"" + Number(stride) + "\"><param name=\"V\" type=\"" + type +
         "\"/></accessor></technique_common></source>";
}

inline std::string Identities(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ";
  return out;
}

// The joint source "j" of bones b0.. and the inverse bind source "ib" of as many identities.
inline std::string JointSources(int bones) {
  std::string names;
  for (int i = 0; i < bones; ++i) names += "b" + Number(i) + " ";
  return "<source id=\"j\"><Name_array id=\"ja\" count=\"" + Number(bones) + "\">" + names +
         "</Name_array><technique_common><accessor source=\"#ja\" count=\"" + Number(bones) +
         "\" stride=\"1\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>" +
         FloatSource("ib", bones, 16, Identities(bones), "float4x4") + FloatSource("w", 1, 1, "1");
}

// A skin controller over the geometry whose three positions each hang from bone 0 with weight 0
// of the weight source; its joints are the sources "j", "ib" and the weights (given by the
// first controller that reads them). `v` pairs each position's bone with its weight.
inline std::string Controller(const std::string& id, const std::string& geometry, const std::string& sources,
                              const std::string& weights = "w", const std::string& v = "0 0 0 0 0 0") {
  return "<controller id=\"" + id + "\"><skin source=\"#" + geometry + "\">" + sources +
         "<joints><input semantic=\"JOINT\" source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#ib\"/>"
         "</joints><vertex_weights count=\"3\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/>"
         "<input semantic=\"WEIGHT\" source=\"#" +
         weights + "\" offset=\"1\"/><vcount>1 1 1</vcount><v>" + v + "</v></vertex_weights></skin></controller>";
}

inline std::string SceneElement(const std::string& scene) {
  return "<scene><instance_visual_scene url=\"#" + scene + "\"/></scene>";
}

// An animation of one sampler "s" over the time source "t" and the matrix source "k", both of
// `keys` keys, and one channel moving node n0.
inline std::string KeySources(int keys) {
  std::string times, matrices;
  for (int i = 0; i < keys; ++i) {
    times += Number(i) + " ";
    matrices += "1 0 0 " + Number(i % 7) + " 0 1 0 0 0 0 1 0 0 0 0 1 ";
  }
  return FloatSource("t", keys, 1, times) + FloatSource("k", keys, 16, matrices, "float4x4");
}

// 1. One skin of k bones over a geometry of k primitives.
inline std::string SkinOverPrimitives(int k) {
  return "<COLLADA><library_geometries>" + Geometry("g", k) + "</library_geometries><library_controllers>" +
         Controller("c", "g", JointSources(k)) +
         "</library_controllers><library_visual_scenes><visual_scene id=\"s\"><node id=\"r\" sid=\"b0\"/>"
         "<node id=\"k\"><instance_controller url=\"#c\"><skeleton>#r</skeleton></instance_controller></node>"
         "</visual_scene></library_visual_scenes>" +
         SceneElement("s") + "</COLLADA>";
}

// 2. k controllers naming one k-bone joint and bind-matrix source.
inline std::string ControllersOverOneJointSource(int k) {
  std::string controllers, nodes;
  for (int i = 0; i < k; ++i) {
    controllers += Controller("c" + Number(i), "g", i == 0 ? JointSources(k) : std::string());
    nodes += "<instance_controller url=\"#c" + Number(i) + "\"><skeleton>#r</skeleton></instance_controller>";
  }
  return "<COLLADA><library_geometries>" + Geometry("g", 1) + "</library_geometries><library_controllers>" +
         controllers +
         "</library_controllers><library_visual_scenes><visual_scene id=\"s\"><node id=\"r\" sid=\"b0\"/>"
         "<node id=\"k\">" +
         nodes + "</node></visual_scene></library_visual_scenes>" + SceneElement("s") + "</COLLADA>";
}

// 3. k/10 samplers over one matrix source of k keys, their INPUT accessors of distinct counts
// (k, k - 1, ...) over one time array.
inline std::string SamplersOfDistinctCounts(int k) {
  std::string text = "<COLLADA><library_animations><animation>" + KeySources(k);
  for (int i = 0; i < k / 10; ++i) {
    const std::string n = Number(i);
    text += "<source id=\"t" + n + "\"><technique_common><accessor source=\"#t-a\" count=\"" + Number(k - i) +
            "\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source><sampler id=\"s" + n +
            "\"><input semantic=\"INPUT\" source=\"#t" + n +
            "\"/><input semantic=\"OUTPUT\" source=\"#k\"/>"
            "</sampler><channel source=\"#s" +
            n + "\" target=\"n" + n + "/transform\"/>";
  }
  return text + "</animation></library_animations></COLLADA>";
}

// 4. One sampler's sources, of k keys, read again by k/5 animation libraries.
inline std::string LibrariesOverOneSampler(int k) {
  std::string text = "<COLLADA><library_animations><animation>" + KeySources(k) +
                     "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" "
                     "source=\"#k\"/></sampler><channel source=\"#s\" target=\"n0/transform\"/></animation>"
                     "</library_animations>";
  for (int i = 1; i < k / 5; ++i)
    text +=
        "<library_animations><animation><sampler id=\"s\"><input semantic=\"INPUT\" source=\"#t\"/><input "
        "semantic=\"OUTPUT\" source=\"#k\"/></sampler><channel source=\"#s\" target=\"n" +
        Number(i) + "/transform\"/></animation></library_animations>";
  return text + "</COLLADA>";
}

// 5. k scene elements over one visual scene with a skeleton of k bones.
inline std::string ScenesOverOneSkeleton(int k) {
  std::string bones;
  for (int i = 1; i < k; ++i) bones += "<node id=\"n" + Number(i) + "\" sid=\"b" + Number(i) + "\"/>";
  std::string scenes;
  for (int i = 0; i < k; ++i) scenes += SceneElement("s");
  return "<COLLADA><library_geometries>" + Geometry("g", 1) + "</library_geometries><library_controllers>" +
         Controller("c", "g", JointSources(1)) +
         "</library_controllers><library_visual_scenes><visual_scene id=\"s\"><node id=\"r\" sid=\"b0\">" + bones +
         "</node><node id=\"k\"><instance_controller url=\"#c\"><skeleton>#r</skeleton></instance_controller>"
         "</node></visual_scene></library_visual_scenes>" +
         scenes + "</COLLADA>";
}

// 6. k scene elements over one visual scene of 65,536 entries: 256 nodes instancing a geometry
// of 256 primitives.
inline std::string ScenesOverCappedEntries(int k) {
  std::string nodes;
  for (int i = 0; i < 256; ++i) nodes += "<node id=\"n" + Number(i) + "\"><instance_geometry url=\"#g\"/></node>";
  std::string scenes;
  for (int i = 0; i < k; ++i) scenes += SceneElement("s");
  return "<COLLADA><library_geometries>" + Geometry("g", 256) +
         "</library_geometries><library_visual_scenes><visual_scene id=\"s\">" + nodes +
         "</visual_scene></library_visual_scenes>" + scenes + "</COLLADA>";
}

// 7. A geometry of k primitives instanced with k bound material symbols.
inline std::string PrimitivesTimesBoundSymbols(int k) {
  std::string bindings;
  for (int i = 0; i < k; ++i)
    bindings += "<instance_material symbol=\"m" + Number(i) + "\" target=\"#mat" + Number(i) + "\"/>";
  return "<COLLADA><library_geometries>" + Geometry("g", k) +
         "</library_geometries><library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry "
         "url=\"#g\"><bind_material><technique_common>" +
         bindings +
         "</technique_common></bind_material></instance_geometry></node></visual_scene></library_visual_scenes>" +
         SceneElement("s") + "</COLLADA>";
}

// 8. k visual scenes, each instancing a controller under a skeleton root no node has.
inline std::string ScenesWithMissingRoots(int k) {
  std::string scenes, elements;
  for (int i = 0; i < k; ++i) {
    const std::string n = Number(i);
    scenes += "<visual_scene id=\"s" + n + "\"><node id=\"k" + n +
              "\"><instance_controller url=\"#c\"><skeleton>#missing" + n +
              "</skeleton></instance_controller></node></visual_scene>";
    elements += SceneElement("s" + n);
  }
  return "<COLLADA><library_geometries>" + Geometry("g", 1) + "</library_geometries><library_controllers>" +
         Controller("c", "g", JointSources(1)) + "</library_controllers><library_visual_scenes>" + scenes +
         "</library_visual_scenes>" + elements + "</COLLADA>";
}

// 9. A node whose id is k bytes long with k instances of one geometry, each binding its
// material to a material of its own.
inline std::string LongNodeIdInstances(int k) {
  std::string instances;
  for (int i = 0; i < k; ++i)
    instances +=
        "<instance_geometry url=\"#g\"><bind_material><technique_common><instance_material symbol=\"m0\" "
        "target=\"#mat" +
        Number(i) + "\"/></technique_common></bind_material></instance_geometry>";
  return "<COLLADA><library_geometries>" + Geometry("g", 1) +
         "</library_geometries><library_visual_scenes><visual_scene id=\"s\"><node id=\"" +
         std::string(size_t(k), 'n') + "\">" + instances + "</node></visual_scene></library_visual_scenes>" +
         SceneElement("s") + "</COLLADA>";
}

// 10. A geometry whose id is k bytes long with k primitives.
inline std::string LongGeometryIdPrimitives(int k) {
  const std::string id(size_t(k), 'g');
  std::string primitives;
  for (int i = 0; i < k; ++i) primitives += Triangle("g", "m");
  return "<COLLADA><library_geometries><geometry id=\"" + id + "\"><mesh>" + Positions("g") + primitives +
         "</mesh></geometry></library_geometries></COLLADA>";
}

// 11. Two visual scenes of one id: the first binds a controller to the skeleton root r1 (its
// skin reads the joint sources first), the second instances a controller over a geometry of k
// primitives from k nodes under the root r2, all of which the model passes over.
inline std::string SkippedInstances(int k) {
  std::string nodes;
  for (int i = 0; i < k; ++i)
    nodes += "<node id=\"k" + Number(i) +
             "\"><instance_controller url=\"#c\"><skeleton>#r2</skeleton>"
             "</instance_controller></node>";
  return "<COLLADA><library_geometries>" + Geometry("g", k) + Geometry("h", 1) +
         "</library_geometries><library_controllers>" + Controller("c", "g", std::string()) +
         Controller("d", "h", JointSources(1)) +
         "</library_controllers><library_visual_scenes><visual_scene id=\"s\"><node id=\"r1\" sid=\"b0\"/><node "
         "id=\"a\"><instance_controller url=\"#d\"><skeleton>#r1</skeleton></instance_controller></node>"
         "</visual_scene><visual_scene id=\"s\"><node id=\"r2\" sid=\"b0\"/>" +
         nodes + "</visual_scene></library_visual_scenes>" + SceneElement("s") + "</COLLADA>";
}

// 12. One sampler of k INPUT inputs, named by k channels.
inline std::string SamplerInputsNamedByChannels(int k) {
  std::string inputs, channels;
  for (int i = 0; i < k; ++i) {
    inputs += "<input semantic=\"INPUT\" source=\"#t\"/>";
    channels += "<channel source=\"#s\" target=\"n" + Number(i) + "/transform\"/>";
  }
  return "<COLLADA><library_animations><animation>" + KeySources(2) + "<sampler id=\"s\">" + inputs +
         "<input semantic=\"OUTPUT\" source=\"#k\"/></sampler>" + channels +
         "</animation></library_animations></COLLADA>";
}

// k controllers over one geometry of k primitives, each skin given by the weights and v, all
// instanced from one node.
inline std::string SkinsOverPrimitives(int k, const std::string& weights, const std::string& v) {
  std::string controllers, instances;
  for (int i = 0; i < k; ++i) {
    const std::string sources = i == 0 ? JointSources(1) + FloatSource("w0", 1, 1, "0") : std::string();
    controllers += Controller("c" + Number(i), "g", sources, weights, v);
    instances += "<instance_controller url=\"#c" + Number(i) + "\"><skeleton>#r</skeleton></instance_controller>";
  }
  return "<COLLADA><library_geometries>" + Geometry("g", k) + "</library_geometries><library_controllers>" +
         controllers +
         "</library_controllers><library_visual_scenes><visual_scene id=\"s\"><node id=\"r\" sid=\"b0\"/>"
         "<node id=\"k\">" +
         instances + "</node></visual_scene></library_visual_scenes>" + SceneElement("s") + "</COLLADA>";
}

// 13. k controllers over one geometry of k primitives, each skin naming a bone it does not have.
inline std::string FaultySkinsOverPrimitives(int k) { return SkinsOverPrimitives(k, "w", "0 0 0 0 5 0"); }

// 14. k controllers over one geometry of k primitives, each skin's weights summing to 0.
inline std::string ZeroWeightSkinsOverPrimitives(int k) { return SkinsOverPrimitives(k, "w0", "0 0 0 0 0 0"); }

// 15. k geometries of the id q beside the geometries q_1 to q_k, whose meshes' names the
// series of q passes over.
inline std::string GeometriesBesideASeries(int k) {
  std::string series, same;
  for (int i = 1; i <= k; ++i) series += Geometry("q_" + Number(i), 1);
  for (int i = 0; i < k; ++i) same += Geometry("q", 1);
  return "<COLLADA><library_geometries>" + series + same + "</library_geometries></COLLADA>";
}

// Not a shape of the table: a geometry of k sources whose float arrays have no count, each
// refused with a line of its own (the lines about one document stop at a hundred).
inline std::string DamagedArrays(int k) {
  std::string sources;
  for (int i = 0; i < k; ++i)
    sources += "<source id=\"s" + Number(i) + "\"><float_array id=\"a" + Number(i) + "\">1</float_array></source>";
  return "<COLLADA><library_geometries><geometry id=\"g\"><mesh>" + sources +
         "</mesh></geometry></library_geometries></COLLADA>";
}

struct TShape {
  const char* name;
  std::string (*make)(int k);
  // The smallest of the benchmarks' four doubling sizes: the largest makes a document of some
  // hundreds of kilobytes to a few megabytes.
  int benchSize;
};

// The shapes, in the order of the list above.
inline const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = {
      {"skin_over_primitives", SkinOverPrimitives, 512},
      {"controllers_over_one_joint_source", ControllersOverOneJointSource, 512},
      {"samplers_of_distinct_counts", SamplersOfDistinctCounts, 1024},
      {"libraries_over_one_sampler", LibrariesOverOneSampler, 4096},
      {"scenes_over_one_skeleton", ScenesOverOneSkeleton, 512},
      {"scenes_over_capped_entries", ScenesOverCappedEntries, 128},
      {"primitives_times_bound_symbols", PrimitivesTimesBoundSymbols, 2048},
      {"scenes_with_missing_roots", ScenesWithMissingRoots, 2048},
      {"long_node_id_instances", LongNodeIdInstances, 4096},
      {"long_geometry_id_primitives", LongGeometryIdPrimitives, 4096},
      {"skipped_instances", SkippedInstances, 2048},
      {"sampler_inputs_named_by_channels", SamplerInputsNamedByChannels, 4096},
      {"faulty_skins_over_primitives", FaultySkinsOverPrimitives, 512},
      {"zero_weight_skins_over_primitives", ZeroWeightSkinsOverPrimitives, 512},
      {"geometries_beside_a_series", GeometriesBesideASeries, 512},
  };
  return shapes;
}

}  // namespace collada_shapes
