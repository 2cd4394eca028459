// A three-dimensional scene as plain data: vertices with a colour each,
// grouped into line segments, quads, closed line loops and polygons, plus
// the model transform of the fixed-function pipeline (pan, z scale, rotations).
// A GL view submits it as it stands; tests read it without any GL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zym {

struct Colour3D {
  float r = 0, g = 0, b = 0;
  friend bool operator==(const Colour3D&, const Colour3D&) = default;
};

struct Vertex3D {
  float x = 0, y = 0, z = 0;
  Colour3D colour;
};

enum class PrimitiveKind : uint8_t { Line, Quad, LineLoop, Polygon };

// Vertices first .. first + count - 1 of the scene.
struct Primitive3D {
  PrimitiveKind kind = PrimitiveKind::Line;
  uint32_t first = 0;
  uint32_t count = 0;
};

// The model transform in the order the calls are made: translate by the pan,
// scale z, then either the skew rotation or the three axis rotations x, y, z.
struct Transform3D {
  double panX = 0, panY = 0;
  double zScale = 1;
  bool skew = false;
  double angleXYZ = 0;  // degrees about skewAxis
  std::array<double, 3> skewAxis{1, 0, 0};
  double angleX = 0, angleY = 0, angleZ = 0;  // degrees
};

struct Scene3D {
  std::vector<Vertex3D> vertices;
  std::vector<Primitive3D> primitives;
  Transform3D transform;
  bool present = true;  // false: the view keeps what it showed before

  void Clear();
  void AddLine(const Vertex3D& a, const Vertex3D& b);
  void AddQuad(const Vertex3D& a, const Vertex3D& b, const Vertex3D& c, const Vertex3D& d);
  void AddLoop(std::initializer_list<Vertex3D> v);
  // Opens a loop or polygon whose vertices follow with Append.
  void Begin(PrimitiveKind kind);
  void Append(const Vertex3D& v);

  // Primitives of one kind.
  std::size_t Count(PrimitiveKind kind) const;
  // The vertices of primitive n.
  const Vertex3D* VerticesOf(std::size_t n) const { return vertices.data() + primitives[n].first; }
};

// Column-major 4x4 matrix, as glMultMatrixd takes it.
using Matrix4 = std::array<double, 16>;

Matrix4 IdentityMatrix();
Matrix4 Multiply(const Matrix4& a, const Matrix4& b);  // a * b
Matrix4 TranslationMatrix(double x, double y, double z);
Matrix4 ScaleMatrix(double x, double y, double z);
// The rotation of glRotated: `degrees` counter-clockwise about the axis
// (normalised here; a zero axis gives the identity).
Matrix4 RotationMatrix(double degrees, double x, double y, double z);
// The product the transform's calls build on the identity.
Matrix4 TransformMatrix(const Transform3D& t);
// m applied to the point (x, y, z, 1).
std::array<double, 3> TransformPoint(const Matrix4& m, double x, double y, double z);

}  // namespace zym
