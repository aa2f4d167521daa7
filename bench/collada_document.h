// The generated COLLADA document the import benchmarks read: about 10 MB holding a skinned
// mesh of 50,000 vertices (a 250 x 200 grid with normals and texture coordinates, two
// influences per vertex over a chain of 30 bones) and a matrix animation of the 30 bones with
// 100 keys each.

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace bench_dae {

// Builds a complete COLLADA file as one string, with no input and no randomness, so repeated calls
// give the same text. MakeDocument first writes long space-separated number lists with the append
// helpers, then wraps them in XML through FloatSource and joins the parts by id. The skin, the
// bone nodes and the animations must agree on bone names, spacing and order, which they do by
// looping over the same bone count. The grid and bone counts are used less one as divisors or
// limits, so the grid needs at least two columns and two rows.
constexpr int kColumns = 250;
constexpr int kRows = 200;
constexpr int kVertices = kColumns * kRows;
constexpr int kBones = 30;
constexpr int kKeys = 100;

// Six significant digits and a trailing space fit well within the buffer even with sign and
// exponent, so n is the number of characters written. The space keeps neighbouring values apart.
inline void AppendFloat(std::string& out, float value) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%.6g ", double(value));
  out.append(buffer, size_t(n));
}

inline void AppendInt(std::string& out, int value) {
  out += std::to_string(value);
  out += ' ';
}

// count is in elements, not floats: 50,000 positions of stride 3 declare an array of 150,000. The
// caller must pass exactly that many numbers in values, as nothing here counts them. Inputs refer
// to the id itself, while the accessor points at the id with "-array" added.
inline std::string FloatSource(const std::string& id, const std::string& values, int count, int stride,
                        const char* params) {
  return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + std::to_string(count * stride) +
         "\">\n" + values + "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
         std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\">" + params +
         "</accessor></technique_common></source>\n";
}

inline std::string Matrix(float tx, float angle) {
  std::string out;
  const float c = std::cos(angle), s = std::sin(angle);
  // Written row by row, as COLLADA expects: a rotation about z with the translation tx at the end
  // of the first row.
  const float m[16] = {c, -s, 0, tx, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (float v : m) AppendFloat(out, v);
  return out;
}

inline std::string MakeDocument() {
  std::string positions, normals, uvs, indices, weights, vcount, v, names, binds, keys, times;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const float x = float(c) / float(kColumns - 1) * float(kBones);
      AppendFloat(positions, x);
      AppendFloat(positions, float(r) * 0.01f);
      AppendFloat(positions, std::sin(x) * 0.1f);
      // The same normal for each vertex, already of unit length: 0.36 + 0.64 = 1.
      AppendFloat(normals, 0);
      AppendFloat(normals, 0.6f);
      AppendFloat(normals, 0.8f);
      AppendFloat(uvs, float(c) / float(kColumns - 1));
      AppendFloat(uvs, float(r) / float(kRows - 1));
      positions += '\n';
    }
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c + 1 < kColumns; ++c) {
      // The corners of one grid cell; the first has a = 0, b = 1, d = 250, e = 251, giving
      // triangles 0 1 250 and 1 251 250, which wind the same way and share the edge b-d.
      const int a = r * kColumns + c, b = a + 1, d = a + kColumns, e = d + 1;
      for (int i : {a, b, d, b, e, d})
        for (int k = 0; k < 3; ++k) AppendInt(indices, i);
      indices += '\n';
    }
  for (int i = 0; i < kVertices; ++i) {
    // Maps the column onto the bones 0 to 29. Column 124 gives about 14.44, so bone 14 weighs 0.56
    // and bone 15 weighs 0.44; the two weights add up to 1.
    const float x = float(i % kColumns) / float(kColumns - 1) * float(kBones - 1);
    const int bone = int(x);
    const float t = x - float(bone);
    AppendFloat(weights, 1 - t);
    AppendFloat(weights, t);
    AppendInt(vcount, 2);
    AppendInt(v, bone);
    AppendInt(v, 2 * i);
    // The last column gives exactly 29, and without the limit it would name a bone 30 that does
    // not exist. It names bone 29 twice instead, with weights 1 and 0.
    AppendInt(v, std::min(bone + 1, kBones - 1));
    AppendInt(v, 2 * i + 1);
    v += '\n';
  }
  for (int b = 0; b < kBones; ++b) {
    names += "bone" + std::to_string(b) + " ";
    // The inverse bind matrix: bone b rests at x = b, so moving by -b brings it back to the
    // origin.
    binds += Matrix(-float(b), 0) + "\n";
  }
  for (int k = 0; k < kKeys; ++k) AppendFloat(times, float(k) / 30.0f);

  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA version=\"1.4.1\">\n";
  doc += "<library_geometries><geometry id=\"grid\"><mesh>\n";
  doc += FloatSource("grid-pos", positions, kVertices, 3,
                     "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
                     "type=\"float\"/>");
  doc += FloatSource("grid-nrm", normals, kVertices, 3,
                     "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
                     "type=\"float\"/>");
  doc += FloatSource("grid-uv", uvs, kVertices, 2, "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/>");
  doc += "<vertices id=\"grid-vtx\"><input semantic=\"POSITION\" source=\"#grid-pos\"/></vertices>\n";
  // Two triangles per cell: 199 x 249 x 2 = 99,102. The offsets 0, 1 and 2 match the order in
  // which the indices were written.
  doc += "<triangles material=\"skin\" count=\"" + std::to_string((kRows - 1) * (kColumns - 1) * 2) +
         "\"><input semantic=\"VERTEX\" source=\"#grid-vtx\" offset=\"0\"/><input semantic=\"NORMAL\" "
         "source=\"#grid-nrm\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#grid-uv\" offset=\"2\" "
         "set=\"0\"/><p>\n" +
         indices + "</p></triangles>\n</mesh></geometry></library_geometries>\n";

  doc += "<library_controllers><controller id=\"grid-skin\"><skin source=\"#grid\">\n";
  doc += "<bind_shape_matrix>" + Matrix(0, 0) + "</bind_shape_matrix>\n";
  doc += "<source id=\"joints\"><Name_array id=\"joints-array\" count=\"" + std::to_string(kBones) + "\">" + names +
         "</Name_array><technique_common><accessor source=\"#joints-array\" count=\"" + std::to_string(kBones) +
         "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>\n";
  doc += FloatSource("binds", binds, kBones, 16, "<param name=\"TRANSFORM\" type=\"float4x4\"/>");
  doc += FloatSource("weights", weights, kVertices * 2, 1, "<param name=\"WEIGHT\" type=\"float\"/>");
  doc += "<joints><input semantic=\"JOINT\" source=\"#joints\"/><input semantic=\"INV_BIND_MATRIX\" "
         "source=\"#binds\"/></joints>\n";
  // Each vertex takes two pairs from the v list, a joint index and then a weight index; vertex i
  // uses weights 2i and 2i + 1.
  doc += "<vertex_weights count=\"" + std::to_string(kVertices) +
         "\"><input semantic=\"JOINT\" source=\"#joints\" offset=\"0\"/><input semantic=\"WEIGHT\" "
         "source=\"#weights\" offset=\"1\"/>\n<vcount>" +
         vcount + "</vcount>\n<v>" + v + "</v></vertex_weights>\n</skin></controller></library_controllers>\n";

  doc += "<library_animations>\n";
  for (int b = 0; b < kBones; ++b) {
    const std::string id = "anim" + std::to_string(b);
    std::string matrices;
    // Key 0 has angle 0 and so equals the bone's rest matrix below; the angle then grows to 0.99
    // radians at the last key. Bone 0 stays at the origin and the others keep their distance of 1
    // from the parent.
    for (int k = 0; k < kKeys; ++k) matrices += Matrix(b == 0 ? 0.0f : 1.0f, 0.01f * float(k)) + "\n";
    doc += "<animation id=\"" + id + "\">\n";
    // Each animation carries its own copy of the key times, 0 to 3.3 seconds, under its own id.
    doc += FloatSource(id + "-time", times, kKeys, 1, "<param name=\"TIME\" type=\"float\"/>");
    doc += FloatSource(id + "-key", matrices, kKeys, 16, "<param name=\"TRANSFORM\" type=\"float4x4\"/>");
    doc += "<sampler id=\"" + id + "-sampler\"><input semantic=\"INPUT\" source=\"#" + id +
           "-time\"/><input semantic=\"OUTPUT\" source=\"#" + id + "-key\"/></sampler>";
    doc += "<channel source=\"#" + id + "-sampler\" target=\"bone" + std::to_string(b) + "-node/transform\"/>\n";
    doc += "</animation>\n";
  }
  doc += "</library_animations>\n";

  doc += "<library_visual_scenes><visual_scene id=\"scene\">\n";
  // The nodes are left open so that each bone nests in the one before. The offsets of 1 therefore
  // add up, putting bone b at x = b, and the next loop closes them all.
  for (int b = 0; b < kBones; ++b)
    doc += "<node id=\"bone" + std::to_string(b) + "-node\" sid=\"bone" + std::to_string(b) + "\"><matrix>" +
           Matrix(b == 0 ? 0.0f : 1.0f, 0) + "</matrix>\n";
  for (int b = 0; b < kBones; ++b) doc += "</node>";
  doc += "\n<node id=\"holder\"><instance_controller url=\"#grid-skin\"><skeleton>#bone0-node</skeleton>"
         "</instance_controller></node>\n</visual_scene></library_visual_scenes>\n";
  doc += "<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
  return doc;
}

}  // namespace bench_dae
