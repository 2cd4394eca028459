/*
 * Stores geometry in one flat vertex list plus primitives that name runs of it by start and count,
 * and computes the matrices that place it. Each Add call records its primitive before its
 * vertices; Begin and Append do the same for a run of unknown length. TransformMatrix composes the
 * small matrix builders through Multiply, and TransformPoint applies the result.
 */
#include "client/scene3d/scene3d.h"

#include <cmath>
#include <numbers>

namespace zym {

// The transform and `present` fall back to their defaults too, so set them after this call.
void Scene3D::Clear() {
  vertices.clear();
  primitives.clear();
  transform = Transform3D{};
  present = true;
}

void Scene3D::AddLine(const Vertex3D& a, const Vertex3D& b) {
  // `first` is the list size before the two vertices go in, so this push must precede theirs.
  primitives.push_back({PrimitiveKind::Line, static_cast<uint32_t>(vertices.size()), 2});
  vertices.push_back(a);
  vertices.push_back(b);
}

void Scene3D::AddQuad(const Vertex3D& a, const Vertex3D& b, const Vertex3D& c, const Vertex3D& d) {
  primitives.push_back({PrimitiveKind::Quad, static_cast<uint32_t>(vertices.size()), 4});
  vertices.insert(vertices.end(), {a, b, c, d});
}

void Scene3D::AddLoop(std::initializer_list<Vertex3D> v) {
  primitives.push_back({PrimitiveKind::LineLoop, static_cast<uint32_t>(vertices.size()),
                        static_cast<uint32_t>(v.size())});
  vertices.insert(vertices.end(), v);
}

// Append extends the newest primitive, so no Add call may come between Begin and its vertices.
void Scene3D::Begin(PrimitiveKind kind) {
  primitives.push_back({kind, static_cast<uint32_t>(vertices.size()), 0});
}

void Scene3D::Append(const Vertex3D& v) {
  vertices.push_back(v);
  if (!primitives.empty()) ++primitives.back().count;
}

std::size_t Scene3D::Count(PrimitiveKind kind) const {
  std::size_t n = 0;
  for (const Primitive3D& p : primitives) n += p.kind == kind;
  return n;
}

Matrix4 IdentityMatrix() {
  Matrix4 m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      // Element (row, col) sits at col * 4 + row; in a * b, b acts on a point first.
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
      r[col * 4 + row] = s;
    }
  return r;
}

Matrix4 TranslationMatrix(double x, double y, double z) {
  Matrix4 m = IdentityMatrix();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

Matrix4 ScaleMatrix(double x, double y, double z) {
  Matrix4 m = IdentityMatrix();
  m[0] = x;
  m[5] = y;
  m[10] = z;
  return m;
}

Matrix4 RotationMatrix(double degrees, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  // Written as a negation so that a NaN length also gives the identity.
  if (!(len > 0)) return IdentityMatrix();
  x /= len;
  y /= len;
  z /= len;
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a), t = 1 - c;
  Matrix4 m = IdentityMatrix();
  // For 90 degrees about z, c = 0 and s = 1, so m[1] = 1 and (1, 0, 0) turns into (0, 1, 0).
  m[0] = x * x * t + c;
  m[1] = y * x * t + z * s;
  m[2] = x * z * t - y * s;
  m[4] = x * y * t - z * s;
  m[5] = y * y * t + c;
  m[6] = y * z * t + x * s;
  m[8] = x * z * t + y * s;
  m[9] = y * z * t - x * s;
  m[10] = z * z * t + c;
  return m;
}

Matrix4 TransformMatrix(const Transform3D& t) {
  // A point meets the factors from right to left: rotations, z scale, then pan, so the pan is
  // neither turned nor scaled.
  Matrix4 m = Multiply(TranslationMatrix(t.panX, t.panY, 0), ScaleMatrix(1, 1, t.zScale));
  if (t.skew) return Multiply(m, RotationMatrix(t.angleXYZ, t.skewAxis[0], t.skewAxis[1], t.skewAxis[2]));
  m = Multiply(m, RotationMatrix(t.angleX, 1, 0, 0));
  m = Multiply(m, RotationMatrix(t.angleY, 0, 1, 0));
  return Multiply(m, RotationMatrix(t.angleZ, 0, 0, 1));
}

std::array<double, 3> TransformPoint(const Matrix4& m, double x, double y, double z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}

}  // namespace zym
